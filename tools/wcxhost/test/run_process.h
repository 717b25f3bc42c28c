// Runs a program with arguments, standard input from a file (or nothing) and standard output
// and error captured, extra environment variables set for it alone; answers its exit status.
#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace wcxhost::test {

struct ProcessResult {
  int status = -1;
  std::string out;
  std::string err;
};

ProcessResult RunProcess(const std::filesystem::path& program,
                         const std::vector<std::string>& arguments,
                         const std::map<std::string, std::string>& environment,
                         const std::filesystem::path& stdin_file,
                         const std::filesystem::path& scratch);

}  // namespace wcxhost::test
