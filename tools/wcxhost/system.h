// The few services of the operating system that wcxhost itself needs (the plugin is loaded
// in plugin_loader.cpp, texts are converted in text.cpp).
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace wcxhost::system {

// The full path of the running wcxhost binary.
std::filesystem::path ExecutablePath();

// The per-user configuration directory: $XDG_CONFIG_HOME or ~/.config on Linux,
// %APPDATA% on Windows. Throws HostError when the environment names none.
std::filesystem::path UserConfigDir();

bool StderrIsTerminal();
bool StdinIsTerminal();

// The width of the terminal on standard error, when it is one.
std::optional<std::size_t> TerminalColumns();

// One line from standard input without its line end, not echoed when `masked`; nothing at
// the end of input.
std::optional<std::string> ReadLine(bool masked);

// The temporary folder as the system names it to programs (TMPDIR or /tmp on Linux,
// GetTempPath on Windows), whether or not it exists.
std::filesystem::path TemporaryFolder();

// Why no file can be created in `folder`, or nothing when one can (one is created and
// removed to find out).
std::optional<std::string> WhyNotWritable(const std::filesystem::path& folder);

// What tells one file from another: the device and inode (Windows: the volume's serial
// number and the file index), links followed. Two names with the same identity are one file.
struct FileIdentity {
  std::uint64_t device = 0;
  std::uint64_t index = 0;
  bool operator==(const FileIdentity&) const = default;
};

// Nothing when there is no such file or it can't be reached.
std::optional<FileIdentity> IdentityOf(const std::filesystem::path& path);
// The same for the file standard input reads, when it is one.
std::optional<FileIdentity> StandardInputIdentity();

// The bytes this user may still write on the device that holds `folder`, when it can tell.
std::optional<std::uint64_t> FreeSpace(const std::filesystem::path& folder);

struct LocalDate {
  int year = 0;
  int month = 0;
  int day = 0;
};

// The day of the file's last write, in local time.
std::optional<LocalDate> LastWriteDate(const std::filesystem::path& file);

// Why the file can't be opened for reading ("permission denied"), or nothing when it can.
std::optional<std::string> WhyNotReadable(const std::filesystem::path& file);

#ifndef _WIN32
// Whether `code_page` (a number such as "1251") names a code page of one byte per character,
// a superset of ASCII, that the system's iconv converts; "65001", UTF-8, counts as one too.
bool IsSingleByteCodePage(const std::string& code_page);
#endif

unsigned long ProcessId();

// Standard input carries raw bytes (no text-mode translation on Windows).
void UseBinaryStdin();

// On a Windows console, standard output and error show UTF-8 as text.
void PrepareConsoleOutput();

}  // namespace wcxhost::system
