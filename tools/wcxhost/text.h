// Texts crossing the boundaries of wcxhost: command-line arguments (UTF-8 inside wcxhost),
// paths, and the 8-bit strings of the plugin interface (the system ANSI code page; on Linux
// the bytes as they are, UTF-8 in practice).
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace wcxhost::text {

// A path from / to wcxhost's own UTF-8 text.
std::filesystem::path PathFromUtf8(std::string_view utf8);
std::string Utf8FromPath(const std::filesystem::path& path);

// The path as the plugin interface carries it. Throws HostError (usage) when a character
// can't be expressed in the ANSI code page.
std::string AnsiFromPath(const std::filesystem::path& path);
std::filesystem::path PathFromAnsi(std::string_view ansi);

// An ANSI text from the plugin, made printable as UTF-8.
std::string DisplayFromAnsi(std::string_view ansi);

// UTF-16, as the interface's Unicode forms carry texts on every platform. Invalid
// sequences become U+FFFD.
std::string Utf8FromUtf16(std::u16string_view utf16);
std::u16string Utf16FromUtf8(std::string_view utf8);
std::u16string Utf16FromPath(const std::filesystem::path& path);
std::filesystem::path PathFromUtf16(std::u16string_view utf16);

#ifdef _WIN32
std::string Utf8FromWide(std::wstring_view wide);
std::wstring WideFromUtf8(std::string_view utf8);
#endif

// A zero-terminated, writable copy for parameters declared char*; the plugin may not write
// into it, but the declarations don't promise that.
std::vector<char> CString(std::string_view text);
std::vector<char16_t> CStringW(std::u16string_view text);

// `text` with its letters in lower case (std::tolower on each byte), for names and answers
// compared without regard to case.
std::string LowerCase(std::string text);

// A count with its thousands grouped: "2,147,483,648".
std::string GroupedNumber(std::uint64_t number);

// The path of a file made absolute and normalised, with native separators.
std::filesystem::path FullPath(const std::filesystem::path& path);

// The longest 8-bit path that fits the interface's 260-byte fields with their zero.
inline constexpr std::size_t kMaxAnsiPath = 259;

// AnsiFromPath for a path handed to the plugin; throws HostError (usage) naming `what` when
// the path is longer than kMaxAnsiPath bytes.
std::string InterfacePath(const std::filesystem::path& path, std::string_view what);

// The longest path in UTF-16 units that the Unicode forms carry: hosts and plugins keep
// paths in buffers of 1024 units.
inline constexpr std::size_t kMaxWidePath = 1023;

// The path in UTF-16 for a Unicode form; throws HostError (usage) naming `what` when it is
// longer than kMaxWidePath units, or (Linux) when its bytes are not UTF-8.
std::u16string InterfacePathW(const std::filesystem::path& path, std::string_view what);

}  // namespace wcxhost::text
