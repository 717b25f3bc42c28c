/*
 * Converts text between UTF-8, UTF-16, file paths and the 8-bit strings of the plugin interface,
 * and formats paths, numbers and names for it. On Windows the path conversions go through the wide
 * native form; elsewhere a path's bytes are copied unchanged and only the UTF-16 forms decode
 * them. Both platforms share one UTF-8 decoder and one encoder in the second half. Malformed UTF-8
 * or UTF-16 turns into U+FFFD, but a path whose name would be altered on its way to the plugin
 * (AnsiFromPath on Windows, Utf16FromPath elsewhere) raises HostError instead.
 */
#include "text.h"

#include <algorithm>
#include <cctype>

#include "host_error.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace wcxhost::text {

#ifdef _WIN32

namespace {

std::wstring WideFromAnsi(std::string_view bytes) {
  // MultiByteToWideChar treats a length of zero as an error, so empty text is answered here.
  if (bytes.empty()) return {};
  const int size = static_cast<int>(bytes.size());
  // The first call only measures and the second fills. The explicit size keeps a terminating zero
  // out of the count.
  const int length = MultiByteToWideChar(CP_ACP, 0, bytes.data(), size, nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(length), L'\0');
  MultiByteToWideChar(CP_ACP, 0, bytes.data(), size, wide.data(), length);
  return wide;
}

}  // namespace

// wchar_t is a UTF-16 unit here: the same conversions as for the interface's Unicode forms.
std::string Utf8FromWide(std::wstring_view wide) {
  return Utf8FromUtf16(std::u16string(wide.begin(), wide.end()));
}

std::wstring WideFromUtf8(std::string_view utf8) {
  const std::u16string utf16 = Utf16FromUtf8(utf8);
  return std::wstring(utf16.begin(), utf16.end());
}

std::filesystem::path PathFromUtf8(std::string_view utf8) {
  // Built from wide text because a path made from a narrow string would be read in the ANSI code
  // page here.
  return std::filesystem::path(WideFromUtf8(utf8));
}

std::string Utf8FromPath(const std::filesystem::path& path) { return Utf8FromWide(path.native()); }

std::string AnsiFromPath(const std::filesystem::path& path) {
  const std::wstring& wide = path.native();
  // Without this an empty path would give length 0 below and be reported as inexpressible.
  if (wide.empty()) return {};
  const int size = static_cast<int>(wide.size());
  BOOL lossy = FALSE;
  // The flag stops Windows from substituting a lookalike letter, which would silently name another
  // file; such a character sets `lossy` instead.
  const int length = WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, wide.data(), size, nullptr,
                                         0, nullptr, &lossy);
  std::string ansi(static_cast<std::size_t>(length), '\0');
  WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, wide.data(), size, ansi.data(), length, nullptr,
                      &lossy);
  if (lossy || length == 0) {
    throw HostError(kExitUsage, "'" + Utf8FromWide(wide) +
                                    "' can't be expressed in the ANSI code page (" +
                                    std::to_string(GetACP()) + ") that the plugin interface uses");
  }
  return ansi;
}

std::filesystem::path PathFromAnsi(std::string_view ansi) {
  return std::filesystem::path(WideFromAnsi(ansi));
}

std::string DisplayFromAnsi(std::string_view ansi) { return Utf8FromWide(WideFromAnsi(ansi)); }

#else  // Linux: the interface's 8-bit strings are the bytes of the path, UTF-8 in practice.

std::filesystem::path PathFromUtf8(std::string_view utf8) {
  return std::filesystem::path(std::string(utf8));
}

std::string Utf8FromPath(const std::filesystem::path& path) { return path.native(); }

// Nothing is checked here: bytes that are not UTF-8 pass through and are refused only by
// Utf16FromPath.
std::string AnsiFromPath(const std::filesystem::path& path) { return path.native(); }

std::filesystem::path PathFromAnsi(std::string_view ansi) {
  return std::filesystem::path(std::string(ansi));
}

std::string DisplayFromAnsi(std::string_view ansi) { return std::string(ansi); }

#endif

std::vector<char> CString(std::string_view text) {
  std::vector<char> bytes(text.begin(), text.end());
  bytes.push_back('\0');
  return bytes;
}

std::string InterfacePath(const std::filesystem::path& path, std::string_view what) {
  std::string ansi = AnsiFromPath(path);
  // The limit applies to converted bytes, not characters: on Linux 130 two-byte letters make 260
  // bytes and are refused.
  if (ansi.size() > kMaxAnsiPath) {
    throw HostError(kExitUsage, "the " + std::string(what) + " path " + Utf8FromPath(path) +
                                    " is longer than the " + std::to_string(kMaxAnsiPath) +
                                    " bytes the plugin interface carries");
  }
  return ansi;
}

std::string GroupedNumber(std::uint64_t number) {
  const std::string digits = std::to_string(number);
  std::string grouped;
  for (std::size_t i = 0; i < digits.size(); ++i) {
    // A comma precedes a digit when the digits left, itself included, are a multiple of three:
    // "1234567" gets one at i = 1 (6 left) and i = 4 (3 left), giving "1,234,567". The test on i
    // keeps "123" from starting with a comma.
    if (i > 0 && (digits.size() - i) % 3 == 0) grouped.push_back(',');
    grouped.push_back(digits[i]);
  }
  return grouped;
}

std::string LowerCase(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

std::filesystem::path FullPath(const std::filesystem::path& path) {
  // ".." is resolved in the text alone, so the file need not exist and symbolic links are not
  // followed.
  std::filesystem::path full = std::filesystem::absolute(path).lexically_normal();
  full.make_preferred();
  return full;
}

}  // namespace wcxhost::text

namespace wcxhost::text {
namespace {

constexpr char32_t kReplacement = 0xFFFD;

// One code point from UTF-8 at `at`, advancing it; kReplacement for a bad sequence, with
// `valid` cleared.
char32_t NextFromUtf8(std::string_view utf8, std::size_t& at, bool& valid) {
  // `at` must be inside the text. The lead byte is consumed before any check, so even bad input
  // moves the caller's loop forward.
  const auto lead = static_cast<unsigned char>(utf8[at++]);
  if (lead < 0x80) return lead;
  int extra = 0;
  char32_t value = 0;
  // The smallest value that needs this many bytes; anything lower is an overlong form.
  char32_t minimum = 0;
  if ((lead & 0xE0) == 0xC0) {
    extra = 1, value = lead & 0x1F, minimum = 0x80;
  } else if ((lead & 0xF0) == 0xE0) {
    extra = 2, value = lead & 0x0F, minimum = 0x800;
  } else if ((lead & 0xF8) == 0xF0) {
    extra = 3, value = lead & 0x07, minimum = 0x10000;
  } else {
    valid = false;
    return kReplacement;
  }
  for (int i = 0; i < extra; ++i) {
    // The offending byte is not consumed and becomes the next lead: C3 41 gives U+FFFD, then "A".
    if (at >= utf8.size() || (static_cast<unsigned char>(utf8[at]) & 0xC0) != 0x80) {
      valid = false;
      return kReplacement;
    }
    // Each continuation byte adds six bits: E2 82 AC goes 0x2, 0x82, 0x20AC.
    value = (value << 6) | (static_cast<unsigned char>(utf8[at++]) & 0x3F);
  }
  // Rejects overlong forms (C0 80 gives 0, below 0x80), values past the Unicode range and
  // surrogate halves.
  if (value < minimum || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) {
    valid = false;
    return kReplacement;
  }
  return value;
}

void AppendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

// `valid` is only ever cleared, so callers set it to true first. Decoding continues after a bad
// sequence, which serves lenient and strict callers alike.
std::u16string Utf16FromUtf8Checked(std::string_view utf8, bool& valid) {
  std::u16string out;
  // Enough for any input, as no sequence yields more units than it has bytes.
  out.reserve(utf8.size());
  for (std::size_t at = 0; at < utf8.size();) {
    const char32_t c = NextFromUtf8(utf8, at, valid);
    if (c < 0x10000) {
      out.push_back(static_cast<char16_t>(c));
    } else {
      // U+1F600 less 0x10000 is 0xF600: the upper ten bits, 0x3D, give D83D and the lower ten,
      // 0x200, give DE00.
      out.push_back(static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF)));
    }
  }
  return out;
}

}  // namespace

std::string Utf8FromUtf16(std::u16string_view utf16) {
  std::string out;
  out.reserve(utf16.size());
  for (std::size_t at = 0; at < utf16.size(); ++at) {
    char32_t c = utf16[at];
    if (c >= 0xD800 && c <= 0xDBFF && at + 1 < utf16.size() && utf16[at + 1] >= 0xDC00 &&
        utf16[at + 1] <= 0xDFFF) {
      // Advancing `at` consumes the low half too, so the loop doesn't read it again as an unpaired
      // one.
      c = 0x10000 + ((c - 0xD800) << 10) + (utf16[++at] - 0xDC00);
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      // A half without its partner; the unit after it is still read on its own.
      c = kReplacement;
    }
    AppendUtf8(out, c);
  }
  return out;
}

std::u16string Utf16FromUtf8(std::string_view utf8) {
  bool valid = true;
  return Utf16FromUtf8Checked(utf8, valid);
}

#ifdef _WIN32

std::u16string Utf16FromPath(const std::filesystem::path& path) {
  const std::wstring& wide = path.native();
  return std::u16string(wide.begin(), wide.end());
}

std::filesystem::path PathFromUtf16(std::u16string_view utf16) {
  return std::filesystem::path(std::wstring(utf16.begin(), utf16.end()));
}

#else

std::u16string Utf16FromPath(const std::filesystem::path& path) {
  bool valid = true;
  std::u16string wide = Utf16FromUtf8Checked(path.native(), valid);
  // Going on with U+FFFD in the name would point the plugin at a different file.
  if (!valid) {
    throw HostError(
        kExitUsage,
        "the path " + path.native() +
            " is not valid UTF-8, so it can't be passed to the plugin's Unicode functions");
  }
  return wide;
}

std::filesystem::path PathFromUtf16(std::u16string_view utf16) {
  return std::filesystem::path(Utf8FromUtf16(utf16));
}

#endif

std::vector<char16_t> CStringW(std::u16string_view text) {
  std::vector<char16_t> units(text.begin(), text.end());
  units.push_back(u'\0');
  return units;
}

std::u16string InterfacePathW(const std::filesystem::path& path, std::string_view what) {
  std::u16string wide = Utf16FromPath(path);
  // Units are counted, not characters: one above U+FFFF takes two, so 511 of them fit and 512
  // don't.
  if (wide.size() > kMaxWidePath) {
    throw HostError(kExitUsage, "the " + std::string(what) + " path " + Utf8FromPath(path) +
                                    " is longer than the " + std::to_string(kMaxWidePath) +
                                    " UTF-16 units the plugin interface carries");
  }
  return wide;
}

}  // namespace wcxhost::text
