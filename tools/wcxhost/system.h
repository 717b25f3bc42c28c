// The few services of the operating system that wcxhost itself needs (the plugin is loaded
// in plugin_loader.cpp, texts are converted in text.cpp).
#pragma once

#include <cstddef>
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

unsigned long ProcessId();

// Standard input carries raw bytes (no text-mode translation on Windows).
void UseBinaryStdin();

// On a Windows console, standard output and error show UTF-8 as text.
void PrepareConsoleOutput();

}  // namespace wcxhost::system
