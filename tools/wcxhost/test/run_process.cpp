/*
 * Runs a program to its end and hands back its exit status and its output as text. RunProcess
 * sends both output streams to files in the scratch folder and reads them once the child is gone.
 * RunSignalled, absent on Windows, takes stderr through a pipe instead, so that it can watch for
 * each step's marker and signal the child while it runs. Variables for the child are set in this
 * process, inherited at the start and then put back, so no other thread may use the environment
 * meanwhile.
 */
#include "run_process.h"

#include <fstream>
#include <optional>
#include <sstream>
#include <stdexcept>

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <thread>
// POSIX leaves it to the program to declare this.
extern char** environ;
#endif

namespace wcxhost::test {
namespace {

// The text as written, with Windows' text-mode line ends read back as "\n".
std::string ReadOutput(const std::filesystem::path& path) {
  // A file that cannot be opened reads as empty text.
  std::ifstream in(path, std::ios::binary);
  std::ostringstream buffer;
  buffer << in.rdbuf();
  std::string text = buffer.str();
  for (std::size_t at = text.find("\r\n"); at != std::string::npos; at = text.find("\r\n", at)) {
    // Only the "\r" goes, so `at` then points at the "\n" and the search moves on. A "\r" without
    // a "\n" after it stays.
    text.erase(at, 1);
  }
  return text;
}

#ifdef _WIN32

std::wstring Wide(const std::string& utf8) {
  // MultiByteToWideChar fails on a length of 0, so empty text is answered here. Below, the first
  // call only measures and the second converts.
  if (utf8.empty()) return {};
  const int length =
      MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(length), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), wide.data(), length);
  return wide;
}

// Quoted as the C run-time splits a command line back into arguments.
std::wstring Quoted(const std::wstring& argument) {
  std::wstring quoted = L"\"";
  std::size_t backslashes = 0;
  for (wchar_t c : argument) {
    // Backslashes are held back until the next character shows whether they need doubling.
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    // Before a quote each backslash is doubled and one more escapes the quote, so one backslash
    // and a quote become three and a quote. Elsewhere they stay as they are.
    quoted.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
    backslashes = 0;
    quoted.push_back(c);
  }
  // Trailing backslashes are doubled too; otherwise the last one would escape the closing quote.
  quoted.append(backslashes * 2, L'\\');
  return quoted + L"\"";
}

HANDLE OpenInheritable(const std::filesystem::path& path, bool for_writing) {
  // TRUE makes the handle inheritable; without it the child could not use it as a standard stream.
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  return CreateFileW(path.c_str(), for_writing ? GENERIC_WRITE : GENERIC_READ,
                     FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                     for_writing ? CREATE_ALWAYS : OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
}

int Spawn(const std::filesystem::path& program, const std::vector<std::string>& arguments,
          const std::map<std::string, std::string>& environment, const std::filesystem::path& in,
          const std::filesystem::path& out, const std::filesystem::path& err) {
  std::map<std::string, std::optional<std::wstring>> saved;
  for (const auto& [name, value] : environment) {
    // 32767 characters is the longest value Windows allows, so one call is enough.
    std::wstring old(32767, L'\0');
    const DWORD length =
        GetEnvironmentVariableW(Wide(name).c_str(), old.data(), static_cast<DWORD>(old.size()));
    saved[name] = length ? std::optional<std::wstring>(old.substr(0, length)) : std::nullopt;
    SetEnvironmentVariableW(Wide(name).c_str(), Wide(value).c_str());
  }
  // The program's own name comes first, because the child reads the first word as argv[0].
  std::wstring command_line = Quoted(program.native());
  for (const std::string& argument : arguments) command_line += L" " + Quoted(Wide(argument));
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = OpenInheritable(in.empty() ? std::filesystem::path(L"NUL") : in, false);
  startup.hStdOutput = OpenInheritable(out, true);
  startup.hStdError = OpenInheritable(err, true);
  PROCESS_INFORMATION process{};
  // CreateProcessW may write into the command line, hence data() on a string of our own. The null
  // environment makes the child inherit the variables set above.
  const BOOL started = CreateProcessW(program.c_str(), command_line.data(), nullptr, nullptr, TRUE,
                                      0, nullptr, nullptr, &startup, &process);
  CloseHandle(startup.hStdInput);
  CloseHandle(startup.hStdOutput);
  CloseHandle(startup.hStdError);
  // Restored before the result is checked, so a failed start leaves no changes behind. A null
  // value removes the variable.
  for (const auto& [name, value] : saved)
    SetEnvironmentVariableW(Wide(name).c_str(), value ? value->c_str() : nullptr);
  if (!started) throw std::runtime_error("CreateProcessW failed");
  // The exit code is final only after the process has ended.
  WaitForSingleObject(process.hProcess, INFINITE);
  DWORD status = 0;
  GetExitCodeProcess(process.hProcess, &status);
  CloseHandle(process.hProcess);
  CloseHandle(process.hThread);
  return static_cast<int>(status);
}

#else

// Starts the program with its standard streams as `actions` set them, and the environment
// changed for it alone.
pid_t Start(const std::filesystem::path& program, const std::vector<std::string>& arguments,
            const std::map<std::string, std::string>& environment,
            const posix_spawn_file_actions_t& actions) {
  std::map<std::string, std::optional<std::string>> saved;
  for (const auto& [name, value] : environment) {
    const char* old = std::getenv(name.c_str());
    // The value is copied because setenv may invalidate what getenv returned; nullopt marks a
    // variable that was not set.
    saved[name] = old ? std::optional<std::string>(old) : std::nullopt;
    setenv(name.c_str(), value.c_str(), 1);
  }
  std::vector<std::string> words{program.string()};
  words.insert(words.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  // argv points into `words`, which must neither change nor go away before posix_spawn returns.
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  // `environ` is read only now, since setenv may have moved it. The program is taken as a path,
  // without a search in PATH.
  const int spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
  for (const auto& [name, value] : saved) {
    if (value) {
      setenv(name.c_str(), value->c_str(), 1);
    } else {
      unsetenv(name.c_str());
    }
  }
  if (spawned != 0) throw std::runtime_error("posix_spawn failed");
  return pid;
}

void Wait(pid_t pid, ProcessResult& result) {
  int status = 0;
  waitpid(pid, &status, 0);
  // `killed` tells a child ended by SIGINT from one that exits with 130 by itself; `status` is 130
  // for both.
  result.killed = WIFSIGNALED(status);
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

void OpenStandardStreams(posix_spawn_file_actions_t& actions, const std::filesystem::path& in,
                         const std::filesystem::path& out) {
  // Without a file the child reads an immediate end of input rather than sharing this process's
  // stdin.
  posix_spawn_file_actions_addopen(&actions, 0, in.empty() ? "/dev/null" : in.c_str(), O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
}

void Spawn(const std::filesystem::path& program, const std::vector<std::string>& arguments,
           const std::map<std::string, std::string>& environment, const std::filesystem::path& in,
           const std::filesystem::path& out, const std::filesystem::path& err,
           ProcessResult& result) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  OpenStandardStreams(actions, in, out);
  posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  const pid_t pid = Start(program, arguments, environment, actions);
  posix_spawn_file_actions_destroy(&actions);
  Wait(pid, result);
}

// Reads what the pipe holds into `text`, waiting up to `wait_ms` for something; false at its end.
bool ReadSome(int pipe, std::string& text, int wait_ms) {
  pollfd ready{pipe, POLLIN, 0};
  // A timeout or a failed poll counts as nothing yet, not as the end. When the last writer closes,
  // poll does report the pipe, and read then returns 0.
  if (poll(&ready, 1, wait_ms) <= 0) return true;
  char buffer[4096];
  const ssize_t length = read(pipe, buffer, sizeof buffer);
  if (length <= 0) return false;
  text.append(buffer, static_cast<std::size_t>(length));
  return true;
}

bool Holds(const SignalStep& step, const std::string& err) {
  // Without a log the marker is sought in all of stderr so far. A log is read afresh on each call,
  // and one that does not exist yet holds nothing.
  if (step.log.empty()) return err.find(step.marker) != std::string::npos;
  std::ifstream log(step.log, std::ios::binary);
  std::ostringstream text;
  text << log.rdbuf();
  return text.str().find(step.marker) != std::string::npos;
}

#endif

}  // namespace

ProcessResult RunProcess(const std::filesystem::path& program,
                         const std::vector<std::string>& arguments,
                         const std::map<std::string, std::string>& environment,
                         const std::filesystem::path& stdin_file,
                         const std::filesystem::path& scratch) {
  // The names are fixed, so a later run in the same folder overwrites them, and runs at the same
  // time need folders of their own.
  const std::filesystem::path out = scratch / "stdout.txt";
  const std::filesystem::path err = scratch / "stderr.txt";
  ProcessResult result;
#ifdef _WIN32
  result.status = Spawn(program, arguments, environment, stdin_file, out, err);
#else
  Spawn(program, arguments, environment, stdin_file, out, err, result);
#endif
  result.out = ReadOutput(out);
  result.err = ReadOutput(err);
  return result;
}

#ifndef _WIN32
ProcessResult RunSignalled(const std::filesystem::path& program,
                           const std::vector<std::string>& arguments,
                           const std::map<std::string, std::string>& environment,
                           const std::filesystem::path& stdin_file,
                           const std::filesystem::path& scratch,
                           const std::vector<SignalStep>& steps) {
  // The limit holds for each step, not for the whole run.
  constexpr auto kLongestWait = std::chrono::seconds(60);
  const std::filesystem::path out = scratch / "stdout.txt";
  int pipe_ends[2];
  // Close-on-exec keeps both ends out of the child; the copy that adddup2 makes on descriptor 2
  // does not carry the flag.
  if (pipe2(pipe_ends, O_CLOEXEC) != 0) throw std::runtime_error("pipe2 failed");
  // With so small a pipe, a child that writes much must wait for the reads below and cannot run
  // far ahead of them.
  fcntl(pipe_ends[1], F_SETPIPE_SZ, 4096);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  OpenStandardStreams(actions, stdin_file, out);
  posix_spawn_file_actions_adddup2(&actions, pipe_ends[1], 2);
  const pid_t pid = Start(program, arguments, environment, actions);
  posix_spawn_file_actions_destroy(&actions);
  // While this process held a write end, the pipe would never report its end.
  close(pipe_ends[1]);
  ProcessResult result;
  bool open = true;
  for (const SignalStep& step : steps) {
    const auto give_up = std::chrono::steady_clock::now() + kLongestWait;
    // Text from earlier steps stays in result.err, so a marker already seen there triggers its
    // step at once.
    while (!Holds(step, result.err) && std::chrono::steady_clock::now() < give_up) {
      // After the pipe has ended a log can still gain the marker; the sleep keeps this loop from
      // spinning.
      if (!open) std::this_thread::sleep_for(std::chrono::milliseconds(2));
      open = open && ReadSome(pipe_ends[0], result.err, 2);
    }
    // Checked again because the loop also ends on timeout; SIGKILL then makes sure the run
    // finishes, with status 137. The child is not reaped before Wait, so its pid cannot have
    // passed to another process.
    kill(pid, Holds(step, result.err) ? step.signal : SIGKILL);
  }
  while (open) open = ReadSome(pipe_ends[0], result.err, 100);
  close(pipe_ends[0]);
  // Only after draining the pipe: a child blocked on a full one would never exit.
  Wait(pid, result);
  result.out = ReadOutput(out);
  return result;
}
#endif

}  // namespace wcxhost::test
