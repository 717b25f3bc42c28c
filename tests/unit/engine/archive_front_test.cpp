// Reading an archive's front: the signed 16-bit length and the text behind it, however
// short the file is.
#include "engine_fixture.h"
#include "metadata.h"

namespace {

class ArchiveFrontTest : public EngineTest {
 protected:
  // The signature block with `length` in bytes 8 and 9, then `text`.
  void WriteFront(std::uint16_t length, const std::string& text) {
    TBytes bytes = TextBytes(std::string("ZORVENT") + '\0');
    bytes.push_back(static_cast<unsigned char>(length & 0xFF));
    bytes.push_back(static_cast<unsigned char>(length >> 8));
    bytes.insert(bytes.end(), text.begin(), text.end());
    WriteBytes(Path("a.apl"), bytes);
  }
};

TEST_F(ArchiveFrontTest, LongestTextReadsBackWhole) {
  const std::string name(32767 - 5 - 19, 'n');
  const std::string text = "NAME=" + name + ",SIZE=$000000000007";
  ASSERT_EQ(text.size(), 32767u);
  WriteFront(0x7FFF, text + "trailing stream bytes");
  ReadArchiveFront(Path("a.apl"), info_);
  EXPECT_EQ(info_.metadata_length, 32767);
  EXPECT_EQ(info_.metadata_text, text + " ");
  EXPECT_EQ(info_.entry_name, name);
  EXPECT_EQ(info_.size, 7);
}

TEST_F(ArchiveFrontTest, ZeroLengthGivesEmptyFields) {
  WriteFront(0, "NAME=x,SIZE=$000000000007");
  ReadArchiveFront(Path("a.apl"), info_);
  EXPECT_EQ(info_.metadata_length, 0);
  EXPECT_EQ(info_.entry_name, "");
  EXPECT_EQ(info_.size, 0);
}

TEST_F(ArchiveFrontTest, FileEndingInsideTheTextReadsWhatIsThere) {
  const std::string present = "SIZE=$000000000003,\"NAME=cut";
  WriteFront(40, present);
  ReadArchiveFront(Path("a.apl"), info_);
  EXPECT_EQ(info_.metadata_length, 40);
  EXPECT_EQ(info_.metadata_text.size(), 41u);
  EXPECT_EQ(info_.size, 3);
  EXPECT_EQ(info_.entry_name, "cut" + std::string(41 - present.size(), ' '));
}

TEST_F(ArchiveFrontTest, ShortFileReadsAsZeroLength) {
  WriteBytes(Path("a.apl"), TextBytes("ZORVENT"));
  ReadArchiveFront(Path("a.apl"), info_);
  EXPECT_EQ(info_.metadata_length, 0);
}

TEST_F(ArchiveFrontTest, TopBitSetGivesANegativeLengthAndNoText) {
  WriteFront(0x8001, "NAME=x");
  ReadArchiveFront(Path("a.apl"), info_);
  EXPECT_EQ(info_.metadata_length, -32767);
  EXPECT_EQ(info_.entry_name, "");
}

TEST_F(ArchiveFrontTest, MissingArchiveFailsToOpen) {
  EXPECT_EQ(FailureOf([&] { ReadArchiveFront(Path("none.apl"), info_); }).first,
            KindOf(TFailureKind::Open));
}

}  // namespace
