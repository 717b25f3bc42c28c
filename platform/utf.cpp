#include "utf.h"

#include <cstdint>

namespace platform {
namespace {

void AppendUtf16(std::u16string& out, char32_t cp) {
  if (cp < 0x10000) {
    out += static_cast<char16_t>(cp);
  } else {
    cp -= 0x10000;
    // U+1F600 is 0xF600 after the subtraction: its top bits 0x3D give 0xD83D, its low ten bits
    // 0x200 give 0xDE00.
    out += static_cast<char16_t>(0xD800 + (cp >> 10));
    out += static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
  }
}

// A byte that starts no valid sequence stands for itself as a lone low surrogate
// (U+DC80..U+DCFF): no valid sequence decodes to one, so the way back is exact.
constexpr char32_t kEscapeBase = 0xDC00;

// Decodes one sequence at text[i]; answers the code point and advances i past it. A
// malformed sequence gives its first byte, escaped, and i moves past that byte alone.
char32_t DecodeOne(const std::string& text, std::size_t& i) {
  const std::size_t start = i;
  const auto lead = static_cast<unsigned char>(text[i++]);
  if (lead < 0x80) return lead;
  const auto malformed = [&] {
    i = start + 1;
    return kEscapeBase + lead;
  };
  int extra;
  char32_t cp, min;
  if ((lead & 0xE0) == 0xC0) {
    extra = 1, cp = lead & 0x1F, min = 0x80;
  } else if ((lead & 0xF0) == 0xE0) {
    extra = 2, cp = lead & 0x0F, min = 0x800;
  } else if ((lead & 0xF8) == 0xF0) {
    extra = 3, cp = lead & 0x07, min = 0x10000;
  } else {
    return malformed();
  }
  for (int k = 0; k < extra; ++k) {
    if (i >= text.size() || (static_cast<unsigned char>(text[i]) & 0xC0) != 0x80)
      return malformed();
    cp = (cp << 6) | (static_cast<unsigned char>(text[i++]) & 0x3F);
  }
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return malformed();
  return cp;
}

void AppendUtf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

}  // namespace

std::u16string Utf8ToUtf16(const std::string& text) {
  std::u16string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) AppendUtf16(out, DecodeOne(text, i));
  return out;
}

std::optional<char> EscapedByte(char32_t c) {
  if (c < kEscapeBase + 0x80 || c > kEscapeBase + 0xFF) return std::nullopt;
  return static_cast<char>(c - kEscapeBase);
}

bool IsSurrogatePair(const std::u16string& text, std::size_t i) {
  return i + 1 < text.size() && text[i] >= 0xD800 && text[i] <= 0xDBFF && text[i + 1] >= 0xDC00 &&
         text[i + 1] <= 0xDFFF;
}

bool HoldsKeptBytes(const std::u16string& text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (IsSurrogatePair(text, i))
      ++i;
    else if (EscapedByte(text[i]))
      return true;
  }
  return false;
}

std::string Utf16ToUtf8(const std::u16string& text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    char32_t c = text[i];
    if (IsSurrogatePair(text, i)) {
      c = 0x10000 + ((c - 0xD800) << 10) + (text[++i] - 0xDC00);
    } else if (const std::optional<char> byte = EscapedByte(c)) {
      out += *byte;
      continue;
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      c = u'?';
    }
    AppendUtf8(out, c);
  }
  return out;
}

}  // namespace platform
