// The module's face: its export table, capabilities, progress forwarding, the default
// parameters and the information box.
#include <algorithm>
#include <cstddef>
#include <cstring>

#include "host_support.h"

namespace host {
namespace {

// Uses no fixture, since it looks only at the loaded module and neither packs nor writes anything.
TEST(Exports, ExactlyTheFourteenEntryPointsByNameAndOrdinal) {
  const TModule& module = Host().plugin->Module();
  std::vector<std::string> expected;
  for (const TExport& entry : kExports) {
    expected.emplace_back(entry.name);
    void* by_name = module.Resolve(entry.name);
    EXPECT_NE(by_name, nullptr) << entry.name;
    if (kWindows) {
      // Hosts may bind by number instead of by name, so both ways have to lead to the same
      // address. Only Windows has ordinals.
      EXPECT_EQ(module.ResolveOrdinal(entry.ordinal), by_name) << entry.name;
    }
  }
  if (kWindows) {
    // The number after the last entry point must be free, or something beyond the fourteen is
    // exported.
    EXPECT_EQ(module.ResolveOrdinal(15), nullptr);
  }
  // The Linux build also takes Double Commander's extension record.
  if (!kWindows) expected.emplace_back("ExtensionInitialize");
  std::vector<std::string> exported = module.ExportedNames();
  // The order of an export table isn't part of the promise, so both lists are sorted. Comparing
  // them whole catches an extra name as well as a missing one.
  std::sort(exported.begin(), exported.end());
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(exported, expected);
}

class Frame : public HostTest {};

TEST_F(Frame, CapabilitiesAre241WhateverCameBefore) {
  EXPECT_EQ(Api().GetPackerCaps(), 241);
  // A null volume callback has to be accepted without effect: the packing and testing that follow
  // must still work, and the capabilities must stay the same.
  Api().SetChangeVolProc(reinterpret_cast<HANDLE>(std::intptr_t{-1}), nullptr);
  const fs::path archive = PackedArchive("some data");
  EXPECT_EQ(TestArchive(archive), 0);
  EXPECT_EQ(Api().GetPackerCaps(), 241);
}

// Counts calls to a second callback that can be told apart from RecordProgress. It is global
// because the callback's signature has no room for a context; tests set it to zero before they
// count.
int g_other_calls = 0;
// The comma expression counts and then returns 1, since a zero from a progress callback asks the
// plugin to stop.
extern "C" int CountOtherProgress(char*, int) { return ++g_other_calls, 1; }

TEST_F(Frame, ProgressGoesToTheLatestCallbackAndANullOneSwitchesItOff) {
  // Three full blocks and 100 bytes more make four blocks, hence the four progress calls expected
  // below.
  const std::string data = MakeData(3 * kBlockSize + 100, TData::Text);
  WriteFile(At("entry.txt"), data);

  ASSERT_EQ(PackFile(At("a.apl"), At("entry.txt")), 0);
  int packed = 0;
  for (const TProgressCall& call : Progress().calls) {
    packed += call.size;
    // The reported name has the form "entry.txt - 50 %". Its start and end are checked and the
    // number between them is left open.
    EXPECT_EQ(call.name.rfind("entry.txt - ", 0), 0u) << call.name;
    EXPECT_EQ(call.name.substr(call.name.size() - 2), " %") << call.name;
  }
  EXPECT_EQ(Progress().calls.size(), 4u);
  // The sizes reported are the steps since the last call, not running totals, and they count
  // source bytes rather than packed ones.
  EXPECT_EQ(packed, static_cast<int>(data.size()));

  Progress().calls.clear();
  g_other_calls = 0;
  Api().SetProcessDataProc(nullptr, CountOtherProgress);
  ASSERT_EQ(PackFile(At("b.apl"), At("entry.txt")), 0);
  EXPECT_EQ(g_other_calls, 4);
  // Setting a new callback replaces the old one instead of adding to it.
  EXPECT_TRUE(Progress().calls.empty());
  EXPECT_EQ(ExtractTo(At("b.apl"), At("out.txt")), 0);
  EXPECT_EQ(ReadFile(At("out.txt")), data);

  g_other_calls = 0;
  // Packing and testing must both run to the end without a callback, and neither of the two
  // earlier ones may be called again.
  Api().SetProcessDataProc(nullptr, nullptr);
  ASSERT_EQ(PackFile(At("c.apl"), At("entry.txt")), 0);
  EXPECT_EQ(TestArchive(At("c.apl")), 0);
  EXPECT_EQ(g_other_calls, 0);
  EXPECT_TRUE(Progress().calls.empty());
}

// A callback set with an open archive's handle is that archive's own: one set later for
// another archive never reaches it. Whatever the handle, the one set last is what packing
// and in-memory jobs, which Double Commander starts without setting one, report to.
TEST_F(Frame, EachOpenArchiveKeepsTheCallbackSetWithItsHandle) {
  // Three blocks, so a test of one archive, or a job over the same data, gives three calls.
  const std::string data = MakeData(2 * kBlockSize + 100, TData::Text);
  WriteFile(At("entry.txt"), data);
  ASSERT_EQ(PackFile(At("a.apl"), At("entry.txt")), 0);
  ASSERT_EQ(PackFile(At("b.apl"), At("entry.txt")), 0);
  const HANDLE a = OpenForList(At("a.apl"), PK_OM_EXTRACT).handle;
  // The first archive gets its callback before the second is opened, so the later open and the
  // later setting both have a chance to disturb it.
  Api().SetProcessDataProc(a, RecordProgress);
  const HANDLE b = OpenForList(At("b.apl"), PK_OM_EXTRACT).handle;
  g_other_calls = 0;
  Api().SetProcessDataProc(b, CountOtherProgress);
  tHeaderData header{};
  // Both archives stay open side by side and are addressed by handle, so the helpers that work on
  // a single opened archive aren't used for these calls.
  ASSERT_EQ(Api().ReadHeader(a, &header), 0);
  ASSERT_EQ(Api().ReadHeader(b, &header), 0);

  Progress().calls.clear();
  EXPECT_EQ(Process(a, PK_TEST, std::nullopt, ""), 0);
  EXPECT_EQ(Progress().calls.size(), 3u);
  // Although CountOtherProgress was set last, it hears nothing of the first archive.
  EXPECT_EQ(g_other_calls, 0);
  EXPECT_EQ(Process(b, PK_TEST, std::nullopt, ""), 0);
  EXPECT_EQ(g_other_calls, 3);
  EXPECT_EQ(Progress().calls.size(), 3u);
  EXPECT_EQ(Api().CloseArchive(a), 0);
  EXPECT_EQ(Api().CloseArchive(b), 0);

  g_other_calls = 0;
  // Both archives are closed by now. The job still reports to the callback set last, even though
  // that one came with the handle of an archive that is gone.
  EXPECT_EQ(RunMemPack("m.tar.apl", data).end, MEMPACK_DONE);
  EXPECT_EQ(g_other_calls, 3);
  EXPECT_EQ(Progress().calls.size(), 3u);
}

TEST_F(Frame, ProgressBeforeAnyCallbackWasSetReachesNobody) {
  // A copy of its own has a module state in which no callback was ever set.
  auto copy = LoadPluginCopy(At("copy"), kAplibFileName);
  ASSERT_EQ(copy->Problem(), "");
  TUsePlugin use(copy->Api());
  WriteFile(At("entry.txt"), MakeData(2 * kBlockSize, TData::Text));
  EXPECT_EQ(PackFile(At("a.apl"), At("entry.txt")), 0);
  EXPECT_EQ(TestArchive(At("a.apl")), 0);
  // The recorder belongs to the shared plugin, so a call arriving here would mean that the copy
  // reached a callback it was never given.
  EXPECT_TRUE(Progress().calls.empty());
}

// DefaultIniName is read up to its first zero byte and at most 256 bytes: here its 256
// bytes hold no zero and the page after them can't be read.
TEST_F(Frame, DefaultIniNameOfFullLengthIsReadToByte256AndNoFurther) {
  const fs::path folder = At("cfg");
  fs::create_directories(folder);
  std::string name = ToAnsi(folder / "x");
  // Dropping the "x" leaves the folder's path with its separator at the end, so the padding that
  // follows becomes a file name inside the folder.
  name.pop_back();
  if (name.size() >= 250) GTEST_SKIP() << "the scratch folder's path is too long for this test";
  // A folder path of 40 bytes gets 216 times "n". The check above leaves room for at least seven,
  // so the name after the folder isn't empty.
  name.append(256 - name.size(), 'n');
  ASSERT_EQ(name.size(), 256u);

  constexpr std::size_t kUpToName = offsetof(PackDefaultParamStruct, DefaultIniName);
  // Sized to end exactly with the name's 256th byte, so reading one byte more hits the unreadable
  // page and crashes the test.
  TGuardedBytes memory(kUpToName + 256);
  auto* params = reinterpret_cast<PackDefaultParamStruct*>(memory.Data());
  params->size = sizeof(PackDefaultParamStruct);
  params->PluginInterfaceVersionLow = 20;
  params->PluginInterfaceVersionHi = 2;
  // Copies exactly 256 bytes and no terminating zero, which a string copy would add beyond the end
  // of the memory.
  std::memcpy(params->DefaultIniName, name.data(), 256);
  Api().PackSetDefaultParams(params);

  WriteFile(At("entry.txt"), "configured");
  ASSERT_EQ(PackFile(At("a.apl"), At("entry.txt")), 0);
  // The plugin keeps the folder part of the name and puts its own file there. The file appears on
  // packing, not when the parameters are set.
  ASSERT_TRUE(fs::exists(folder / "aplib-config.ini"));
  const std::string ini = ReadFile(folder / "aplib-config.ini");
  EXPECT_NE(ini.find("[packer_options]"), std::string::npos) << ini;
  // There was no configuration in this folder before, so this is the default block size, written
  // out by the plugin.
  EXPECT_NE(ini.find("block_size=65536"), std::string::npos) << ini;
}

TEST_F(Frame, ALaterDefaultIniNameReplacesTheFolder) {
  fs::create_directories(At("first"));
  fs::create_directories(At("second"));
  UseConfigFolder(Api(), At("first") / "wincmd.ini");
  UseConfigFolder(Api(), At("second") / "wincmd.ini");
  WriteFile(At("entry.txt"), "configured");
  ASSERT_EQ(PackFile(At("a.apl"), At("entry.txt")), 0);
  EXPECT_TRUE(fs::exists(At("second") / "aplib-config.ini"));
  // The first folder exists and could have taken the file, so its absence shows that the replaced
  // name was no longer used.
  EXPECT_FALSE(fs::exists(At("first") / "aplib-config.ini"));
}

TEST_F(Frame, TheConfiguredBlockSizeCutsTheStream) {
  // Every test starts from a configuration of 65536 (see HostTest::SetUp).
  const fs::path ini = Host().root / "config" / "aplib-config.ini";
  // "$1000" is hexadecimal for 4096. The file is changed after SetUp, with the plugin already
  // loaded, so packing has to read it afresh. The foreign section is there to see whether it
  // survives the rewriting.
  WriteFile(ini, "[other]\r\nkeep=1\r\n[packer_options]\r\nblock_size=$1000\r\n");
  // 12,289 bytes: three blocks of 4096 and a last one of a single byte, so four in the stream.
  const std::string data = MakeData(3 * 4096 + 1, TData::Random);
  const fs::path archive = PackedArchive(data);
  const std::string text = ReadFile(ini);
  // The setting comes back in decimal, which shows that the file was rewritten and not just read.
  EXPECT_NE(text.find("block_size=4096"), std::string::npos) << text;
  EXPECT_NE(text.find("keep=1"), std::string::npos) << text;
  EXPECT_EQ(BlockLengths(SplitArchive(ReadFile(archive)).stream).size(), 4u);
  EXPECT_EQ(ExtractTo(archive, At("out.bin")), 0);
  EXPECT_EQ(ReadFile(At("out.bin")), data);
}

// A handle that names nothing - never given out, or closed already - touches nothing:
// the calls that work on an archive or job answer E_NOT_SUPPORTED and fill in nothing,
// the ones that end it answer success.
struct TStrayCall {
  const char* label;
  friend void PrintTo(const TStrayCall& value, std::ostream* out) { *out << value.label; }
  bool job;  // the handle is an in-memory job's, else an archive's
  int expected;
  int (*call)(std::intptr_t handle, const fs::path& dir);
};

class FrameStrayHandles : public Frame, public ::testing::WithParamInterface<TStrayCall> {
 protected:
  // 0, -1, one that was closed, and one far beyond any given so far.
  std::vector<std::intptr_t> StrayHandles(bool job) {
    std::intptr_t closed = 0;
    if (job) {
      // The helper lives only inside these braces: leaving them ends its job, so the number saved
      // from it is stale by the time it is used.
      TMemPackCalls calls("x.apl");
      closed = calls.Handle();
    } else {
      closed = reinterpret_cast<std::intptr_t>(OpenForList(PackedArchive("data")).handle);
      EXPECT_EQ(CloseOpened(), 0);
    }
    return {0, -1, closed, closed + 1000000};
  }
};

HANDLE AsArchive(std::intptr_t handle) { return reinterpret_cast<HANDLE>(handle); }
int AsJob(std::intptr_t handle) { return static_cast<int>(handle); }

// PackToMem's answer; Taken and Written must stay as they were.
int PackToMemFillingNothing(int handle, char* in, int in_len) {
  char out[16];
  int taken = -7;
  int written = -7;
  const int answer =
      Api().PackToMem(handle, in, in_len, &taken, out, sizeof out, &written, nullptr);
  EXPECT_EQ(taken, -7);
  EXPECT_EQ(written, -7);
  return answer;
}

TEST_P(FrameStrayHandles, TouchNothing) {
  const TStrayCall& stray = GetParam();
  for (const std::intptr_t handle : StrayHandles(stray.job)) {
    SCOPED_TRACE("handle " + std::to_string(handle));
    EXPECT_EQ(stray.call(handle, Dir()), stray.expected);
  }
  // Matters for ProcessFile, the one call here that is given a destination: a stray handle must
  // not even create an empty file.
  EXPECT_FALSE(fs::exists(At("out.txt")));
}

INSTANTIATE_TEST_SUITE_P(
    Calls, FrameStrayHandles,
    ::testing::Values(TStrayCall{"ReadHeader", false, E_NOT_SUPPORTED,
                                 [](std::intptr_t handle, const fs::path&) {
                                   tHeaderData header{};
                                   // Both headers are filled with the same byte over their whole
                                   // size, padding included, so the comparison notices a change to
                                   // any byte of the header.
                                   std::memset(&header, 0x5A, sizeof header);
                                   const int answer = Api().ReadHeader(AsArchive(handle), &header);
                                   tHeaderData pattern{};
                                   std::memset(&pattern, 0x5A, sizeof pattern);
                                   EXPECT_EQ(std::memcmp(&header, &pattern, sizeof header), 0);
                                   return answer;
                                 }},
                      TStrayCall{"ProcessFile", false, E_NOT_SUPPORTED,
                                 [](std::intptr_t handle, const fs::path& dir) {
                                   TText dest(ToAnsi(dir / "out.txt"));
                                   return Api().ProcessFile(AsArchive(handle), PK_EXTRACT, nullptr,
                                                            dest.get());
                                 }},
                      TStrayCall{"CloseArchive", false, 0,
                                 [](std::intptr_t handle, const fs::path&) {
                                   return Api().CloseArchive(AsArchive(handle));
                                 }},
                      TStrayCall{"PackToMemWithInput", true, E_NOT_SUPPORTED,
                                 [](std::intptr_t handle, const fs::path&) {
                                   // An array and not a literal, because PackToMem takes a pointer
                                   // to writable characters.
                                   char in[] = "input";
                                   return PackToMemFillingNothing(AsJob(handle), in, 5);
                                 }},
                      TStrayCall{"PackToMemForOutput", true, E_NOT_SUPPORTED,
                                 [](std::intptr_t handle, const fs::path&) {
                                   return PackToMemFillingNothing(AsJob(handle), nullptr, 0);
                                 }},
                      TStrayCall{"DoneMemPack", true, 0,
                                 [](std::intptr_t handle, const fs::path&) {
                                   return Api().DoneMemPack(AsJob(handle));
                                 }}),
    [](const auto& info) { return std::string(info.param.label); });

TEST_F(Frame, ConfigurePackerShowsTheInformationAndReturns) {
  if (kWindows) {
    // Without a window system the box returns at once.
    Api().ConfigurePacker(nullptr, nullptr);
    SUCCEED();
    return;
  }
  ::testing::internal::CaptureStderr();
  // With no message box from a host, the Linux build prints the text to standard error, so it is
  // caught there.
  Api().ConfigurePacker(nullptr, nullptr);
  const std::string shown = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(shown.find("Information"), std::string::npos) << shown;
  EXPECT_NE(shown.find("ZORVENT Zorvent Packer"), std::string::npos) << shown;
  EXPECT_NE(shown.find("Simply plugin for working with APL archives"), std::string::npos) << shown;
  EXPECT_NE(shown.find("2013"), std::string::npos) << shown;
}

#ifndef _WIN32

// Double Commander's extension record as version 1.0.10 passes it: 65,588 bytes, packed,
// the message box at offset 32780.
constexpr std::size_t kStartupRecordSize = 65588;
constexpr std::size_t kMessageBoxOffset = 32780;
using THostBox = int (*)(char* text, char* caption, int flags);

// The buffer has its full length whatever struct_size says. A case with a small size therefore
// tests how the plugin judges that number, not what happens when memory runs out.
std::vector<unsigned char> StartupRecord(std::uint32_t struct_size, THostBox box) {
  std::vector<unsigned char> record(kStartupRecordSize, 0);
  std::memcpy(record.data(), &struct_size, sizeof struct_size);
  // Copied byte by byte because offset 32780 isn't a multiple of 8, so a pointer there isn't
  // aligned and must not be stored by plain assignment.
  std::memcpy(record.data() + kMessageBoxOffset, &box, sizeof box);
  return record;
}

// Keeps copies of the strings, so they can be compared after the call has returned, when the
// plugin's buffers may be gone.
struct TShownBox {
  std::string text;
  std::string caption;
  int flags;
};
std::vector<TShownBox> g_boxes;
extern "C" int RecordHostBox(char* text, char* caption, int flags) {
  g_boxes.push_back({text, caption, flags});
  return 1;
}

// Starts with a copy that has had no record yet. The tests hand it records through Initialize and
// see through Configure and g_boxes which way the box went.
class ExtensionRecord : public HostTest {
 protected:
  void SetUp() override {
    HostTest::SetUp();
    g_boxes.clear();
    // A copy of its own, so the record reaches no other test's plugin.
    copy_ = LoadPluginCopy(At("copy"), kAplibFileName);
    ASSERT_EQ(copy_->Problem(), "");
    // Looked up by name in the copy's own module. The pointer leads into that module's code, so it
    // can be used only as long as copy_ is alive.
    initialize_ =
        reinterpret_cast<ExtensionInitializeFn>(copy_->Module().Resolve("ExtensionInitialize"));
    ASSERT_NE(initialize_, nullptr);
  }
  void Initialize(std::vector<unsigned char>* record) {
    initialize_(record != nullptr ? reinterpret_cast<tExtensionStartupInfo*>(record->data())
                                  : nullptr);
  }
  // ConfigurePacker's box as standard error shows it.
  std::string Configure() {
    ::testing::internal::CaptureStderr();
    // Goes to the copy directly. Api() would still mean the shared plugin here, since nothing has
    // redirected it.
    copy_->Api().ConfigurePacker(nullptr, nullptr);
    return ::testing::internal::GetCapturedStderr();
  }
  std::unique_ptr<TPlugin> copy_;
  ExtensionInitializeFn initialize_ = nullptr;
};

TEST_F(ExtensionRecord, ConfigurePackerShowsTheInformationThroughTheHostsMessageBox) {
  std::vector<unsigned char> record = StartupRecord(kStartupRecordSize, RecordHostBox);
  Initialize(&record);
  // The box goes one way only: shown by the host, it leaves standard error empty.
  EXPECT_EQ(Configure(), "");
  ASSERT_EQ(g_boxes.size(), 1u);
  EXPECT_EQ(g_boxes[0].caption, "Information");
  EXPECT_EQ(g_boxes[0].flags, 0x40);
  EXPECT_EQ(g_boxes[0].text.rfind(
                "ZORVENT Zorvent Packer\nSimply plugin for working with APL archives\n", 0),
            0u)
      << g_boxes[0].text;
  EXPECT_NE(g_boxes[0].text.find("2013"), std::string::npos) << g_boxes[0].text;
}

// A record that gives the plugin no usable message box, described by the size it claims and by
// whether a pointer is really in place.
struct TRecordCase {
  const char* label;
  std::uint32_t struct_size;  // 0: no record at all
  bool with_box;
};

class ExtensionRecordWithoutABox : public ExtensionRecord,
                                   public ::testing::WithParamInterface<TRecordCase> {};

// A later record replaces the earlier one; one that offers no message box sends the boxes
// to standard error again.
TEST_P(ExtensionRecordWithoutABox, SendsTheBoxesToStandardError) {
  // A complete record comes first, so the plugin holds a working message box that the second call
  // has to take away. Without it the test would pass merely because no box was ever set.
  std::vector<unsigned char> first = StartupRecord(kStartupRecordSize, RecordHostBox);
  Initialize(&first);
  std::vector<unsigned char> record =
      StartupRecord(GetParam().struct_size, GetParam().with_box ? RecordHostBox : nullptr);
  Initialize(GetParam().struct_size != 0 ? &record : nullptr);
  const std::string shown = Configure();
  // On standard error the caption comes first, then a colon and the text.
  EXPECT_EQ(shown.rfind("Information: ZORVENT Zorvent Packer\n", 0), 0u) << shown;
  EXPECT_TRUE(g_boxes.empty());
}

// In the last case a working pointer is in place but the size stops at 32,787, one byte short of
// the 32,788 that an 8-byte pointer at offset 32,780 needs. Only the claimed size tells the plugin
// not to use it.
INSTANTIATE_TEST_SUITE_P(
    Records, ExtensionRecordWithoutABox,
    ::testing::Values(TRecordCase{"NoRecord", 0, false},
                      TRecordCase{"ANullMessageBox", kStartupRecordSize, false},
                      TRecordCase{"TooShortToHoldTheMessageBox", kMessageBoxOffset + 7, true}),
    [](const auto& info) { return std::string(info.param.label); });

#endif

}  // namespace
}  // namespace host
