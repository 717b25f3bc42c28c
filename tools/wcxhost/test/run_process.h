// Runs a program with arguments, standard input from a file (or nothing) and standard output
// and error captured, extra environment variables set for it alone; answers its exit status.
#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace wcxhost::test {

struct ProcessResult {
  int status = -1;      // the exit status, or 128 + the signal that ended the process
  bool killed = false;  // ended by a signal rather than by exiting
  std::string out;
  std::string err;
};

ProcessResult RunProcess(const std::filesystem::path& program,
                         const std::vector<std::string>& arguments,
                         const std::map<std::string, std::string>& environment,
                         const std::filesystem::path& stdin_file,
                         const std::filesystem::path& scratch);

#ifndef _WIN32
// A signal sent to the running program once `marker` has appeared in its standard error
// (or, when `log` is given, in that file).
struct SignalStep {
  SignalStep(std::string text, int number, std::filesystem::path log_file = {})
      : marker(std::move(text)), signal(number), log(std::move(log_file)) {}
  std::string marker;
  int signal = 0;
  std::filesystem::path log;
};

// RunProcess, with the program's standard error on a pipe of one page that is read only up to
// each step's marker until the step's signal is sent: a program that reports progress there
// stays at its next report until the signal has gone out.
ProcessResult RunSignalled(const std::filesystem::path& program,
                           const std::vector<std::string>& arguments,
                           const std::map<std::string, std::string>& environment,
                           const std::filesystem::path& stdin_file,
                           const std::filesystem::path& scratch,
                           const std::vector<SignalStep>& steps);
#endif

}  // namespace wcxhost::test
