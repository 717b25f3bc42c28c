/*
 * Answers the host's few questions to the operating system, with one set of functions for Windows
 * and one for the other platforms, chosen at compile time. Both sets must offer the same
 * functions, even where one has nothing to do. A failure is thrown, and the caller turns it into a
 * message and an exit status.
 */
#include "system.h"

#include <cstdlib>
#include <string>

#include "host_error.h"

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace wcxhost::system {

#ifdef _WIN32

std::filesystem::path ExecutablePath() {
  std::wstring buffer(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (length == 0) throw HostError(kExitFailed, "can't find the path of wcxhost itself");
    // A path that doesn't fit is cut and the returned length equals the buffer's size, so only a
    // smaller length proves the path complete. The buffer doubles until then: 260, 520, 1040
    // characters.
    if (length < buffer.size()) {
      buffer.resize(length);
      return std::filesystem::path(buffer);
    }
    buffer.resize(buffer.size() * 2);
  }
}

std::filesystem::path UserConfigDir() {
  const wchar_t* appdata = _wgetenv(L"APPDATA");
  if (appdata == nullptr || *appdata == L'\0') {
    throw HostError(kExitUsage, "APPDATA is not set: give the configuration file with --ini PATH");
  }
  return std::filesystem::path(appdata);
}

bool StderrIsTerminal() {
  DWORD mode = 0;
  // GetConsoleMode fails for a file or a pipe, which is how redirected output is recognized.
  return GetConsoleMode(GetStdHandle(STD_ERROR_HANDLE), &mode) != 0;
}

// In text mode the C runtime would turn CR LF into LF and end the input at a Ctrl-Z byte, which
// would change binary data.
void UseBinaryStdin() { _setmode(_fileno(stdin), _O_BINARY); }

void PrepareConsoleOutput() {
  DWORD mode = 0;
  // One stream on a console is enough to switch the code page. With both redirected, the console's
  // setting is left alone.
  if (GetConsoleMode(GetStdHandle(STD_OUTPUT_HANDLE), &mode) ||
      GetConsoleMode(GetStdHandle(STD_ERROR_HANDLE), &mode)) {
    SetConsoleOutputCP(CP_UTF8);
  }
}

#else

// Throws a filesystem error when the link can't be read; the host's general handler reports it.
std::filesystem::path ExecutablePath() { return std::filesystem::read_symlink("/proc/self/exe"); }

std::filesystem::path UserConfigDir() {
  // A relative XDG_CONFIG_HOME is invalid and is ignored, as the convention asks.
  if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg != nullptr && xdg[0] == '/') {
    return std::filesystem::path(xdg);
  }
  // An empty HOME counts as unset; otherwise the result would be a ".config" relative to the
  // working directory.
  if (const char* home = std::getenv("HOME"); home != nullptr && home[0] != '\0') {
    return std::filesystem::path(home) / ".config";
  }
  throw HostError(kExitUsage,
                  "neither XDG_CONFIG_HOME nor HOME is set: give the configuration file with --ini PATH");
}

bool StderrIsTerminal() { return isatty(STDERR_FILENO) == 1; }

// There is no text mode to switch off on these platforms.
void UseBinaryStdin() {}

void PrepareConsoleOutput() {}

#endif

}  // namespace wcxhost::system
