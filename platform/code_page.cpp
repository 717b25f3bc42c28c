// Windows single-byte code pages on Linux: the characters through iconv, with the results
// Windows gives where the two differ (bytes the code page leaves unassigned), and Windows'
// best fit for characters a code page lacks.
#include <errno.h>
#include <iconv.h>

#include <algorithm>
#include <iterator>
#include <string>

#include "platform.h"
#include "utf.h"

namespace platform {
namespace {

constexpr char kDefaultChar = '?';

// Bytes that Windows reads as other characters than iconv does (mostly ones iconv leaves
// unassigned). Any other unassigned byte reads as the character of the same number.
struct TWindowsByte {
  unsigned page;
  unsigned char byte;
  char16_t character;
};
constexpr TWindowsByte kWindowsBytes[] = {
    {874, 0xDB, 0xF8C1},  {874, 0xDC, 0xF8C2},  {874, 0xDD, 0xF8C3},  {874, 0xDE, 0xF8C4},
    {874, 0xFC, 0xF8C5},  {874, 0xFD, 0xF8C6},  {874, 0xFE, 0xF8C7},  {874, 0xFF, 0xF8C8},
    {1253, 0xAA, 0xF8F9}, {1253, 0xD2, 0xF8FA}, {1253, 0xFF, 0xF8FB}, {1255, 0xCA, 0x05BA},
    {1255, 0xD9, 0xF88D}, {1255, 0xDA, 0xF88E}, {1255, 0xDB, 0xF88F}, {1255, 0xDC, 0xF890},
    {1255, 0xDD, 0xF891}, {1255, 0xDE, 0xF892}, {1255, 0xDF, 0xF893}, {1255, 0xFB, 0xF894},
    {1255, 0xFC, 0xF895}, {1255, 0xFF, 0xF896}, {1257, 0xA1, 0xF8FC}, {1257, 0xA5, 0xF8FD},
};

// What Windows makes of a character a code page lacks, where that is not "?": its best
// fit, one byte of a look-alike. Taken from Windows itself (see best_fit_generator.cpp).
struct TBestFit {
  unsigned page;
  char16_t character;
  unsigned char byte;
};
constexpr TBestFit kBestFits[] = {
#include "best_fit.inc"
};

constexpr bool Before(const TBestFit& a, const TBestFit& b) {
  return a.page != b.page ? a.page < b.page : a.character < b.character;
}
static_assert(std::is_sorted(std::begin(kBestFits), std::end(kBestFits), Before));

std::optional<char> BestFit(unsigned page, char16_t c) {
  const TBestFit key{page, c, 0};
  const auto* found = std::lower_bound(std::begin(kBestFits), std::end(kBestFits), key, Before);
  if (found == std::end(kBestFits) || found->page != page || found->character != c)
    return std::nullopt;
  return static_cast<char>(found->byte);
}

std::string IconvName(unsigned page) { return "CP" + std::to_string(page); }

// An iconv descriptor, closed when the object goes.
class TIconv {
 public:
  TIconv(const std::string& to, const std::string& from)
      : cd_(iconv_open(to.c_str(), from.c_str())) {}
  ~TIconv() {
    if (Valid()) iconv_close(cd_);
  }
  TIconv(const TIconv&) = delete;
  TIconv& operator=(const TIconv&) = delete;
  bool Valid() const { return cd_ != reinterpret_cast<iconv_t>(-1); }

  // Converts `in` whole from a fresh state; the bytes out, or errno's value on failure.
  bool Convert(std::string in, std::string& out, int& error) {
    iconv(cd_, nullptr, nullptr, nullptr, nullptr);
    char buffer[16];
    char* pin = in.data();
    char* pout = buffer;
    std::size_t in_left = in.size(), out_left = sizeof buffer;
    if (iconv(cd_, &pin, &in_left, &pout, &out_left) == static_cast<std::size_t>(-1) ||
        iconv(cd_, nullptr, nullptr, &pout, &out_left) == static_cast<std::size_t>(-1)) {
      error = errno;
      return false;
    }
    out.assign(buffer, pout);
    return true;
  }

 private:
  iconv_t cd_;
};

}  // namespace

std::optional<CodePage> CodePage::Find(unsigned number) {
  TIconv cd("UTF-16LE", IconvName(number));
  if (!cd.Valid()) return std::nullopt;
  CodePage page;
  page.number_ = number;
  for (unsigned byte = 0; byte < 256; ++byte) {
    std::string out;
    int error = 0;
    char16_t c = static_cast<char16_t>(byte);  // what Windows gives an unassigned byte
    if (cd.Convert(std::string(1, static_cast<char>(byte)), out, error)) {
      if (out.size() == 2)
        c = static_cast<char16_t>(static_cast<unsigned char>(out[0]) |
                                  static_cast<unsigned char>(out[1]) << 8);
    } else if (error == EINVAL) {
      return std::nullopt;  // a lead byte: more than one byte per character
    }
    for (const TWindowsByte& exception : kWindowsBytes)
      if (exception.page == number && exception.byte == byte) c = exception.character;
    if (byte < 0x80 && c != byte) return std::nullopt;  // not a superset of ASCII
    page.to_utf16_[byte] = c;
    page.from_utf16_.emplace(c, static_cast<char>(byte));
  }
  return page;
}

std::u16string CodePage::ToUtf16(const std::string& text) const {
  std::u16string out;
  out.reserve(text.size());
  for (unsigned char byte : text) out += to_utf16_[byte];
  return out;
}

std::string CodePage::FromUtf16(const std::u16string& text) const {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (IsSurrogatePair(text, i)) {
      // No page here holds a character beyond U+FFFF: Windows gives a "?" for each half.
      out.append(2, kDefaultChar);
      ++i;
    } else {
      out += FromUtf16(text[i]);
    }
  }
  return out;
}

char CodePage::FromUtf16(char16_t c) const {
  if (const auto found = from_utf16_.find(c); found != from_utf16_.end()) return found->second;
  if (const std::optional<char> byte = EscapedByte(c))
    return *byte;  // a byte of a name that was never text, kept as AnsiToUtf16 kept it
  return BestFit(number_, c).value_or(kDefaultChar);
}

}  // namespace platform
