// What wcxhost does with the user's own files: it never packs a file into itself, and with
// --keep it leaves every existing file alone.
#include <gtest/gtest.h>

#include <chrono>

#include "wcxhost_run.h"

namespace wcxhost::test {
namespace {

// ARCHIVE and a PATH that are one file, by whatever name: refused before the plugin is called,
// and the file is left as it was.
TEST_F(WcxhostRun, RefusesToPackAFileIntoItself) {
  const fs::path file = dir_ / "only-copy.fake";
  WriteFile(file, "the only copy");
  WriteFile(dir_ / "other.txt", "other");
  struct Case {
    const char* label;
    fs::path archive;
    std::vector<fs::path> paths;
  };
  std::vector<Case> cases{
      {"the same name", file, {file}},
      {"another spelling", file, {dir_ / "sub" / ".." / "only-copy.fake"}},
      {"among other paths", file, {dir_ / "other.txt", file}},
  };
  fs::create_directories(dir_ / "sub");
  std::error_code error;
  fs::create_hard_link(file, dir_ / "hard.fake", error);
  if (!error) cases.push_back({"a hard link", dir_ / "hard.fake", {file}});
  fs::create_symlink(file, dir_ / "link.fake", error);
  if (!error) {
    cases.push_back({"a link as the path", file, {dir_ / "link.fake"}});
    cases.push_back({"a link as the archive", dir_ / "link.fake", {file}});
  }
  for (const Case& c : cases) {
    std::vector<std::string> arguments{"pack", c.archive.string()};
    for (const fs::path& path : c.paths) arguments.push_back(path.string());
    const ProcessResult run = Run(arguments, "multiple");
    EXPECT_EQ(run.status, 2) << c.label << "\n" << run.err;
    EXPECT_TRUE(Contains(run.err, "into itself: " + Full(c.archive).string() + " is the same file"))
        << c.label << "\n"
        << run.err;
    EXPECT_EQ(ReadFile(file), "the only copy") << c.label;
    EXPECT_TRUE(CallsStartingWith("PackFiles").empty()) << c.label;
    ExpectNoPartialArchive();
  }
  EXPECT_TRUE(fs::is_symlink(dir_ / "link.fake") || !fs::exists(dir_ / "link.fake"));
}

// mempack whose standard input is ARCHIVE itself would turn the data into its own archive.
TEST_F(WcxhostRun, RefusesToMemPackStandardInputIntoItself) {
  const fs::path file = dir_ / "only-copy.fake";
  WriteFile(file, "the only copy");
  const ProcessResult run = Run({"mempack", file.string()}, "", file);
  EXPECT_EQ(run.status, 2) << run.err;
  EXPECT_TRUE(Contains(run.err, "into " + Full(file).string() + ": it is the same file"))
      << run.err;
  EXPECT_EQ(ReadFile(file), "the only copy");
  EXPECT_TRUE(CallsStartingWith("StartMemPack").empty());
  ExpectNoPartialArchive();
}

// An ARCHIVE that is the plugin wcxhost loaded (a slip in the argument order) would replace
// the plugin: refused for pack and mempack, before the plugin is called.
TEST_F(WcxhostRun, RefusesToWriteAnArchiveOverThePluginInUse) {
  const fs::path plugin = AsZorvent(Full(FAKE_PLUGIN_PATH));
  const std::string before = ReadFile(plugin);
  WriteFile(dir_ / "data.txt", "data");
  const struct {
    const char* label;
    std::vector<std::string> arguments;
    fs::path stdin_file;
  } cases[] = {
      {"pack", {"pack", plugin.string(), (dir_ / "data.txt").string()}, {}},
      {"mempack", {"mempack", plugin.string()}, dir_ / "data.txt"},
  };
  for (const auto& c : cases) {
    const ProcessResult run = RunWith(plugin, c.arguments, "", c.stdin_file);
    EXPECT_EQ(run.status, 2) << c.label << "\n" << run.err;
    EXPECT_TRUE(Contains(run.err, "it is the plugin being used")) << c.label << "\n" << run.err;
    EXPECT_EQ(ReadFile(plugin), before) << c.label;
    EXPECT_TRUE(CallsStartingWith("PackFiles").empty()) << c.label;
    EXPECT_TRUE(CallsStartingWith("StartMemPack").empty()) << c.label;
  }
}

// With -k an existing file, read-only or not, is left as it was and named on a line of its
// own; the other entries are extracted, and the exit status tells that something was skipped.
TEST_F(WcxhostRun, KeepLeavesExistingFilesAloneAndSaysSo) {
  const fs::path out = dir_ / "out";
  WriteFile(out / "hello.txt", "mine");
  fs::permissions(out / "hello.txt", fs::perms::owner_read | fs::perms::group_read);
  const ProcessResult kept = Run({"extract", "-k", archive_.string(), out.string()});
  EXPECT_EQ(kept.status, 1) << kept.err;
  EXPECT_EQ(ReadFile(out / "hello.txt"), "mine");
  EXPECT_EQ(ReadFile(out / "docs" / "note.txt"), std::string(3000, 'z'));
  EXPECT_TRUE(Contains(kept.out, "extract hello.txt: skipped: " + (out / "hello.txt").string() +
                                     " exists and is kept (--keep)\n"))
      << kept.out;
  EXPECT_TRUE(Contains(kept.out, "1 skipped")) << kept.out;
  const std::vector<std::string> processed = CallsStartingWith("ProcessFile");
  ASSERT_EQ(processed.size(), 3u);
  EXPECT_EQ(processed[0], "ProcessFile Operation=0 DestPath=null DestName=null");

  // Nothing in the way: nothing skipped, exit status 0.
  const ProcessResult fresh =
      Run({"--keep", "extract", archive_.string(), (dir_ / "new").string()});
  EXPECT_EQ(fresh.status, 0) << fresh.err;
  EXPECT_EQ(ReadFile(dir_ / "new" / "hello.txt"), "Hello from the fake plugin.\n");
  fs::permissions(out / "hello.txt", fs::perms::owner_all);
}

// APL archives date files from 1980 to 2107: a file dated outside is packed without a date, and
// pack says so; other plugins' formats are theirs to know.
TEST_F(WcxhostRun, PackNotesAFileItCantDate) {
  const fs::path old = dir_ / "old.txt";
  WriteFile(old, "old");
  WriteFile(dir_ / "new.txt", "new");
  fs::last_write_time(old, fs::last_write_time(old) - std::chrono::hours(24 * 365 * 60));
  const fs::path ours = Full(ZORVENT_PLUGIN_PATH);
  const std::string note = "wcxhost: note: " + old.string() + " is dated 19";
  const ProcessResult packed = RunWith(ours, {"pack", (dir_ / "old.apl").string(), old.string()});
  EXPECT_EQ(packed.status, 0) << packed.err;
  EXPECT_TRUE(Contains(packed.err, note)) << packed.err;
  EXPECT_TRUE(Contains(packed.err,
                       "the archive holds no date, and an extracted copy gets the "
                       "time of extraction"))
      << packed.err;
  const ProcessResult dated =
      RunWith(ours, {"pack", (dir_ / "new.apl").string(), (dir_ / "new.txt").string()});
  EXPECT_FALSE(Contains(dated.err, "note:")) << dated.err;
  const ProcessResult other = Run({"pack", (dir_ / "old.fake").string(), old.string()});
  EXPECT_FALSE(Contains(other.err, "note:")) << other.err;
}

}  // namespace
}  // namespace wcxhost::test
