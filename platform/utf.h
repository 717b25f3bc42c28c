// UTF-8 and UTF-16 conversion for the Linux build, where UTF-8 stands for the ANSI code
// page. Linux names are bytes, so every byte string survives the way there and back: a
// byte that is not part of valid UTF-8 becomes the lone surrogate U+DC80..U+DCFF and turns
// back into that byte. Other unpaired surrogates become "?".
#pragma once

#include <cstddef>
#include <optional>
#include <string>

namespace platform {

std::u16string Utf8ToUtf16(const std::string& text);
std::string Utf16ToUtf8(const std::u16string& text);
// The byte that `c` keeps when it is one of the lone surrogates U+DC80..U+DCFF above;
// nullopt for any other character.
std::optional<char> EscapedByte(char32_t c);
// True when text[i] and text[i + 1] are a high and a low surrogate: one character beyond
// U+FFFF, whose low half is never a kept byte.
bool IsSurrogatePair(const std::u16string& text, std::size_t i);

}  // namespace platform
