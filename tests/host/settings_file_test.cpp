// The settings file as packing rewrites it: through a link, with its mode.
#include "host_support.h"

namespace host {
namespace {

// Packs with a settings file reached through a symbolic link, then checks that the link survived
// and that its target was rewritten and its block size used.
class SettingsFile : public HostTest {};

TEST_F(SettingsFile, PackingWritesThroughALinkAndKeepsAPrivateMode) {
  if (kWindows) GTEST_SKIP() << "no symbolic links or modes to keep";
  const fs::path config = Host().root / "config";
  fs::create_directories(At("kept"));
  WriteFile(At("kept") / "settings.ini", "; mine\n[packer_options]\nblock_size=$8000\n");
  fs::permissions(At("kept") / "settings.ini", fs::perms::owner_read | fs::perms::owner_write);
  fs::remove(config / "aplib-config.ini");
  fs::create_symlink(At("kept") / "settings.ini", config / "aplib-config.ini");

  WriteFile(At("source.txt"), MakeData(70000, TData::Text));
  const int packed = PackFile(At("source.apl"), At("source.txt"));
  // The result is noted before the link is removed, and the assertions wait until after that,
  // since a failed ASSERT would return early and leave the link behind.
  const bool link = fs::is_symlink(config / "aplib-config.ini");
  fs::remove(config / "aplib-config.ini");  // the next test writes its own file there
  ASSERT_EQ(packed, 0);
  EXPECT_TRUE(link);
  EXPECT_EQ(ReadFile(At("kept") / "settings.ini"), "; mine\n[packer_options]\nblock_size=32768\n");
  EXPECT_EQ(fs::status(At("kept") / "settings.ini").permissions(),
            fs::perms::owner_read | fs::perms::owner_write);
  // $8000 is 32768, so 70000 bytes make two full blocks and one of 4464.
  EXPECT_EQ(BlockLengths(SplitArchive(ReadFile(At("source.apl"))).stream).size(), 3u);
  EXPECT_EQ(ListTree(At("kept")), std::vector<std::string>{"settings.ini"});
}

}  // namespace
}  // namespace host
