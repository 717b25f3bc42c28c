/*
 * Converts paths and texts between UTF-8, the ANSI code page and the native path form. On Windows
 * the conversions pivot on UTF-16, so ANSI text reaches UTF-8 in two steps; on Linux the bytes
 * pass through unchanged. Both branches define the same path and display functions, so a signature
 * changed in one must change in the other. The functions after the branches build on them and hold
 * on either platform.
 */
#include "text.h"

#include "host_error.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace wcxhost::text {

#ifdef _WIN32

namespace {

// The first call, given no buffer, only measures; the second fills a string of exactly that
// length. Passing the size explicitly means the view needs no terminating zero and none is
// counted. Empty input returns early because the API treats a size of 0 as an error.
std::wstring WideFromCodePage(UINT code_page, std::string_view bytes) {
  if (bytes.empty()) return {};
  const int size = static_cast<int>(bytes.size());
  const int length = MultiByteToWideChar(code_page, 0, bytes.data(), size, nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(length), L'\0');
  MultiByteToWideChar(code_page, 0, bytes.data(), size, wide.data(), length);
  return wide;
}

}  // namespace

std::string Utf8FromWide(std::wstring_view wide) {
  if (wide.empty()) return {};
  const int size = static_cast<int>(wide.size());
  const int length = WideCharToMultiByte(CP_UTF8, 0, wide.data(), size, nullptr, 0, nullptr, nullptr);
  std::string utf8(static_cast<std::size_t>(length), '\0');
  WideCharToMultiByte(CP_UTF8, 0, wide.data(), size, utf8.data(), length, nullptr, nullptr);
  return utf8;
}

std::wstring WideFromUtf8(std::string_view utf8) { return WideFromCodePage(CP_UTF8, utf8); }

std::filesystem::path PathFromUtf8(std::string_view utf8) {
  return std::filesystem::path(WideFromUtf8(utf8));
}

std::string Utf8FromPath(const std::filesystem::path& path) { return Utf8FromWide(path.native()); }

std::string AnsiFromPath(const std::filesystem::path& path) {
  const std::wstring& wide = path.native();
  if (wide.empty()) return {};
  const int size = static_cast<int>(wide.size());
  BOOL lossy = FALSE;
  // Without WC_NO_BEST_FIT_CHARS, Windows may swap a character for a lookalike, such as "ā" for
  // "a", without setting lossy, and the result would name a different file.
  const int length = WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, wide.data(), size, nullptr,
                                         0, nullptr, &lossy);
  std::string ansi(static_cast<std::size_t>(length), '\0');
  WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, wide.data(), size, ansi.data(), length,
                      nullptr, &lossy);
  // An empty path has already returned, so a length of 0 here means the conversion failed.
  if (lossy || length == 0) {
    throw HostError(kExitUsage, "'" + Utf8FromWide(wide) +
                                    "' can't be expressed in the ANSI code page (" +
                                    std::to_string(GetACP()) + ") that the plugin interface uses");
  }
  return ansi;
}

std::filesystem::path PathFromAnsi(std::string_view ansi) {
  return std::filesystem::path(WideFromCodePage(CP_ACP, ansi));
}

std::string DisplayFromAnsi(std::string_view ansi) {
  return Utf8FromWide(WideFromCodePage(CP_ACP, ansi));
}

#else  // Linux: the interface's 8-bit strings are the bytes of the path, UTF-8 in practice.

std::filesystem::path PathFromUtf8(std::string_view utf8) {
  return std::filesystem::path(std::string(utf8));
}

std::string Utf8FromPath(const std::filesystem::path& path) { return path.native(); }

std::string AnsiFromPath(const std::filesystem::path& path) { return path.native(); }

std::filesystem::path PathFromAnsi(std::string_view ansi) {
  return std::filesystem::path(std::string(ansi));
}

std::string DisplayFromAnsi(std::string_view ansi) { return std::string(ansi); }

#endif

// Empty text still yields one zero byte, so data() points at a valid empty string; "abc" yields
// four bytes.
std::vector<char> CString(std::string_view text) {
  std::vector<char> bytes(text.begin(), text.end());
  bytes.push_back('\0');
  return bytes;
}

std::string InterfacePath(const std::filesystem::path& path, std::string_view what) {
  std::string ansi = AnsiFromPath(path);
  // The limit counts converted bytes, not characters: 259 pass, 260 throw. On Linux a UTF-8 "é"
  // uses two of them.
  if (ansi.size() > kMaxAnsiPath) {
    throw HostError(kExitUsage, "the " + std::string(what) + " path " + Utf8FromPath(path) +
                                    " is longer than the " + std::to_string(kMaxAnsiPath) +
                                    " bytes the plugin interface carries");
  }
  return ansi;
}

// Relative paths resolve against the current directory at the time of the call. Normalising is
// purely textual, so the file needn't exist: in /work, "a/../b" gives /work/b, even if a is a
// symbolic link.
std::filesystem::path FullPath(const std::filesystem::path& path) {
  std::filesystem::path full = std::filesystem::absolute(path).lexically_normal();
  full.make_preferred();
  return full;
}

}  // namespace wcxhost::text
