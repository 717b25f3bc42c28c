#include "metadata.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <utility>

#include "archive_info.h"
#include "failure.h"
#include "platform.h"
#include "settings.h"

namespace {

// --- the fixed texts -------------------------------------------------------------------

// 255 bytes in code page 1251, as every archive stores them: a line break, then eight lines
// each ended by one. The second line reads "Архив APL, создан модулем Zorvent".
constexpr char kFixedComment[] =
    "\r\n"
    "Zorvent Packer, an APL archive\r\n"
    "\xC0\xF0\xF5\xE8\xE2 APL, \xF1\xEE\xE7\xE4\xE0\xED \xEC\xEE\xE4\xF3\xEB\xE5\xEC Zorvent\r\n"
    "One file, packed in blocks\r\n"
    "Blocks in aPLib safe format\r\n"
    "Names, sizes, dates and CRC-32\r\n"
    "List, test or extract it any time\r\n"
    "For plain single files only\r\n"
    "Thank you, and have a good day!\r\n";
constexpr std::size_t kFixedCommentLength = sizeof kFixedComment - 1;
static_assert(kFixedCommentLength == 255);

// Beyond ASCII the comment holds only the Cyrillic letters А..я, which code page 1251
// keeps in order at 0xC0..0xFF.
constexpr bool IsAsciiOrCyrillicLetter(char byte) {
  return static_cast<unsigned char>(byte) < 0x80 || static_cast<unsigned char>(byte) >= 0xC0;
}
static_assert(std::all_of(kFixedComment, kFixedComment + kFixedCommentLength,
                          IsAsciiOrCyrillicLetter));

// The comment in UTF-16, for storing it in the ANSI code page.
constexpr std::array<char16_t, kFixedCommentLength> kFixedCommentUtf16 = [] {
  std::array<char16_t, kFixedCommentLength> text{};
  for (std::size_t i = 0; i < kFixedCommentLength; ++i) {
    const auto byte = static_cast<unsigned char>(kFixedComment[i]);
    text[i] = byte < 0x80 ? char16_t{byte} : static_cast<char16_t>(u'\u0410' + (byte - 0xC0));
  }
  return text;
}();

// 33 ASCII bytes under a reserved domain name.
constexpr char kFixedUrl[] = "https://zorvent.invalid/download/";
static_assert(sizeof kFixedUrl - 1 == 33);

// --- numbers ----------------------------------------------------------------------------

constexpr char16_t kHexDigits[] = u"0123456789ABCDEF";

bool IsControlOrSpace(char16_t c) { return c >= 1 && c <= 32; }

int HexValue(char16_t c) {
  if (c >= u'0' && c <= u'9') return c - u'0';
  if (c >= u'A' && c <= u'F') return c - u'A' + 10;
  if (c >= u'a' && c <= u'f') return c - u'a' + 10;
  return -1;
}

// At least one hexadecimal digit and nothing else, at most `max_digits` after leading zeros.
std::optional<std::uint64_t> ReadHexDigits(std::u16string_view text, int max_digits) {
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  int significant = 0;
  for (char16_t c : text) {
    const int digit = HexValue(c);
    if (digit < 0) return std::nullopt;
    // Leading zeros are skipped without being counted, so the 12 digits of "$0000FFFFFFFF" hold
    // only eight significant ones and pass a limit of 8.
    if (value == 0 && digit == 0) continue;
    if (++significant > max_digits) return std::nullopt;
    value = (value << 4) | static_cast<std::uint64_t>(digit);
  }
  return value;
}

// An optional sign and at least one decimal digit, within [-limit - 1, limit].
std::optional<std::int64_t> ReadDecimal(std::u16string_view text, std::uint64_t limit) {
  bool negative = false;
  if (!text.empty() && (text[0] == u'+' || text[0] == u'-')) {
    negative = text[0] == u'-';
    text.remove_prefix(1);
  }
  if (text.empty()) return std::nullopt;
  const std::uint64_t bound = negative ? limit + 1 : limit;
  std::uint64_t magnitude = 0;
  for (char16_t c : text) {
    if (c < u'0' || c > u'9') return std::nullopt;
    const std::uint64_t digit = c - u'0';
    // Tests before multiplying, so the sum can't wrap. With a bound of 2147483647 and 214748364
    // read so far, a 7 passes because (2147483647 - 7) / 10 is 214748364, while an 8 gives
    // 214748363 and fails.
    if (magnitude > (bound - digit) / 10) return std::nullopt;
    magnitude = magnitude * 10 + digit;
  }
  if (!negative) return static_cast<std::int64_t>(magnitude);
  // The lowest value has no positive counterpart in 64 bits, so it is built as -limit - 1 instead
  // of by negating the magnitude.
  return magnitude == limit + 1 ? -static_cast<std::int64_t>(limit) - 1
                                : -static_cast<std::int64_t>(magnitude);
}

// The number's bits as read, for a reading of `bits` (32 or 64) width.
std::optional<std::uint64_t> ReadNumberBits(const std::u16string& text, int bits) {
  std::u16string_view rest(text);
  while (!rest.empty() && rest[0] == u' ') rest.remove_prefix(1);
  std::size_t prefix = 0;
  const bool zero_x = rest.size() >= 2 && rest[0] == u'0' && (rest[1] == u'x' || rest[1] == u'X');
  if (zero_x)
    prefix = 2;
  else if (!rest.empty() && (rest[0] == u'$' || rest[0] == u'x' || rest[0] == u'X'))
    prefix = 1;
  if (prefix > 0) {
    rest.remove_prefix(prefix);
    // A bare "0x" reads as 0 at 32 bits; at 64 bits, and for a lone "$" or "x", ReadHexDigits gets
    // an empty text and returns nullopt.
    if (rest.empty() && zero_x && bits == 32) return 0;
    return ReadHexDigits(rest, bits / 4);
  }
  const std::uint64_t limit = bits == 32 ? 0x7FFFFFFFull : 0x7FFFFFFFFFFFFFFFull;
  const auto value = ReadDecimal(rest, limit);
  if (!value) return std::nullopt;
  return static_cast<std::uint64_t>(*value);
}

// --- the comma text ---------------------------------------------------------------------

bool NeedsQuotes(const std::u16string& item) {
  for (char16_t c : item)
    if (c == u'"' || c == u',' || IsControlOrSpace(c)) return true;
  return false;
}

std::u16string Quoted(const std::u16string& item) {
  std::u16string out = u"\"";
  for (char16_t c : item) {
    out += c;
    if (c == u'"') out += u'"';
  }
  return out + u'"';
}

class TItemReader {
 public:
  // The cut at the first zero is also what lets ReadAll finish: a zero is neither a blank nor part
  // of a bare item, so the loop would stand still on it.
  explicit TItemReader(std::u16string_view text) : text_(text.substr(0, text.find(u'\0'))) {}

  std::vector<std::u16string> ReadAll() {
    std::vector<std::u16string> items;
    SkipBlanks();
    // Each pass consumes an item, a comma or both. The comma is optional, so blanks alone separate
    // bare items: "a b" gives two, and "a,,b" gives "a", an empty item and "b".
    while (!AtEnd()) {
      items.push_back(Current() == u'"' ? QuotedItem() : BareItem());
      SkipBlanks();
      if (!AtEnd() && Current() == u',') {
        // A comma as the very last character announces one more, empty item, which the loop itself
        // would never reach: "a," gives two items.
        if (at_ + 1 == text_.size()) items.emplace_back();
        ++at_;
        SkipBlanks();
      }
    }
    return items;
  }

 private:
  bool AtEnd() const { return at_ >= text_.size(); }
  char16_t Current() const { return text_[at_]; }
  void SkipBlanks() {
    while (!AtEnd() && IsControlOrSpace(Current())) ++at_;
  }

  // From after the opening quote to the next single quote; a doubled quote stands for one.
  std::u16string QuotedItem() {
    std::u16string item;
    ++at_;
    // A text that ends before the closing quote yields what was collected so far.
    while (!AtEnd()) {
      const char16_t c = text_[at_++];
      if (c != u'"') {
        item += c;
      } else if (!AtEnd() && Current() == u'"') {
        item += c;
        ++at_;
      } else {
        break;
      }
    }
    return item;
  }

  std::u16string BareItem() {
    const std::size_t start = at_;
    while (!AtEnd() && Current() > 32 && Current() != u',') ++at_;
    return std::u16string(text_.substr(start, at_ - start));
  }

  std::u16string_view text_;
  std::size_t at_ = 0;
};

char16_t FoldCase(char16_t c) { return (c >= u'a' && c <= u'z') ? c - u'a' + u'A' : c; }

bool SameKey(std::u16string_view a, std::u16string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (FoldCase(a[i]) != FoldCase(b[i])) return false;
  return true;
}

// --- building and parsing -----------------------------------------------------------------

// An empty value has no item at all. The value is quoted as it will be stored: a best fit
// may turn a character into a quote or a comma.
void AddItem(std::vector<std::u16string>& items, const char16_t* key, const std::u16string& value,
             const TStoredText& stored) {
  if (value.empty()) return;
  std::u16string item = key;
  item += u'=';
  item += stored.AsStored(value);
  items.push_back(std::move(item));
}

// The fixed comment is held in code page 1251; every other 8-bit text in the ANSI code page.
std::u16string HeldText(const std::string& text) {
  if (text == FixedComment()) return {kFixedCommentUtf16.begin(), kFixedCommentUtf16.end()};
  return platform::AnsiToUtf16(text);
}

std::string UpToZero(const std::string& text) { return text.substr(0, text.find('\0')); }

bool IsStoredSeparator(char16_t c) { return c == u':' || c == u'\\' || c == u'/'; }

// Windows readers take what follows a name's last "\", "/" or ":", and NTFS would make
// "a:b" a stream of "a"; a Linux file name may hold ":" and "\", and a best fit may turn
// another character into any of the three (full-width "／" into "/"). So what is stored as
// one of them is stored as "_"; a "/" that the name itself holds parts the folders of an
// in-memory target and stays.
std::u16string PortableEntryName(const std::u16string& name, const TStoredText& stored) {
  std::u16string as_stored = stored.AsStored(name);
  if (platform::kPathDelimiter == u'/')
    for (std::size_t i = 0; i < as_stored.size(); ++i)
      if (IsStoredSeparator(as_stored[i]) && !(i < name.size() && name[i] == u'/'))
        as_stored[i] = u'_';
  return as_stored;
}

}  // namespace

const std::string& FixedComment() {
  static const std::string text(kFixedComment, kFixedCommentLength);
  return text;
}

const std::string& FixedUrl() {
  static const std::string text = kFixedUrl;
  return text;
}

std::u16string FormatNumber(std::uint32_t value) {
  std::u16string text = u"$0000";
  // Goes from the highest four bits to the lowest: 0x1234ABCD becomes "$00001234ABCD". The width
  // is 13 characters for every value, which CreateArchive relies on when it builds the text twice.
  for (int shift = 28; shift >= 0; shift -= 4) text += kHexDigits[(value >> shift) & 0xFu];
  return text;
}

std::optional<std::int32_t> TryReadNumber32(const std::u16string& text) {
  const auto bits = ReadNumberBits(text, 32);
  if (!bits) return std::nullopt;
  // Eight hexadecimal digits may set the top bit, so "$0000FFFFFFFF" comes back as -1, the value
  // FillMeasuredFields stores when it gets no file date.
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(*bits));
}

std::int32_t ReadNumber32(const std::u16string& text) { return TryReadNumber32(text).value_or(0); }

std::int64_t ReadNumber64(const std::u16string& text) {
  return static_cast<std::int64_t>(ReadNumberBits(text, 64).value_or(0));
}

std::u16string JoinItems(const std::vector<std::u16string>& items) {
  std::u16string text;
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i > 0) text += u',';
    text += NeedsQuotes(items[i]) ? Quoted(items[i]) : items[i];
  }
  return text;
}

std::vector<std::u16string> SplitItems(const std::u16string& text) {
  return TItemReader(text).ReadAll();
}

std::u16string ValueOf(const std::vector<std::u16string>& items, const std::u16string& key) {
  for (const std::u16string& item : items) {
    const std::size_t equals = item.find(u'=');
    // The item is split at its first equals sign, so a value may contain more of them; items
    // without one are passed over.
    if (equals != std::u16string::npos && SameKey(std::u16string_view(item).substr(0, equals), key))
      return item.substr(equals + 1);
  }
  return {};
}

void BuildMetadata(TArchiveInfo& info, const std::u16string& name_override,
                   const TStoredText& stored) {
  std::vector<std::u16string> items;
  const auto add = [&](const char16_t* key, const std::u16string& value) {
    AddItem(items, key, value, stored);
  };
  add(u"CMT", HeldText(info.comment));
  add(u"URL", HeldText(info.url));
  const bool overridden = !name_override.empty();
  add(u"ORIG", overridden ? name_override : platform::AnsiToUtf16(info.original_path));
  add(u"NAME", PortableEntryName(
                   overridden ? name_override : platform::AnsiToUtf16(info.entry_name), stored));
  add(u"CRC", FormatNumber(info.crc32));
  add(u"DATE", FormatNumber(static_cast<std::uint32_t>(info.date)));
  add(u"SIZE", FormatNumber(static_cast<std::uint32_t>(info.size)));
  add(u"CSIZE", FormatNumber(static_cast<std::uint32_t>(info.packed_size)));
  info.metadata_text = stored.FromUtf16(JoinItems(items));
}

void ParseMetadata(TArchiveInfo& info, const TStoredText& stored) {
  const auto items = SplitItems(stored.ToUtf16(UpToZero(info.metadata_text)));
  const auto text = [&](const char16_t* key) { return platform::Utf16ToAnsi(ValueOf(items, key)); };
  const auto number = [&](const char16_t* key) { return ReadNumber32(ValueOf(items, key)); };
  info.entry_name = text(u"NAME");
  info.crc32 = static_cast<std::uint32_t>(ReadNumber64(ValueOf(items, u"CRC")));
  info.date = number(u"DATE");
  info.size = number(u"SIZE");
  info.packed_size = number(u"CSIZE");
  info.comment = text(u"CMT");
  info.url = text(u"URL");
  info.original_path = text(u"ORIG");
}

void ReadArchiveFront(const std::u16string& path, TArchiveInfo& info) {
  const TStoredText stored = LoadStoredText();
  platform::File archive(path, platform::Access::Read, platform::Share::Read,
                         platform::Disposition::OpenExisting);
  unsigned char front[kSignatureBlockSize] = {};
  archive.Read(front, sizeof front);  // a shorter file leaves zeros
  const std::int16_t length = ReadTextLength(front);
  info.metadata_length = length;
  info.metadata_text.clear();
  if (length >= 0) {
    // Bytes the file fails to deliver stay spaces, and so does the one behind the text.
    info.metadata_text.assign(static_cast<std::size_t>(length) + 1, ' ');
    archive.Seek(kSignatureBlockSize);
    archive.Read(info.metadata_text.data(), static_cast<std::size_t>(length));
  }
  archive.Close();
  ParseMetadata(info, stored);
}
