// The plugin's temporary folder is checked at each use: one that a cleaner removed is made
// again, and on Linux one whose name someone else holds is never used.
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
#endif

}  // namespace
}  // namespace host
