#include "engine_fixture.h"

#include <filesystem>
#include <fstream>
#include <iterator>

#include "aPLib.h"
#include "blocks.h"
#include "crc32.h"
#include "module_start.h"
#include "paths.h"
#include "platform.h"
#include "progress.h"
#include "settings.h"

namespace fs = std::filesystem;

// Static because the progress callback is a plain function with no object to reach. It is shared
// by the tests of the program, so SetUp has to empty it.
std::vector<TProgressReport> EngineTest::reports_;

namespace {

fs::path ToFs(const std::u16string& path) { return fs::path(path); }

std::u16string UniqueScratchName() {
  static int counter = 0;
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  std::string name = std::string("zorvent-engine-") + info->test_suite_name() + "-" + info->name() +
                     "-" + std::to_string(platform::RandomSeed() % 1000000) + "-" +
                     std::to_string(++counter);
  for (char& c : name)
    if (c == '/' || c == '\\') c = '_';
  return std::u16string(name.begin(), name.end());
}

// Gives the owner full rights on whatever lies below `root`, since a test may have taken them
// away. Errors are ignored, as this is only cleaning up.
void MakeWritable(const fs::path& root) {
  std::error_code ignored;
  for (auto it = fs::recursive_directory_iterator(root, ignored);
       it != fs::recursive_directory_iterator(); it.increment(ignored))
    fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ignored);
}

}  // namespace

void EngineTest::SetUp() {
  InitializeModule();
  saved_plugin_dir_ = PluginDir;
  const fs::path dir = fs::temp_directory_path() / ToFs(UniqueScratchName());
  fs::create_directories(dir);
  scratch_ = IncludeTrailingPathDelimiter(dir.u16string());
  ResetSettings();
  SetConfigFolder(scratch_);
  UseRealLibrary();
  reports_.clear();
}

void EngineTest::TearDown() {
  platform::SetIoFaultHook(nullptr, nullptr);
  fake_ = platform::Library();
  PluginDir = saved_plugin_dir_;
  ResetSettings();
  std::error_code ignored;
  MakeWritable(ToFs(scratch_));
  fs::remove_all(ToFs(scratch_), ignored);
}

std::u16string EngineTest::Path(const std::string& name) const {
  return scratch_ + platform::AnsiToUtf16(name);
}

void EngineTest::UseRealLibrary() { PluginDir = TestProgramDir(); }

TFakeControl& EngineTest::UseFakeLibrary() {
  PluginDir = FakeLibraryDir(u"fake_aplib");
  // Held for the whole test, so the binding's own loads share this instance.
  fake_ = platform::Library(PluginDir + kAplibFileName);
  EXPECT_TRUE(fake_.IsLoaded());
  auto entry = reinterpret_cast<TFakeControlEntry>(fake_.Resolve(kFakeControlName));
  // The controls belong to the library itself, so a test changes the very object the binding's
  // calls will consult. Calling this again resets modes and counters.
  TFakeControl& control = *entry();
  control = TFakeControl();
  return control;
}

void EngineTest::ConfigureBlockSize(const std::u16string& value) {
  ASSERT_TRUE(
      platform::IniWrite(scratch_ + kConfigFileName, u"packer_options", u"block_size", value));
}

int EngineTest::CollectReport(char* text, int count) {
  // The text is copied into a string, so the report does not depend on the caller's buffer.
  reports_.push_back({text, count});
  return 1;
}

std::u16string TestProgramDir() { return ExtractFilePath(platform::ModulePath()); }

std::u16string FakeLibraryDir(const char16_t* folder) {
  return TestProgramDir() + folder + platform::kPathDelimiter;
}

void WriteBytes(const std::u16string& path, const TBytes& bytes) {
  platform::File file(path, platform::Access::ReadWrite, platform::Share::None,
                      platform::Disposition::CreateAlways);
  // An empty vector may have a null data pointer, so nothing is written; the file has already been
  // created or cut to zero.
  if (!bytes.empty()) file.Write(bytes.data(), bytes.size());
}

TBytes ReadBytes(const std::u16string& path) {
  platform::File file(path, platform::Access::Read, platform::Share::ReadWrite,
                      platform::Disposition::OpenExisting);
  TBytes bytes(static_cast<std::size_t>(file.Size()));
  if (!bytes.empty()) file.ReadExact(bytes.data(), bytes.size());
  return bytes;
}

std::uint32_t FileCrc(const std::u16string& path) {
  const TBytes bytes = ReadBytes(path);
  return ~CrcUpdate(0xFFFFFFFFu, bytes.data(), static_cast<std::uint32_t>(bytes.size()));
}

namespace {

platform::File OpenToRead(const std::u16string& path) {
  return platform::File(path, platform::Access::Read, platform::Share::Read,
                        platform::Disposition::OpenExisting);
}

platform::File CreateToWrite(const std::u16string& path) {
  return platform::File(path, platform::Access::ReadWrite, platform::Share::None,
                        platform::Disposition::CreateAlways);
}

}  // namespace

std::uint32_t PackFileToStream(const std::u16string& source, const std::u16string& target,
                               const TPackJob& job) {
  platform::File in = OpenToRead(source);
  platform::File out = CreateToWrite(target);
  const std::uint32_t crc = PackToBlocks(in, static_cast<std::int32_t>(in.Size()), out, job);
  out.Close();
  return crc;
}

std::uint32_t UnpackStreamToFile(const std::u16string& stream, const std::u16string& target,
                                 std::int32_t entry_size, const TProgressSink& progress,
                                 const std::u16string& reported_name) {
  platform::File in = OpenToRead(stream);
  platform::File out = CreateToWrite(target);
  const TUnpackJob job{progress, platform::Utf16ToAnsi(reported_name), entry_size,
                       TThreadsSetting{}};
  const std::uint32_t crc = UnpackBlocks(in, in.Size(), &out, job);
  out.Close();
  return crc;
}

TBytes TextBytes(const std::string& text) { return TBytes(text.begin(), text.end()); }

TBytes IncompressibleBytes(std::size_t count, std::uint32_t seed) {
  TBytes bytes(count);
  // A xorshift state of 0 would stay 0 for good, so the low bit is forced on. An even seed
  // therefore gives the same bytes as the next odd one: 2 and 3 are alike.
  std::uint32_t x = seed | 1u;
  for (auto& b : bytes) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    b = static_cast<unsigned char>(x >> 24);
  }
  return bytes;
}

TBytes RepetitiveBytes(std::size_t count) {
  static const std::string phrase = "the quick brown zorvent packs the lazy block; ";
  TBytes bytes(count);
  for (std::size_t i = 0; i < count; ++i)
    bytes[i] = static_cast<unsigned char>(phrase[i % phrase.size()]);
  return bytes;
}

TBytes MixedBytes(std::size_t count) {
  TBytes bytes = RepetitiveBytes(count / 3);
  const TBytes noise = IncompressibleBytes(count / 3, 7);
  bytes.insert(bytes.end(), noise.begin(), noise.end());
  const TBytes tail = RepetitiveBytes(count - bytes.size());
  bytes.insert(bytes.end(), tail.begin(), tail.end());
  return bytes;
}

namespace {

// The top byte is widened to unsigned before the shift, since 0x80 or more would reach the sign
// bit of an int. The caller makes sure four bytes are there.
std::uint32_t LittleEndian32(const TBytes& bytes, std::size_t at) {
  return bytes[at] | (bytes[at + 1] << 8) | (bytes[at + 2] << 16) |
         (static_cast<std::uint32_t>(bytes[at + 3]) << 24);
}

}  // namespace

std::vector<std::int32_t> BlockLengths(const TBytes& stream) {
  std::vector<std::int32_t> lengths;
  std::size_t at = 0;
  while (at + 4 <= stream.size()) {
    const auto length = static_cast<std::int32_t>(LittleEndian32(stream, at));
    lengths.push_back(length);
    // A length of zero or less can't lead to a next block. It is kept in the answer, but `at`
    // stays in front of it, so the check below reports the stream.
    if (length <= 0) break;
    at += 4 + static_cast<std::size_t>(length);
  }
  // Whole blocks end exactly at the end: lengths 28 and 26 move `at` from 0 to 32 to 62. One to
  // three stray bytes stop the loop early and fail here.
  EXPECT_EQ(at, stream.size()) << "the blocks do not fill the stream";
  return lengths;
}

std::vector<std::uint32_t> FakeChunkSizes(const TBytes& stream) {
  std::vector<std::uint32_t> sizes;
  std::size_t at = 0;
  for (std::int32_t length : BlockLengths(stream)) {
    // Skips the block's 4-byte length and the first 4 bytes of the fake's header; the next four
    // hold the unpacked size.
    sizes.push_back(LittleEndian32(stream, at + 4 + 4));
    at += 4 + static_cast<std::size_t>(length);
  }
  return sizes;
}
