// The archive writer: the finished layout, replaced leftovers, and the cases it refuses
// before it touches anything on disk.
#include "writer.h"

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "archive_info.h"
#include "engine_fixture.h"
#include "metadata.h"
#include "paths.h"

namespace fs = std::filesystem;

namespace {

// Runs CreateArchive on files in a scratch folder and checks both the archive and what else is
// left in that folder. Successful runs are read back with ReadArchiveFront into info_. Refused or
// failed runs go through FailureOf, which yields the failure's kind and message, and then the
// tests check that no archive remains or that the source is unchanged. FilesNamed matches by
// prefix, so asking for "a.apl" also finds files whose names merely start that way.
class WriterTest : public EngineTest {
 protected:
  void ExpectSourceIntact(const TBytes& bytes) { EXPECT_EQ(ReadBytes(Path("source.bin")), bytes); }
  // Neither the archive nor a file the writer made on its way is there.
  void ExpectNoArchive() { EXPECT_EQ(FilesNamed("a.apl"), std::vector<std::string>{}); }
  // The scratch folder's files whose names begin with `start`.
  std::vector<std::string> FilesNamed(const std::string& start) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(fs::path(scratch_))) {
      const std::string name = entry.path().filename().string();
      // rfind with position 0 can match only at the start, which makes this a prefix test.
      if (name.rfind(start, 0) == 0) names.push_back(name);
    }
    // Directory iteration has no fixed order, so the names are sorted to compare with a literal
    // list.
    std::sort(names.begin(), names.end());
    return names;
  }
};

TEST_F(WriterTest, DigitsArchiveLayout) {
  WriteBytes(Path("digits.txt"), TextBytes("123456789"));
  CreateArchive(Path("digits.txt"), Path("digits.apl"), u"", Job());
  const TBytes archive = ReadBytes(Path("digits.apl"));
  // Stops the test here if the archive is too short, since the iterators below would run past its
  // end.
  ASSERT_GT(archive.size(), kSignatureBlockSize);
  // The NUL is appended as a character because a string literal converted to std::string ends
  // before its terminator.
  EXPECT_EQ(TBytes(archive.begin(), archive.begin() + kTextLengthOffset),
            TextBytes(std::string("ZORVENT") + '\0'));
  const auto length = static_cast<std::size_t>(ReadTextLength(archive.data()));
  // The prefix also covers files made on the way, so this shows that none stayed behind.
  EXPECT_EQ(FilesNamed("digits"), (std::vector<std::string>{"digits.apl", "digits.txt"}));

  ReadArchiveFront(Path("digits.apl"), info_);
  EXPECT_EQ(info_.metadata_length, static_cast<std::int32_t>(length));
  // The text in front is the final build: its CSIZE is the stream behind it.
  TArchiveInfo rebuilt = info_;
  // Rebuilds the text from the values just read. It can equal the stored text only if those
  // values, packed size included, are the ones the archive was finally written with.
  BuildMetadata(rebuilt, u"");
  const auto text = archive.begin() + kSignatureBlockSize;
  EXPECT_EQ(TBytes(text, text + static_cast<std::ptrdiff_t>(length)),
            TextBytes(rebuilt.metadata_text));
  // 0xCBF43926 is the well-known CRC-32 check value for the nine digits "123456789".
  EXPECT_EQ(info_.crc32, 0xCBF43926u);
  EXPECT_EQ(info_.size, 9);
  EXPECT_EQ(info_.entry_name, "digits.txt");
  EXPECT_EQ(info_.original_path, platform::Utf16ToAnsi(Path("digits.txt")));
  EXPECT_EQ(info_.date, platform::FileAgeDos(Path("digits.txt")).value_or(-1));
  // What remains after the signature block and the text must be exactly the packed stream.
  EXPECT_EQ(info_.packed_size,
            static_cast<std::int32_t>(archive.size() - kSignatureBlockSize - length));
  EXPECT_EQ(info_.url, FixedUrl());
}

TEST_F(WriterTest, NameOverrideNamesTheEntry) {
  UseFakeLibrary();
  WriteBytes(Path("source.bin"), TextBytes("data"));
  CreateArchive(Path("source.bin"), Path("a.apl"), u"stream name.tar", Job());
  ReadArchiveFront(Path("a.apl"), info_);
  EXPECT_EQ(info_.entry_name, "stream name.tar");
  EXPECT_EQ(info_.original_path, "stream name.tar");
}

// Both files start out read-only with the same contents. The one at the archive's path must be
// replaced, while its neighbour must survive even though its name looks like a temporary file of
// this archive.
TEST_F(WriterTest, ReadOnlyArchiveIsReplacedAndAFileOfAnotherBesideItKept) {
  UseFakeLibrary();
  WriteBytes(Path("source.bin"), TextBytes("data"));
  for (const char* name : {"a.apl", "a.apl.tmp"}) {
    WriteBytes(Path(name), IncompressibleBytes(5000, 1));
    fs::permissions(fs::path(Path(name)),
                    fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                    fs::perm_options::remove);
    // Makes sure the premise holds: if the files stayed writable, the test would prove nothing
    // about read-only ones.
    ASSERT_TRUE(platform::IsReadOnly(Path(name)));
  }
  CreateArchive(Path("source.bin"), Path("a.apl"), u"", Job());
  EXPECT_FALSE(platform::IsReadOnly(Path("a.apl")));
  EXPECT_EQ(ReadBytes(Path("a.apl.tmp")), IncompressibleBytes(5000, 1));
  EXPECT_EQ(FilesNamed("a.apl"), (std::vector<std::string>{"a.apl", "a.apl.tmp"}));
  ReadArchiveFront(Path("a.apl"), info_);
  EXPECT_EQ(info_.size, 4);
}

struct TRefusalCase {
  const char* title;
  const char* archive;  // relative to the scratch folder
};

class WriterRefusal : public WriterTest, public ::testing::WithParamInterface<TRefusalCase> {};

TEST_P(WriterRefusal, NeverReplacesTheSource) {
  UseFakeLibrary();
  // The folder must exist for the path through "sub" and ".." to resolve to the source.
  fs::create_directory(fs::path(Path("sub")));
  const TBytes bytes = TextBytes("precious");
  WriteBytes(Path("source.bin"), bytes);
  const std::u16string archive = Path(GetParam().archive);
  const auto [kind, message] =
      FailureOf([&] { CreateArchive(Path("source.bin"), archive, u"", Job()); });
  EXPECT_EQ(kind, KindOf(TFailureKind::Create)) << message;
  ExpectSourceIntact(bytes);
}

#ifdef _WIN32
// A macro rather than a constant, so that it joins the neighbouring string literals at compile
// time, giving "sub/../source.bin" here with the other separator.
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

// The source has the archive's name plus ".tmp", so a writer that used that fixed name for its own
// work would overwrite its input.
TEST_F(WriterTest, ASourceNamedLikeATemporaryFileIsPackedAndKept) {
  UseFakeLibrary();
  const TBytes bytes = TextBytes("precious");
  WriteBytes(Path("a.apl.tmp"), bytes);
  CreateArchive(Path("a.apl.tmp"), Path("a.apl"), u"", Job());
  EXPECT_EQ(ReadBytes(Path("a.apl.tmp")), bytes);
  ReadArchiveFront(Path("a.apl"), info_);
  EXPECT_EQ(info_.size, static_cast<std::int32_t>(bytes.size()));
}

#ifndef _WIN32
TEST_F(WriterTest, LinkToTheSourceIsRefused) {
  UseFakeLibrary();
  const TBytes bytes = TextBytes("precious");
  WriteBytes(Path("source.bin"), bytes);
  // Writing through this link would land in the source, although the two paths differ as text and
  // in the folder.
  fs::create_symlink(fs::path(Path("source.bin")), fs::path(Path("a.apl")));
  EXPECT_EQ(FailureOf([&] { CreateArchive(Path("source.bin"), Path("a.apl"), u"", Job()); }).first,
            KindOf(TFailureKind::Create));
  ExpectSourceIntact(bytes);
}
#endif

TEST_F(WriterTest, SourceOf2GiBIsRefused) {
  UseFakeLibrary();
  {
    // The inner block closes the file before packing starts; it is opened with no sharing, which
    // could otherwise make the open fail instead of the size check.
    platform::File big(Path("source.bin"), platform::Access::ReadWrite, platform::Share::None,
                       platform::Disposition::CreateAlways);
    // 2147483648 bytes, one more than a signed 32-bit size can hold. The shift is done in 64 bits
    // because the result doesn't fit a 32-bit int.
    big.SetSize(std::int64_t{1} << 31);
  }
  const auto [kind, message] =
      FailureOf([&] { CreateArchive(Path("source.bin"), Path("a.apl"), u"", Job()); });
  EXPECT_EQ(kind, KindOf(TFailureKind::Unsupported)) << message;
  ExpectNoArchive();
  // No progress was reported, so the refusal came before any packing.
  EXPECT_TRUE(Reports().empty());
}

TEST_F(WriterTest, LongestMetadataIsWrittenAndOneMoreIsRefused) {
  UseFakeLibrary();
  WriteBytes(Path("source.bin"), TextBytes("data"));
  CreateArchive(Path("source.bin"), Path("a.apl"), u"x", Job());
  ReadArchiveFront(Path("a.apl"), info_);
  // Each character of the override appears twice, in "ORIG" and in "NAME".
  const std::size_t base = static_cast<std::size_t>(info_.metadata_length);
  // The base length already includes one character, and each further one adds two bytes. With 101
  // bytes to spare, fits is 51: 50 more characters add 100 bytes and end one below the limit, and
  // the next one would pass it.
  const std::size_t fits = 1 + (kMaxMetadataLength - base) / 2;
  CreateArchive(Path("source.bin"), Path("a.apl"), std::u16string(fits, u'x'), Job());
  ReadArchiveFront(Path("a.apl"), info_);
  // An odd remainder leaves one byte unused, so the length is either the limit or one less.
  EXPECT_GE(info_.metadata_length, kMaxMetadataLength - 1);
  EXPECT_EQ(info_.entry_name, std::string(fits, 'x'));

  // Without this, ExpectNoArchive would find the archive from the successful run above.
  platform::DeleteFile(Path("a.apl"));
  const auto [kind, message] = FailureOf([&] {
    CreateArchive(Path("source.bin"), Path("a.apl"), std::u16string(fits + 1, u'x'), Job());
  });
  EXPECT_EQ(kind, KindOf(TFailureKind::Unsupported)) << message;
  ExpectNoArchive();
}

TEST_F(WriterTest, FailedPackingRemovesArchiveAndTemporaryFile) {
  UseFakeLibrary().mode = TFakeMode::PackFails;
  const TBytes bytes = IncompressibleBytes(3000, 5);
  WriteBytes(Path("source.bin"), bytes);
  EXPECT_EQ(FailureOf([&] { CreateArchive(Path("source.bin"), Path("a.apl"), u"", Job()); }).second,
            "Compression error");
  ExpectNoArchive();
  ExpectSourceIntact(bytes);
}

// The archive is written as a new file beside a.apl: "a.apl." and a number.
long long ShortArchiveWrites(platform::IoKind kind, const std::u16string& path, std::size_t asked,
                             void*) {
  const std::u16string name = ExtractFileName(path);
  // Picks the new archive by its name and leaves out names containing ".tmp.", so writes to such
  // files go through in full.
  const bool archive = name.rfind(u"a.apl.", 0) == 0 && name.find(u".tmp.") == std::u16string::npos;
  // Reports one byte less than asked, so a write of 3000 bytes counts as 2999. Reads, other files
  // and writes of at most one byte pass unchanged.
  return kind == platform::IoKind::Write && archive && asked > 1 ? static_cast<long long>(asked - 1)
                                                                 : static_cast<long long>(asked);
}

TEST_F(WriterTest, ShortWriteToTheArchiveFails) {
  UseFakeLibrary();
  WriteBytes(Path("source.bin"), IncompressibleBytes(3000, 5));
  platform::SetIoFaultHook(&ShortArchiveWrites, nullptr);
  // EXPECT rather than ASSERT lets the test go on after a mismatch, so the hook is still removed
  // below and doesn't reach later tests.
  EXPECT_EQ(FailureOf([&] { CreateArchive(Path("source.bin"), Path("a.apl"), u"", Job()); }).first,
            KindOf(TFailureKind::Write));
  platform::SetIoFaultHook(nullptr, nullptr);
  ExpectNoArchive();
}

// The source is never created here; the failure must be one of opening, and no empty archive may
// be left for it.
TEST_F(WriterTest, MissingSourceFailsToOpen) {
  UseFakeLibrary();
  EXPECT_EQ(FailureOf([&] { CreateArchive(Path("source.bin"), Path("a.apl"), u"", Job()); }).first,
            KindOf(TFailureKind::Open));
  ExpectNoArchive();
}

}  // namespace
