// The plugin's temporary folder is checked at each use: one that a cleaner removed is made
// again, and on Linux one whose name someone else holds is never used. A folder that can't
// serve at all fails only the operations that need one.
#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "host_support.h"

namespace host {
namespace {

class TempFolder : public HostTest {
 protected:
  void SetUp() override {
    HostTest::SetUp();
    data_ = MakeData(kBlockSize + 5, TData::Text);
    archive_ = PackedArchive(data_, "entry.txt", "packed.apl");
  }
  // Every operation; of them only in-memory packing needs the temporary folder.
  void ExpectEveryOperationWorks() {
    EXPECT_EQ(TestArchive(archive_), 0);
    EXPECT_EQ(ExtractTo(archive_, At("out.txt")), 0);
    EXPECT_EQ(ReadFile(At("out.txt")), data_);
    const TMemJob job = RunMemPack("memory.tar.apl", data_);
    EXPECT_EQ(job.end, MEMPACK_DONE);
  }
  std::string data_;
  fs::path archive_;
};

// The environment's temporary folder pointed at `folder` while the object lives: a copy
// of the plugin loaded meanwhile takes it as its own.
class TEnvironmentTemp {
 public:
  explicit TEnvironmentTemp(const fs::path& folder) { PointAt(folder); }
  ~TEnvironmentTemp() { PointAt(Host().environment_temp); }
  TEnvironmentTemp(const TEnvironmentTemp&) = delete;
  TEnvironmentTemp& operator=(const TEnvironmentTemp&) = delete;

 private:
  static void PointAt(const fs::path& folder) {
    if (kWindows) {
      SetEnvironment("TMP", folder);
      SetEnvironment("TEMP", folder);
    } else {
      SetEnvironment("TMPDIR", folder);
    }
  }
};

// A temporary folder that can't serve: nothing can be created in it or under its name.
struct TUnusableTemp {
  const char* label;
  friend void PrintTo(const TUnusableTemp& value, std::ostream* out) { *out << value.label; }
  fs::path (*make)(const fs::path& scratch);
};

class TempFolderUnusable : public TempFolder,
                           public ::testing::WithParamInterface<TUnusableTemp> {};

TEST_P(TempFolderUnusable, TheModuleLoadsAndOnlyAJobThatNeedsTheFolderFails) {
  const fs::path temp = GetParam().make(Dir());
  if (fs::is_directory(temp)) {
    std::error_code error;
    if (fs::create_directory(temp / "probe", error)) {
      fs::remove(temp / "probe");
      GTEST_SKIP() << "this user can write to a read-only folder";
    }
  }
  const TEnvironmentTemp environment(temp);
  auto copy = LoadPluginCopy(At("copy"), kAplibFileName);
  ASSERT_EQ(copy->Problem(), "");
  TUsePlugin use(copy->Api());
  EXPECT_EQ(Api().GetPackerCaps(), 241);
  tHeaderData header{};
  EXPECT_EQ(ReadRound(archive_, PK_SKIP, std::nullopt, "", &header), 0);
  EXPECT_STREQ(header.FileName, "entry.txt");

  // An in-memory job still gets a handle; its calls answer that its input can't be made.
  TText name("memory.tar.apl");
  const int handle = Api().StartMemPack(0, name.get());
  EXPECT_NE(handle, 0);
  char out[64];
  int taken = -7;
  int written = -7;
  EXPECT_EQ(Api().PackToMem(handle, data_.data(), 100, &taken, out, sizeof out, &written, nullptr),
            E_ECREATE);
  EXPECT_EQ(Api().PackToMem(handle, nullptr, 0, &taken, out, sizeof out, &written, nullptr),
            E_ECREATE);
  EXPECT_EQ(Api().DoneMemPack(handle), 0);
}

INSTANTIATE_TEST_SUITE_P(Kinds, TempFolderUnusable,
                         ::testing::Values(TUnusableTemp{"Missing",
                                                         [](const fs::path& scratch) {
                                                           return scratch / "missing" / "tmp";
                                                         }},
                                           TUnusableTemp{"AFile",
                                                         [](const fs::path& scratch) {
                                                           WriteFile(scratch / "file",
                                                                     "not a folder");
                                                           return scratch / "file";
                                                         }},
                                           TUnusableTemp{"ReadOnly",
                                                         [](const fs::path& scratch) {
                                                           fs::create_directories(scratch /
                                                                                  "read-only");
                                                           MakeReadOnly(scratch / "read-only");
                                                           return scratch / "read-only";
                                                         }}),
                         [](const auto& info) { return std::string(info.param.label); });

TEST_F(TempFolder, OneThatACleanerRemovedIsMadeAgain) {
  RemoveTree(PluginTemp());
  ExpectEveryOperationWorks();
  EXPECT_TRUE(fs::is_directory(PluginTemp()));
  RemoveTree(PluginTemp());
  ExpectEveryOperationWorks();
  EXPECT_TRUE(fs::is_directory(PluginTemp()));
}

#ifndef _WIN32
TEST_F(TempFolder, ANameSomeoneElseHoldsIsNeverUsed) {
  if (::getuid() != 0) GTEST_SKIP() << "a folder of another user needs root";
  RemoveTree(PluginTemp());
  fs::create_directory(PluginTemp());
  ASSERT_EQ(::chmod(PluginTemp().c_str(), 0777), 0);
  ASSERT_EQ(::chown(PluginTemp().c_str(), 65534, 65534), 0);
  Progress().calls.clear();
  ExpectEveryOperationWorks();
  EXPECT_TRUE(ListTree(PluginTemp()).empty()) << "the taken folder was used";
  // A fresh folder of our own beside it served instead, and is left empty.
  std::vector<fs::path> fresh_folders;
  for (const auto& entry : fs::directory_iterator(PluginTemp().parent_path()))
    if (entry.path().filename().string().rfind(PluginTemp().filename().string() + "-", 0) == 0)
      fresh_folders.push_back(entry.path());
  ASSERT_EQ(fresh_folders.size(), 1u);
  const fs::path fresh = fresh_folders.front();
  struct stat st {};
  ASSERT_EQ(::lstat(fresh.c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, ::getuid());
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  EXPECT_TRUE(ListTree(fresh).empty());
  // Once the name is free, the usual folder serves again.
  RemoveTree(PluginTemp());
  ExpectEveryOperationWorks();
  EXPECT_TRUE(fs::is_directory(PluginTemp()));
  EXPECT_EQ(::lstat(PluginTemp().c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, ::getuid());
}

// A process whose usual folder's name is taken works in a fresh folder of its own, which
// goes when the module unloads, unless something is still in it.
class TempFolderFresh : public TempFolder, public ::testing::WithParamInterface<bool> {};

TEST_P(TempFolderFresh, GoesAtUnloadWhenEmpty) {
  const bool something_left = GetParam();
  const fs::path temp = At("environment");
  fs::create_directories(temp);
  const fs::path usual = PluginTempFolder(temp);
  WriteFile(usual, "a file holds the usual folder's name");
  const TEnvironmentTemp environment(temp);
  auto copy = LoadPluginCopy(At("copy"), kAplibFileName);
  ASSERT_EQ(copy->Problem(), "");
  std::vector<fs::path> fresh;
  for (const fs::directory_entry& entry : fs::directory_iterator(temp))
    if (entry.path() != usual) fresh.push_back(entry.path());
  ASSERT_EQ(fresh.size(), 1u) << "one fresh folder, made at load";
  EXPECT_EQ(fresh[0].filename().string().rfind(usual.filename().string() + "-", 0), 0u) << fresh[0];
  EXPECT_TRUE(fs::is_directory(fresh[0]));
  {
    TUsePlugin use(copy->Api());
    EXPECT_EQ(RunMemPack("memory.tar.apl", data_).end, MEMPACK_DONE);
  }
  if (something_left) WriteFile(fresh[0] / "mine.txt", "kept");
  copy.reset();
  EXPECT_EQ(fs::exists(fresh[0]), something_left);
  if (something_left) {
    EXPECT_EQ(ReadFile(fresh[0] / "mine.txt"), "kept");
  }
  EXPECT_EQ(ReadFile(usual), "a file holds the usual folder's name");
}

INSTANTIATE_TEST_SUITE_P(AtUnload, TempFolderFresh, ::testing::Bool(), [](const auto& info) {
  return std::string(info.param ? "SomethingLeftInIt" : "Empty");
});
#endif

}  // namespace
}  // namespace host
