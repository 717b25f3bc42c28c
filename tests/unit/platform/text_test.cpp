// Conversions between UTF-16 and the 8-bit code pages, and the locale's decimal separator.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform.h"

namespace platform_test {
namespace {

struct Pair {
  std::u16string utf16;
  std::string bytes;
};

void ExpectBothWays(const std::vector<Pair>& pairs, std::string (*to_bytes)(const std::u16string&),
                    std::u16string (*to_utf16)(const std::string&)) {
  for (const Pair& pair : pairs) {
    SCOPED_TRACE(pair.bytes);
    EXPECT_EQ(to_bytes(pair.utf16), pair.bytes);
    EXPECT_EQ(to_utf16(pair.bytes), pair.utf16);
  }
}

TEST(Cp1251Test, ConvertsCyrillicBothWays) {
  ExpectBothWays(
      {
          {u"", ""},
          {u"plain ASCII 0-9 ~", "plain ASCII 0-9 ~"},
          {u"\u0416", "\xC6"},                                                    // Ж
          {u"\u041F\u0440\u0438\u0432\u0435\u0442", "\xCF\xF0\xE8\xE2\xE5\xF2"},  // Привет
          {u"\u0401\u0451", "\xA8\xB8"},                                          // Ё ё
          {u"\u20AC\u2116", "\x88\xB9"},                                          // € №
      },
      platform::Utf16ToCp1251, platform::Cp1251ToUtf16);
}

TEST(Cp1251Test, CharactersItLacksBecomeQuestionMarks) {
  // No look-alikes either: "ł" and "é" do not turn into "l" and "e".
  EXPECT_EQ(platform::Utf16ToCp1251(u"a\u4E2Db\u0142c\u00E9"), "a?b?c?");
}

TEST(AnsiTest, AsciiPassesUnchanged) {
  ExpectBothWays({{u"", ""}, {u"C:\\dir\\file name.txt", "C:\\dir\\file name.txt"}},
                 platform::Utf16ToAnsi, platform::AnsiToUtf16);
}

#ifdef _WIN32
// The ANSI code page is the system's: these cases run under the two a test machine has.
TEST(AnsiTest, FollowsTheSystemCodePage) {
  if (platform::Utf16ToAnsi(u"\u20AC") == "\x80") {  // Windows-1252
    ExpectBothWays({{u"Gr\u00F6\u00DFe",
                     "Gr\xF6\xDF"
                     "e"}},
                   platform::Utf16ToAnsi, platform::AnsiToUtf16);
    EXPECT_EQ(platform::Utf16ToAnsi(u"\u0416\u0142\u4E2D"), "???");
  } else if (platform::Utf16ToAnsi(u"\u20AC") == "\x88") {  // Windows-1251
    ExpectBothWays({{u"\u0416", "\xC6"}}, platform::Utf16ToAnsi, platform::AnsiToUtf16);
    EXPECT_EQ(platform::Utf16ToAnsi(u"\u00F6\u0142\u4E2D"), "???");
  } else {
    GTEST_SKIP() << "the ANSI code page is neither 1252 nor 1251";
  }
}
#else
TEST(AnsiTest, IsUtf8OnLinux) {
  ExpectBothWays(
      {
          {u"Gr\u00F6\u00DFe",
           "Gr\xC3\xB6\xC3\x9F"
           "e"},
          {u"\u0416\u4E2D", "\xD0\x96\xE4\xB8\xAD"},
          {u"\U0001F600", "\xF0\x9F\x98\x80"},  // a surrogate pair
      },
      platform::Utf16ToAnsi, platform::AnsiToUtf16);
}
#endif

TEST(DecimalSeparatorTest, IsAPrintableNonDigit) {
  const char16_t separator = platform::DecimalSeparator();
  EXPECT_GT(separator, u' ');
  EXPECT_FALSE(separator >= u'0' && separator <= u'9');
}

}  // namespace
}  // namespace platform_test
