// The few services of the operating system that wcxhost itself needs (the plugin is loaded
// in plugin_loader.cpp, texts are converted in text.cpp).
#pragma once

#include <filesystem>

namespace wcxhost::system {

// The full path of the running wcxhost binary.
std::filesystem::path ExecutablePath();

// The per-user configuration directory: $XDG_CONFIG_HOME or ~/.config on Linux,
// %APPDATA% on Windows. Throws HostError when the environment names none.
std::filesystem::path UserConfigDir();

bool StderrIsTerminal();

// Standard input carries raw bytes (no text-mode translation on Windows).
void UseBinaryStdin();

// On a Windows console, standard output and error show UTF-8 as text.
void PrepareConsoleOutput();

}  // namespace wcxhost::system
