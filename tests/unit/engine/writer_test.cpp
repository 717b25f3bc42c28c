// The archive writer: the finished layout, replaced leftovers, and the cases it refuses
// before it touches anything on disk.
#include <filesystem>

#include "engine_fixture.h"
#include "metadata.h"
#include "state.h"
#include "writer.h"

namespace fs = std::filesystem;

namespace {

class WriterTest : public EngineTest {
 protected:
  void ExpectSourceIntact(const TBytes& bytes) { EXPECT_EQ(ReadBytes(Path("source.bin")), bytes); }
  void ExpectNoArchive() {
    EXPECT_FALSE(platform::FileExists(Path("a.apl")));
    EXPECT_FALSE(platform::FileExists(Path("a.apl.tmp")));
  }
};

TEST_F(WriterTest, DigitsArchiveLayout) {
  WriteBytes(Path("digits.txt"), TextBytes("123456789"));
  CreateArchive(Path("digits.txt"), Path("digits.apl"), u"");
  const TBytes archive = ReadBytes(Path("digits.apl"));
  ASSERT_GT(archive.size(), kSignatureBlockSize);
  EXPECT_EQ(TBytes(archive.begin(), archive.begin() + kTextLengthOffset),
            TextBytes(std::string("ZORVENT") + '\0'));
  const auto length = static_cast<std::size_t>(ReadTextLength(archive.data()));
  ASSERT_EQ(length, ArchiveInfo.recdata.size());
  const auto text = archive.begin() + kSignatureBlockSize;
  EXPECT_EQ(TBytes(text, text + static_cast<std::ptrdiff_t>(length)), TextBytes(ArchiveInfo.recdata));
  EXPECT_EQ(ArchiveInfo.csize,
            static_cast<std::int32_t>(archive.size() - kSignatureBlockSize - length));
  EXPECT_FALSE(platform::FileExists(Path("digits.apl.tmp")));

  ReadArchiveFront(Path("digits.apl"));
  EXPECT_EQ(ArchiveInfo.headerlen, static_cast<std::int32_t>(length));
  EXPECT_EQ(ArchiveInfo.crc32, 0xCBF43926u);
  EXPECT_EQ(ArchiveInfo.size, 9);
  EXPECT_EQ(ArchiveInfo.inarcfn, "digits.txt");
  EXPECT_EQ(ArchiveInfo.origname, platform::Utf16ToAnsi(Path("digits.txt")));
  EXPECT_EQ(ArchiveInfo.date, platform::FileAgeDos(Path("digits.txt")).value_or(-1));
  EXPECT_EQ(ArchiveInfo.csize, static_cast<std::int32_t>(archive.size() - 10 - length));
  EXPECT_EQ(ArchiveInfo.url, FixedUrl());
}

TEST_F(WriterTest, NameOverrideNamesTheEntry) {
  UseFakeLibrary();
  WriteBytes(Path("source.bin"), TextBytes("data"));
  CreateArchive(Path("source.bin"), Path("a.apl"), u"stream name.tar");
  ReadArchiveFront(Path("a.apl"));
  EXPECT_EQ(ArchiveInfo.inarcfn, "stream name.tar");
  EXPECT_EQ(ArchiveInfo.origname, "stream name.tar");
}

TEST_F(WriterTest, ReadOnlyArchiveAndLeftoverAreReplaced) {
  UseFakeLibrary();
  WriteBytes(Path("source.bin"), TextBytes("data"));
  for (const char* name : {"a.apl", "a.apl.tmp"}) {
    WriteBytes(Path(name), IncompressibleBytes(5000, 1));
    fs::permissions(fs::path(Path(name)), fs::perms::owner_write | fs::perms::group_write |
                                              fs::perms::others_write,
                    fs::perm_options::remove);
    ASSERT_TRUE(platform::IsReadOnly(Path(name)));
  }
  CreateArchive(Path("source.bin"), Path("a.apl"), u"");
  EXPECT_FALSE(platform::IsReadOnly(Path("a.apl")));
  EXPECT_FALSE(platform::FileExists(Path("a.apl.tmp")));
  ReadArchiveFront(Path("a.apl"));
  EXPECT_EQ(ArchiveInfo.size, 4);
}

struct TRefusalCase {
  const char* title;
  const char* archive;  // relative to the scratch folder
};

class WriterRefusal : public WriterTest, public ::testing::WithParamInterface<TRefusalCase> {};

TEST_P(WriterRefusal, NeverReplacesTheSource) {
  UseFakeLibrary();
  fs::create_directory(fs::path(Path("sub")));
  const TBytes bytes = TextBytes("precious");
  WriteBytes(Path("source.bin"), bytes);
  const std::u16string archive = Path(GetParam().archive);
  const auto [kind, message] = FailureOf([&] { CreateArchive(Path("source.bin"), archive, u""); });
  EXPECT_EQ(kind, KindOf(TFailureKind::Create)) << message;
  ExpectSourceIntact(bytes);
}

#ifdef _WIN32
#define ZORVENT_SEP "\\"
#else
#define ZORVENT_SEP "/"
#endif

INSTANTIATE_TEST_SUITE_P(
    Table, WriterRefusal,
    ::testing::Values(TRefusalCase{"SamePath", "source.bin"},
                      TRefusalCase{"OtherSpelling", "sub" ZORVENT_SEP ".." ZORVENT_SEP "source.bin"}
#ifdef _WIN32
                      ,
                      TRefusalCase{"OtherCase", "SOURCE.BIN"}
#endif
                      ),
    [](const auto& info) { return std::string(info.param.title); });

TEST_F(WriterTest, TemporaryCompanionNamedAsTheSourceIsRefused) {
  UseFakeLibrary();
  const TBytes bytes = TextBytes("precious");
  WriteBytes(Path("a.apl.tmp"), bytes);
  EXPECT_EQ(FailureOf([&] { CreateArchive(Path("a.apl.tmp"), Path("a.apl"), u""); }).first,
            KindOf(TFailureKind::Create));
  EXPECT_EQ(ReadBytes(Path("a.apl.tmp")), bytes);
  EXPECT_FALSE(platform::FileExists(Path("a.apl")));
}

#ifndef _WIN32
TEST_F(WriterTest, LinkToTheSourceIsRefused) {
  UseFakeLibrary();
  const TBytes bytes = TextBytes("precious");
  WriteBytes(Path("source.bin"), bytes);
  fs::create_symlink(fs::path(Path("source.bin")), fs::path(Path("a.apl")));
  EXPECT_EQ(FailureOf([&] { CreateArchive(Path("source.bin"), Path("a.apl"), u""); }).first,
            KindOf(TFailureKind::Create));
  ExpectSourceIntact(bytes);
}
#endif

TEST_F(WriterTest, SourceOf2GiBIsRefused) {
  UseFakeLibrary();
  {
    platform::File big(Path("source.bin"), platform::Access::ReadWrite, platform::Share::None,
                       platform::Disposition::CreateAlways);
    big.SetSize(std::int64_t{1} << 31);
  }
  const auto [kind, message] =
      FailureOf([&] { CreateArchive(Path("source.bin"), Path("a.apl"), u""); });
  EXPECT_EQ(kind, KindOf(TFailureKind::Unsupported)) << message;
  ExpectNoArchive();
  EXPECT_TRUE(Reports().empty());
}

TEST_F(WriterTest, LongestMetadataIsWrittenAndOneMoreIsRefused) {
  UseFakeLibrary();
  WriteBytes(Path("source.bin"), TextBytes("data"));
  CreateArchive(Path("source.bin"), Path("a.apl"), u"x");
  // Each character of the override appears twice, in "ORIG" and in "NAME".
  const std::size_t base = ArchiveInfo.recdata.size();
  const std::size_t fits = 1 + (kMaxMetadataLength - base) / 2;
  CreateArchive(Path("source.bin"), Path("a.apl"), std::u16string(fits, u'x'));
  ReadArchiveFront(Path("a.apl"));
  EXPECT_GE(ArchiveInfo.headerlen, kMaxMetadataLength - 1);
  EXPECT_EQ(ArchiveInfo.inarcfn, std::string(fits, 'x'));

  platform::DeleteFile(Path("a.apl"));
  const auto [kind, message] = FailureOf(
      [&] { CreateArchive(Path("source.bin"), Path("a.apl"), std::u16string(fits + 1, u'x')); });
  EXPECT_EQ(kind, KindOf(TFailureKind::Unsupported)) << message;
  ExpectNoArchive();
}

TEST_F(WriterTest, FailedPackingRemovesArchiveAndTemporaryFile) {
  UseFakeLibrary().mode = TFakeMode::PackFails;
  const TBytes bytes = IncompressibleBytes(3000, 5);
  WriteBytes(Path("source.bin"), bytes);
  EXPECT_EQ(FailureOf([&] { CreateArchive(Path("source.bin"), Path("a.apl"), u""); }).second,
            "Compression error");
  ExpectNoArchive();
  ExpectSourceIntact(bytes);
}

long long ShortArchiveWrites(platform::IoKind kind, const std::u16string& path, std::size_t asked,
                             void*) {
  const bool archive = path.size() >= 4 && path.substr(path.size() - 4) == u".apl";
  return kind == platform::IoKind::Write && archive && asked > 1 ? static_cast<long long>(asked - 1)
                                                                 : static_cast<long long>(asked);
}

TEST_F(WriterTest, ShortWriteToTheArchiveFails) {
  UseFakeLibrary();
  WriteBytes(Path("source.bin"), IncompressibleBytes(3000, 5));
  platform::SetIoFaultHook(&ShortArchiveWrites, nullptr);
  EXPECT_EQ(FailureOf([&] { CreateArchive(Path("source.bin"), Path("a.apl"), u""); }).first,
            KindOf(TFailureKind::Write));
  platform::SetIoFaultHook(nullptr, nullptr);
  ExpectNoArchive();
}

TEST_F(WriterTest, MissingSourceFailsToOpen) {
  UseFakeLibrary();
  EXPECT_EQ(FailureOf([&] { CreateArchive(Path("source.bin"), Path("a.apl"), u""); }).first,
            KindOf(TFailureKind::Open));
  ExpectNoArchive();
}

TEST_F(WriterTest, FileSizeOfAnOpenFile) {
  WriteBytes(Path("source.bin"), IncompressibleBytes(12345, 5));
  platform::File holder(Path("source.bin"), platform::Access::ReadWrite,
                        platform::Share::ReadWrite, platform::Disposition::OpenExisting);
  EXPECT_EQ(FileSizeOf(Path("source.bin")), 12345);
}

}  // namespace
