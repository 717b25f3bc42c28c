// UTF-8 and UTF-16 conversion for the Linux build, where UTF-8 stands for the ANSI code
// page. Malformed input becomes U+FFFD; unpaired surrogates become "?".
#pragma once

#include <string>

namespace platform {

std::u16string Utf8ToUtf16(const std::string& text);
std::string Utf16ToUtf8(const std::u16string& text);

}  // namespace platform
