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

// Linux names are bytes: what is no UTF-8 comes back byte for byte.
TEST(AnsiTest, BytesThatAreNoUtf8SurviveTheWayThereAndBack) {
  for (const std::string bytes :
       {"caf\xE9.txt", "\xFF\xFE", "end\xC3", "\xE2\x82", "\xED\xA0\x80", "\xC0\xAF",
        "\xF8\x88\x80\x80\x80", "\xC3\xA9\xE9\xC3\xA9", "\xF4\x90\x80\x80", "\x80\xBF"}) {
    SCOPED_TRACE(bytes);
    EXPECT_EQ(platform::Utf16ToAnsi(platform::AnsiToUtf16(bytes)), bytes);
  }
  EXPECT_EQ(platform::AnsiToUtf16("caf\xE9"), u"caf\xDCE9");  // a lone surrogate for the byte
  EXPECT_EQ(platform::AnsiToUtf16("\xC3\xA9\xE9"), u"\u00E9\xDCE9");
  EXPECT_EQ(platform::Utf16ToAnsi(u"a\xD800"
                                  u"b\xDC41"
                                  u"c"),
            "a?b?c");  // other lone surrogates
}

struct CodePageCase {
  unsigned page;
  std::u16string utf16;
  std::string bytes;
};

// Both ways, as Windows converts (values taken from Windows' conversions).
TEST(CodePageTest, ConvertsBothWaysAsWindowsDoes) {
  const std::vector<CodePageCase> cases = {
      {1251, u"\u041E\u0442\u0447\u0451\u0442 \u20AC", "\xCE\xF2\xF7\xB8\xF2 \x88"},
      {1252, u"Gr\u00F6\u00DFe \u20AC\u0081",
       "Gr\xF6\xDF"
       "e \x80\x81"},
      {1250, u"\u0141\u00F3d\u017A",
       "\xA3\xF3"
       "d\x9F"},
      {866, u"\u0416\u2591", "\x86\xB0"},
      {437, u"\u00E9\u2591\u00A0", "\x82\xB0\xFF"},
      {874, u"\u0E01\uF8C1", "\xA1\xDB"},  // DB is unassigned; Windows reads U+F8C1
      {1253, u"\u03B1\uF8F9", "\xE1\xAA"},
      {1255, u"\u05D0\u05BA", "\xE0\xCA"},
      {1256, u"\u0627\u06D2", "\xC7\xFF"},
      {1257, u"\u0100\uF8FC", "\xC2\xA1"},
      {1258, u"\u0103", "\xE3"},
      {1254, u"\u011F", "\xF0"},
  };
  for (const CodePageCase& c : cases) {
    SCOPED_TRACE(c.page);
    const auto page = platform::CodePage::Find(c.page);
    ASSERT_TRUE(page.has_value());
    EXPECT_EQ(page->FromUtf16(c.utf16), c.bytes);
    EXPECT_EQ(page->ToUtf16(c.bytes), c.utf16);
  }
}

// A character the page lacks: Windows' best fit, else "?"; one "?" per half of a pair.
TEST(CodePageTest, CharactersItLacksBecomeWhatWindowsMakesOfThem) {
  const std::vector<CodePageCase> cases = {
      {1251, u"Caf\u00E9 \u0141\u0100\uFF21", "Cafe LAA"},
      {1251, u"\u00C6\u03B1\u4E2D", "???"},
      {1252, u"\u0416\u03B1\u2264\u221E", "?a=8"},
      {1250, u"\u00C6\u0153", "Ao"},
      {437, u"\u2122\u00A9\u2018\u201E", "Tc`,"},
      {874, u"\u00E9\u2192", "?\x1A"},
      {1257, u"\u00E9\u0141\u00C6", "\xE9\xD9\xAF"},
      {866, u"\u00E9\U0001F600", "e??"},
      // The pair's low half, U+DC80, is no byte kept as a lone surrogate.
      {1252, u"\U0001F480x", "??x"},
  };
  for (const CodePageCase& c : cases) {
    SCOPED_TRACE(c.page);
    const auto page = platform::CodePage::Find(c.page);
    ASSERT_TRUE(page.has_value());
    EXPECT_EQ(page->FromUtf16(c.utf16), c.bytes);
  }
}

TEST(CodePageTest, ABytePassedThroughAsALoneSurrogateGoesBackAsThatByte) {
  const auto page = platform::CodePage::Find(1251);
  ASSERT_TRUE(page.has_value());
  EXPECT_EQ(page->FromUtf16(platform::AnsiToUtf16("caf\xE9\xFF.txt")), "caf\xE9\xFF.txt");
}

TEST(CodePageTest, OnlySingleBytePagesBasedOnAsciiAreFound) {
  for (unsigned number :
       {437u, 850u, 866u, 874u, 1250u, 1251u, 1252u, 1253u, 1254u, 1255u, 1256u, 1257u, 1258u})
    EXPECT_TRUE(platform::CodePage::Find(number).has_value()) << number;
  for (unsigned number : {0u, 932u, 936u, 500u, 65001u, 12345u})
    EXPECT_FALSE(platform::CodePage::Find(number).has_value()) << number;
}
#endif

TEST(DecimalSeparatorTest, IsAPrintableNonDigit) {
  const char16_t separator = platform::DecimalSeparator();
  EXPECT_GT(separator, u' ');
  EXPECT_FALSE(separator >= u'0' && separator <= u'9');
}

}  // namespace
}  // namespace platform_test
