// Building the metadata text from an archive's values and parsing it back.
#include "metadata.h"

#include <gtest/gtest.h>

#include "archive_info.h"
#include "platform.h"

namespace {

// The fixed comment's one line beyond ASCII, "Архив APL, создан модулем Zorvent", as code
// page 1251 holds it and in UTF-16.
constexpr char kRussianLine1251[] =
    "\xC0\xF0\xF5\xE8\xE2 APL, \xF1\xEE\xE7\xE4\xE0\xED \xEC\xEE\xE4\xF3\xEB\xE5\xEC Zorvent";
constexpr char16_t kRussianLine[] =
    u"\u0410\u0440\u0445\u0438\u0432 APL, \u0441\u043e\u0437\u0434\u0430\u043d "
    u"\u043c\u043e\u0434\u0443\u043b\u0435\u043c Zorvent";

// The fixed comment as the ANSI code page holds it.
std::string CommentInAnsi() {
  std::string comment = FixedComment();
  const std::size_t at = comment.find(kRussianLine1251);
  if (at == std::string::npos) return "(no Russian line in the fixed comment)";
  return comment.replace(at, sizeof kRussianLine1251 - 1, platform::Utf16ToAnsi(kRussianLine));
}

class MetadataTest : public ::testing::Test {
 protected:
  // The fields the writer sets for C:\Data\digits.txt, 9 bytes, 20 May 2013 14:30:10.
  void FillDigitsExample() {
    info_.comment = FixedComment();
    info_.url = FixedUrl();
    info_.original_path = "C:\\Data\\digits.txt";
    info_.entry_name = "digits.txt";
    info_.crc32 = 0xCBF43926u;
    info_.date = 0x42B473C5;
    info_.size = 9;
    info_.packed_size = 0;
  }

  void Parse(const std::string& text) {
    info_.metadata_text = text;
    ParseMetadata(info_);
  }

  TArchiveInfo info_;
};

TEST_F(MetadataTest, FixedTexts) {
  const std::string& comment = FixedComment();
  ASSERT_EQ(comment.size(), 255u);
  EXPECT_EQ(comment.substr(0, 2), "\r\n");
  EXPECT_EQ(comment.substr(253), "\r\n");
  std::size_t line_breaks = 0;
  for (std::size_t at = 0; (at = comment.find("\r\n", at)) != std::string::npos; at += 2)
    ++line_breaks;
  EXPECT_EQ(line_breaks, 9u);
  EXPECT_NE(comment.find(' '), std::string::npos);
  EXPECT_NE(comment.find(','), std::string::npos);
  // Held in code page 1251: its Cyrillic letters are single bytes there.
  EXPECT_NE(comment.find(std::string("\r\n") + kRussianLine1251 + "\r\n"), std::string::npos);
  ASSERT_EQ(FixedUrl().size(), 33u);
  EXPECT_EQ(FixedUrl().back(), '/');
  for (unsigned char c : FixedUrl()) EXPECT_TRUE(c > 32 && c < 127 && c != '"' && c != ',');
}

TEST_F(MetadataTest, DigitsExampleItemByItem) {
  FillDigitsExample();
  BuildMetadata(info_, u"");
  const std::string comment = CommentInAnsi();
  const std::string expected = "\"CMT=" + comment + "\",URL=" + FixedUrl() +
                               ",ORIG=C:\\Data\\digits.txt,NAME=digits.txt,CRC=$0000CBF43926,"
                               "DATE=$000042B473C5,SIZE=$000000000009,CSIZE=$000000000000";
  EXPECT_EQ(info_.metadata_text, expected);
  // 382 + 33 bytes where the ANSI code page holds the comment in 255 bytes.
  EXPECT_EQ(info_.metadata_text.size(), 382u + 33u + (comment.size() - 255u));
}

TEST_F(MetadataTest, NameOverrideFillsOrigAndName) {
  FillDigitsExample();
  BuildMetadata(info_, u"stream.tar");
  EXPECT_NE(info_.metadata_text.find(",ORIG=stream.tar,NAME=stream.tar,"), std::string::npos);
  EXPECT_EQ(info_.metadata_text.find("digits"), std::string::npos);
  EXPECT_EQ(info_.original_path, "C:\\Data\\digits.txt");  // nothing but metadata_text changes
}

TEST_F(MetadataTest, PathWithSpaceAndCommaIsQuotedAndReadsBack) {
  FillDigitsExample();
  info_.original_path = "C:\\My Data\\a,b.txt";
  info_.entry_name = "a,b.txt";
  BuildMetadata(info_, u"");
  EXPECT_NE(info_.metadata_text.find(",\"ORIG=C:\\My Data\\a,b.txt\",\"NAME=a,b.txt\","),
            std::string::npos);
  ParseMetadata(info_);
  EXPECT_EQ(info_.original_path, "C:\\My Data\\a,b.txt");
  EXPECT_EQ(info_.entry_name, "a,b.txt");
}

TEST_F(MetadataTest, EmptyValuesHaveNoItem) {
  info_ = TArchiveInfo();
  BuildMetadata(info_, u"");
  EXPECT_EQ(info_.metadata_text,
            "CRC=$000000000000,DATE=$000000000000,SIZE=$000000000000,CSIZE=$000000000000");
}

TEST_F(MetadataTest, BothBuildsHaveEqualLengthForEveryCompressedSize) {
  FillDigitsExample();
  BuildMetadata(info_, u"");
  const std::string first = info_.metadata_text;
  for (std::int32_t packed_size : {1, 24, 0x1000, 0x12345678, 0x7FFFFFFF, -1, INT32_MIN}) {
    info_.packed_size = packed_size;
    BuildMetadata(info_, u"");
    ASSERT_EQ(info_.metadata_text.size(), first.size()) << packed_size;
    const std::size_t digits = first.size() - 12;
    EXPECT_EQ(info_.metadata_text.substr(0, digits), first.substr(0, digits));
  }
}

TEST_F(MetadataTest, BuiltTextParsesBack) {
  FillDigitsExample();
  info_.date = -1;
  info_.packed_size = 0x7FFFFFFF;
  info_.crc32 = 0xFFFFFFFFu;
  BuildMetadata(info_, u"");
  info_.size = info_.packed_size = info_.date = 0;
  info_.crc32 = 0;
  ParseMetadata(info_);
  EXPECT_EQ(info_.entry_name, "digits.txt");
  EXPECT_EQ(info_.original_path, "C:\\Data\\digits.txt");
  EXPECT_EQ(info_.url, FixedUrl());
  EXPECT_EQ(info_.comment, CommentInAnsi());
  EXPECT_EQ(info_.crc32, 0xFFFFFFFFu);
  EXPECT_EQ(info_.date, -1);
  EXPECT_EQ(info_.size, 9);
  EXPECT_EQ(info_.packed_size, 0x7FFFFFFF);
}

struct TParseCase {
  std::string text;
  std::string entry_name;
  std::uint32_t crc32;
  std::int32_t size;
  std::int32_t packed_size;
};

// Takes the saving and restoring of ArchiveInfo from MetadataTest, so rows can't affect each
// other.
class MetadataParsing : public MetadataTest, public ::testing::WithParamInterface<TParseCase> {};

TEST_P(MetadataParsing, ReadsTheFields) {
  const TParseCase& c = GetParam();
  info_.date = 77;
  Parse(c.text);
  EXPECT_EQ(info_.entry_name, c.entry_name);
  EXPECT_EQ(info_.crc32, c.crc32);
  EXPECT_EQ(info_.size, c.size);
  EXPECT_EQ(info_.packed_size, c.packed_size);
}

INSTANTIATE_TEST_SUITE_P(
    Table, MetadataParsing,
    ::testing::Values(
        // Case, order, other keys and duplicates.
        TParseCase{"csize=$000000000010,Other=1,name=x,NAME=y,Size=$000000000003", "x", 0, 3, 16},
        // Missing keys read as empty and zero.
        TParseCase{"URL=u", "", 0, 0, 0}, TParseCase{" ", "", 0, 0, 0}, TParseCase{"", "", 0, 0, 0},
        TParseCase{"SIZE=$000100000000,CRC=$123456789ABC", "", 0x56789ABCu, 0, 0},
        TParseCase{"SIZE=12,CSIZE=-3", "", 0, 12, -3}, TParseCase{"SIZE=12x,CSIZE=$", "", 0, 0, 0},
        TParseCase{"\"SIZE=  12\"", "", 0, 12, 0},
        // A zero byte ends the text for the reader.
        TParseCase{std::string("NAME=a\0,SIZE=$000000000005", 26), "a", 0, 0, 0},
        // A text cut inside a quoted item: the item runs to the end, blanks included.
        TParseCase{"SIZE=$000000000005,\"NAME=cut name   ", "cut name   ", 0, 5, 0}));

TEST_F(MetadataTest, MissingDateReadsAsZero) {
  info_.date = 77;
  Parse("NAME=x");
  EXPECT_EQ(info_.date, 0);
  EXPECT_EQ(info_.comment, "");
}

}  // namespace
