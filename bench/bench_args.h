// What the benchmark programs share on their command lines: strict numbers, input files
// checked before any work starts, and one shape of answer to a bad argument.
#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

namespace bench {

// Exit status for a command line the program can't use.
inline constexpr int kExitUsage = 2;

inline bool IsHelp(const std::string& argument) { return argument == "--help" || argument == "-h"; }

// A whole decimal number from `least` to `most`: digits only, no sign, no trailing text.
inline std::optional<std::uint64_t> ParseCount(const std::string& text, std::uint64_t least,
                                               std::uint64_t most) {
  if (text.empty() || text.size() > 19) return std::nullopt;
  std::uint64_t value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
  }
  if (value < least || value > most) return std::nullopt;
  return value;
}

// "1,2,8": counts from `least` to `most`, each as ParseCount takes them, appended to
// `counts`; false when any of them is not one.
inline bool ParseCountList(const std::string& text, std::uint64_t least, std::uint64_t most,
                           std::vector<int>& counts) {
  std::size_t at = 0;
  while (at <= text.size()) {
    std::size_t comma = text.find(',', at);
    if (comma == std::string::npos) comma = text.size();
    const auto count = ParseCount(text.substr(at, comma - at), least, most);
    if (!count) return false;
    counts.push_back(static_cast<int>(*count));
    at = comma + 1;
  }
  return true;
}

// Empty when `path` names a regular file (links followed) that opens for reading; else the
// reason it can't be an input.
inline std::string WhyNotAnInputFile(const std::string& path) {
  std::error_code error;
  const auto status = std::filesystem::status(path, error);
  if (!std::filesystem::exists(status)) return "no such file";
  if (std::filesystem::is_directory(status)) return "a directory, not a file";
  if (!std::filesystem::is_regular_file(status)) return "not a regular file";
  if (!std::ifstream(path, std::ios::binary)) return "cannot be opened for reading";
  return {};
}

// --help: the usage on standard output; answers the status to exit with.
inline int ShowHelp(const char* usage) {
  std::fputs(usage, stdout);
  return 0;
}

// Prints "PROGRAM: PROBLEM" (when there is one) and the usage to standard error; answers the
// status to exit with.
inline int BadArguments(const char* program, const std::string& problem, const char* usage) {
  if (!problem.empty()) std::fprintf(stderr, "%s: %s\n", program, problem.c_str());
  std::fputs(usage, stderr);
  return kExitUsage;
}

}  // namespace bench
