// Extraction over an existing file and packing over an existing archive: the new file is
// written beside the target and takes its place only when it is complete and checked. On
// any failure the old file stays byte for byte, read-only bit included, and nothing new is
// left; a symbolic link at the target is replaced as a link, and what it points to is
// never written or made writable.
#include "host_support.h"

namespace host {
namespace {

class Replacement : public HostTest {
 protected:
  void SetUp() override {
    HostTest::SetUp();
    data_ = MakeData(2 * kBlockSize + 17, TData::Random);  // three blocks
    archive_ = PackedArchive(data_, "entry.txt", "packed.apl");
    WriteFile(At("new.txt"), "a new file to pack");
    // The same archive with a byte flipped inside its first block's packed data.
    TArchiveParts parts = SplitArchive(ReadFile(archive_));
    parts.stream[4 + static_cast<std::size_t>(BlockLengths(parts.stream).at(0)) / 2] ^= 0x10;
    WriteFile(At("damaged.apl"), JoinArchive(parts.text, parts.stream));
    Progress().calls.clear();
  }
  std::string data_;
  fs::path archive_;
};

struct TFailedReplacement {
  const char* label;
  friend void PrintTo(const TFailedReplacement& value, std::ostream* out) { *out << value.label; }
  bool read_only;  // the old file is read-only
  bool packing;    // else extracting
};

class FailedReplacement : public Replacement,
                          public ::testing::WithParamInterface<TFailedReplacement> {};

TEST_P(FailedReplacement, KeepsTheOldFileByteForByte) {
  const fs::path target = At("old.file");
  const std::string old = "the user's old file, which a failure must not take away";
  WriteFile(target, old);
  if (GetParam().read_only) MakeReadOnly(target);
  const std::vector<std::string> before = ListTree(Dir());
  if (GetParam().packing) {
    // Packing fails once the archive is being written: the copy has no compression library.
    auto copy = LoadPluginCopy(Host().root / "alone", nullptr);
    ASSERT_EQ(copy->Problem(), "");
    TUsePlugin use(copy->Api());
    EXPECT_EQ(PackFile(target, At("new.txt")), E_NOT_SUPPORTED);
  } else {
    EXPECT_EQ(ExtractTo(At("damaged.apl"), target), E_BAD_DATA);
  }
  EXPECT_EQ(ReadFile(target), old);
  EXPECT_EQ(IsReadOnly(target), GetParam().read_only);
  EXPECT_EQ(ListTree(Dir()), before);
  RemoveTree(Host().root / "alone");
}

INSTANTIATE_TEST_SUITE_P(Cases, FailedReplacement,
                         ::testing::Values(TFailedReplacement{"Extracting", false, false},
                                           TFailedReplacement{"ExtractingOverReadOnly", true,
                                                              false},
                                           TFailedReplacement{"Packing", false, true},
                                           TFailedReplacement{"PackingOverReadOnly", true, true}),
                         [](const auto& info) { return std::string(info.param.label); });

TEST_F(Replacement, ASuccessReplacesTheOldFileAndLeavesNothingElse) {
  WriteFile(At("old.file"), "old");
  MakeReadOnly(At("old.file"));
  WriteFile(At("old.apl"), "an old archive");
  MakeReadOnly(At("old.apl"));
  EXPECT_EQ(ExtractTo(archive_, At("old.file")), 0);
  EXPECT_EQ(ReadFile(At("old.file")), data_);
  EXPECT_FALSE(IsReadOnly(At("old.file")));
  EXPECT_EQ(PackFile(At("old.apl"), At("new.txt")), 0);
  EXPECT_FALSE(IsReadOnly(At("old.apl")));
  EXPECT_EQ(ExtractTo(At("old.apl"), At("check.txt")), 0);
  EXPECT_EQ(ReadFile(At("check.txt")), "a new file to pack");
  EXPECT_EQ(ListTree(Dir()),
            (std::vector<std::string>{"check.txt", "damaged.apl", "entry.txt", "new.txt", "old.apl",
                                      "old.file", "packed.apl"}));
}

// The file beside a target repeats only the start of its name, so a name near the file
// system's limit still gets one.
TEST_F(Replacement, ANameNearTheLimitStillGetsItsFileBeside) {
  if (kWindows) GTEST_SKIP() << "a whole path is held to 260 characters there";
  const std::string name(240, 'n');
  EXPECT_EQ(PackFile(At(name + ".apl"), At("new.txt")), 0);
  EXPECT_EQ(TestArchive(At(name + ".apl")), 0);
  EXPECT_EQ(ExtractTo(At(name + ".apl"), At(name + ".out")), 0);
  EXPECT_EQ(ReadFile(At(name + ".out")), "a new file to pack");
}

#ifndef _WIN32
// What a link at the target points to: a read-only file of someone's in another folder.
class LinkedReplacement : public Replacement {
 protected:
  void SetUp() override {
    Replacement::SetUp();
    pointed_ = At("elsewhere") / "pointed.txt";
    fs::create_directories(At("elsewhere"));
    WriteFile(pointed_, kPointed);
    MakeReadOnly(pointed_);
  }
  void ExpectPointedUntouched() {
    EXPECT_EQ(ReadFile(pointed_), kPointed);
    EXPECT_TRUE(IsReadOnly(pointed_)) << "what the link points to was made writable";
  }
  static constexpr char kPointed[] = "what the link points to";
  fs::path pointed_;
};

TEST_F(LinkedReplacement, ALinkIsReplacedAsALinkOnSuccess) {
  for (const fs::path& link : {At("extracted.lnk"), At("archive.lnk")})
    fs::create_symlink(pointed_, link);
  EXPECT_EQ(ExtractTo(archive_, At("extracted.lnk")), 0);
  EXPECT_EQ(PackFile(At("archive.lnk"), At("new.txt")), 0);
  for (const fs::path& link : {At("extracted.lnk"), At("archive.lnk")}) {
    EXPECT_FALSE(fs::is_symlink(fs::symlink_status(link))) << link;
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(link))) << link;
  }
  EXPECT_EQ(ReadFile(At("extracted.lnk")), data_);
  EXPECT_EQ(TestArchive(At("archive.lnk")), 0);
  ExpectPointedUntouched();
}

TEST_F(LinkedReplacement, ALinkStaysWhenTheReplacementFails) {
  fs::create_symlink(pointed_, At("extracted.lnk"));
  EXPECT_EQ(ExtractTo(At("damaged.apl"), At("extracted.lnk")), E_BAD_DATA);
  EXPECT_EQ(fs::read_symlink(At("extracted.lnk")), pointed_);
  ExpectPointedUntouched();
}
#endif

}  // namespace
}  // namespace host
