// Reading an archive's front: the signed 16-bit length and the text behind it, however
// short the file is.
#include "engine_fixture.h"
#include "metadata.h"

namespace {

// The signature block with `length` in bytes 8 and 9, then `text`.
std::string Front(std::uint16_t length, const std::string& text) {
  return std::string("ZORVENT") + '\0' + static_cast<char>(length & 0xFF) +
         static_cast<char>(length >> 8) + text;
}

const std::string kLongestName(32767 - 5 - 19, 'n');
const std::string kLongestText = "NAME=" + kLongestName + ",SIZE=$000000000007";
const std::string kCutText = "SIZE=$000000000003,\"NAME=cut";

struct TFrontCase {
  const char* title;
  std::string file;
  std::int32_t metadata_length;
  // What the record holds: the text is one byte longer than its length, and bytes the
  // file fails to deliver are spaces.
  std::string metadata_text;
  std::string entry_name;
  std::int32_t size;
};

class ArchiveFrontTest : public EngineTest {};
class ArchiveFront : public EngineTest, public ::testing::WithParamInterface<TFrontCase> {};

TEST_P(ArchiveFront, ReadsTheSignedLengthAndTheTextBehindIt) {
  const TFrontCase& c = GetParam();
  WriteBytes(Path("a.apl"), TextBytes(c.file));
  ReadArchiveFront(Path("a.apl"), info_);
  EXPECT_EQ(info_.metadata_length, c.metadata_length);
  EXPECT_EQ(info_.metadata_text, c.metadata_text);
  EXPECT_EQ(info_.entry_name, c.entry_name);
  EXPECT_EQ(info_.size, c.size);
}

INSTANTIATE_TEST_SUITE_P(
    Table, ArchiveFront,
    ::testing::Values(TFrontCase{"LongestTextReadsBackWhole",
                                 Front(0x7FFF, kLongestText + "stream bytes"), 32767,
                                 kLongestText + " ", kLongestName, 7},
                      TFrontCase{"ZeroLengthGivesEmptyFields",
                                 Front(0, "NAME=x,SIZE=$000000000007"), 0, " ", "", 0},
                      TFrontCase{"FileEndingInsideTheTextReadsWhatIsThere", Front(40, kCutText), 40,
                                 kCutText + std::string(41 - kCutText.size(), ' '),
                                 "cut" + std::string(41 - kCutText.size(), ' '), 3},
                      TFrontCase{"ShortFileReadsAsZeroLength", "ZORVENT", 0, " ", "", 0},
                      TFrontCase{"TopBitSetGivesANegativeLengthAndNoText", Front(0x8001, "NAME=x"),
                                 -32767, "", "", 0}),
    [](const auto& info) { return std::string(info.param.title); });

TEST_F(ArchiveFrontTest, MissingArchiveFailsToOpen) {
  EXPECT_EQ(FailureOf([&] { ReadArchiveFront(Path("none.apl"), info_); }).first,
            KindOf(TFailureKind::Open));
}

}  // namespace
