// Whole round trips through the plugin: pack or mem-pack, list, test, extract; with file
// names outside ASCII in the system's ANSI code page.
#include <cstdlib>

#include "host_support.h"

namespace host {
namespace {

// Sends generated data through file packing and in-memory packing, then compares what reading
// rounds return with the input. The parameterized test also ties the progress reports, block
// count, CRC and header sizes to that data, while the large test compares only bytes and result
// codes. The code page tests pin down which ANSI page is running, and the names built for that
// page are then used for folders, sources, archives and stored entries. Each test packs first,
// since the later steps read the archive it wrote.
struct TContent {
  const char* label;
  friend void PrintTo(const TContent& value, std::ostream* out) { *out << value.label; }
  std::size_t size;
  TData kind;
};

class RoundTrip : public HostTest, public ::testing::WithParamInterface<TContent> {};
class RoundTripLarge : public HostTest {};

TEST_P(RoundTrip, PackListTestExtractAndMemPackGiveTheSameBytes) {
  const std::string data = MakeData(GetParam().size, GetParam().kind, 99);
  const fs::path archive = PackedArchive(data, "entry.bin", "entry.apl");

  int packed = 0;
  // The sizes must add up to the input, so each report carries the bytes of its own step and not a
  // running total. This is checked before the reading rounds, because extraction reports progress
  // too.
  for (const TProgressCall& call : Progress().calls) packed += call.size;
  EXPECT_EQ(packed, static_cast<int>(data.size()));
  // Rounds up to whole blocks: kBlockSize + 1 bytes give 2, kBlockSize gives 1. Empty input would
  // come out as 0, but it is still packed as one block with one progress report.
  const std::size_t blocks = data.empty() ? 1 : (data.size() + kBlockSize - 1) / kBlockSize;
  EXPECT_EQ(Progress().calls.size(), blocks);

  const TArchiveParts parts = SplitArchive(ReadFile(archive));
  EXPECT_EQ(BlockLengths(parts.stream).size(), blocks);
  EXPECT_EQ(MetadataValue(parts.text, "CRC"), Number(Crc32(data)));

  tHeaderData header{};
  EXPECT_EQ(ReadRound(archive, PK_TEST, std::nullopt, "", &header), 0);
  EXPECT_STREQ(header.FileName, "entry.bin");
  EXPECT_EQ(header.UnpSize, static_cast<int>(data.size()));
  // PackSize covers the packed stream alone, without the metadata text stored beside it.
  EXPECT_EQ(header.PackSize, static_cast<int>(parts.stream.size()));

  fs::create_directories(At("out"));
  // Here the destination arrives as a folder plus a name; the in-memory round below passes no
  // folder and puts the full path in the name.
  EXPECT_EQ(ReadRound(archive, PK_EXTRACT, ToAnsi(At("out")), "entry.bin"), 0);
  EXPECT_EQ(ReadFile(At("out") / "entry.bin"), data);

  const TMemJob job = RunMemPack("entry.bin.apl", data, 50000, 30000);
  ASSERT_EQ(job.end, MEMPACK_DONE);
  WriteFile(At("mem.apl"), job.archive);
  EXPECT_EQ(ReadRound(At("mem.apl"), PK_EXTRACT, std::nullopt, ToAnsi(At("mem.out")), &header), 0);
  // With no source file to name it, the entry is named after the target: "entry.bin.apl" loses
  // ".apl", then ".bin" gives way to ".tar".
  EXPECT_STREQ(header.FileName, "entry.tar");
  EXPECT_EQ(ReadFile(At("mem.out")), data);
}

// The sizes sit on both sides of a block boundary, where an off-by-one in the block count would
// show. The labels become test name suffixes, so they must be unique and free of spaces and
// punctuation.
INSTANTIATE_TEST_SUITE_P(
    Contents, RoundTrip,
    ::testing::Values(TContent{"Empty", 0, TData::Text}, TContent{"OneByte", 1, TData::Random},
                      TContent{"OneBlockLessOne", kBlockSize - 1, TData::Text},
                      TContent{"OneBlock", kBlockSize, TData::Random},
                      TContent{"OneBlockAndOne", kBlockSize + 1, TData::Text},
                      TContent{"ThreeBlocksOfZeros", 3 * kBlockSize, TData::Zeros},
                      TContent{"TwoMiBIncompressible", 2 << 20, TData::Random}),
    [](const auto& info) { return std::string(info.param.label); });

// The big round trip runs only as its own ctest entry (host_tests_large, label "large").
TEST_F(RoundTripLarge, DISABLED_TenMiBIncompressible) {
  // 10 << 20 is 10,485,760 bytes. GoogleTest passes over DISABLED_ tests unless told to run them
  // too.
  const std::string data = MakeData(10 << 20, TData::Random, 5);
  const fs::path archive = PackedArchive(data, "big.bin", "big.apl");
  EXPECT_EQ(TestArchive(archive), 0);
  EXPECT_EQ(ExtractTo(archive, At("big.out")), 0);
  EXPECT_EQ(ReadFile(At("big.out")), data);
  const TMemJob job = RunMemPack("big.bin.apl", data, 1 << 20, 1 << 20);
  ASSERT_EQ(job.end, MEMPACK_DONE);
  WriteFile(At("mem.apl"), job.archive);
  EXPECT_EQ(ExtractTo(At("mem.apl"), At("mem.out")), 0);
  EXPECT_EQ(ReadFile(At("mem.out")), data);
}

// Under LC_ALL=ru_RU.UTF-8 wine gives the ANSI code page 1251; the default is 1252.
TEST(CodePage, IsTheOneTheLocaleAsksFor) {
  if (!kWindows) GTEST_SKIP() << "on Linux the ANSI code page is UTF-8";
  const char* locale = std::getenv("LC_ALL");
  // rfind from position 0 is a prefix test, so "ru_RU.UTF-8" matches. The null check comes first
  // because an unset LC_ALL can't be made into a string.
  const bool russian = locale != nullptr && std::string(locale).rfind("ru_RU", 0) == 0;
  EXPECT_EQ(AnsiCodePage(), russian ? 1251u : 1252u);
}

// A name in the running code page: Cyrillic under 1251, accented Latin under 1252, both in
// UTF-8 on Linux.
std::u16string LocalName(const char16_t* extension) {
  std::u16string name;
  if (AnsiCodePage() == 1251)
    name = u"Отчёт за май";
  else if (AnsiCodePage() == 1252)
    name = u"Café Müller, Übersicht";
  else
    name = u"Отчёт Café";
  return name + extension;
}

class NonAscii : public HostTest {
 protected:
  void SetUp() override {
    HostTest::SetUp();
    // A skip here leaves SetUp at once and the test body doesn't run, so folder_ is not used while
    // empty.
    if (!RepresentableInAnsi(LocalName(u".txt"))) GTEST_SKIP() << "no such name in this code page";
    folder_ = At(fs::path(LocalName(u"")));
    fs::create_directories(folder_);
  }
  fs::path folder_;
};

TEST_F(NonAscii, NamesArePackedListedAndExtractedInTheAnsiCodePage) {
  const fs::path source = folder_ / fs::path(LocalName(u".txt"));
  const std::string data = MakeData(70000, TData::Text);
  WriteFile(source, data);
  const fs::path archive = folder_ / fs::path(LocalName(u".apl"));
  ASSERT_EQ(PackFile(archive, source), 0);
  // NAME holds the file name without its folder, as ANSI bytes.
  EXPECT_EQ(MetadataValue(SplitArchive(ReadFile(archive)).text, "NAME"),
            ToAnsi(fs::path(LocalName(u".txt"))));

  TText name(ToAnsi(archive));
  EXPECT_EQ(Api().CanYouHandleThisFile(name.get()), -1);
  tHeaderData header{};
  const fs::path out = folder_ / "out";
  fs::create_directories(out);
  ASSERT_EQ(
      ReadRound(archive, PK_EXTRACT, ToAnsi(out), ToAnsi(fs::path(LocalName(u".txt"))), &header),
      0);
  EXPECT_EQ(std::string(header.FileName), ToAnsi(fs::path(LocalName(u".txt"))));
  EXPECT_EQ(ReadFile(out / fs::path(LocalName(u".txt"))), data);
  EXPECT_EQ(TestArchive(archive), 0);
}

TEST_F(NonAscii, MemPackNamesTheEntryAfterANonAsciiTarget) {
  // The target's folder is dropped and ".tgz.apl" becomes ".tar", with the characters outside
  // ASCII unchanged.
  const TMemJob job = RunMemPack(ToAnsi(folder_ / fs::path(LocalName(u".tgz.apl"))), "data");
  ASSERT_EQ(job.end, MEMPACK_DONE);
  WriteFile(At("job.apl"), job.archive);
  tHeaderData header{};
  EXPECT_EQ(ReadRound(At("job.apl"), PK_TEST, std::nullopt, "", &header), 0);
  EXPECT_EQ(std::string(header.FileName), ToAnsi(fs::path(LocalName(u".tar"))));
}

}  // namespace
}  // namespace host
