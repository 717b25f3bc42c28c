// A failure names its cause, found from outside the plugin: a file too large for APL archives,
// a code page setting our plugin can't use, a source that can't be read, a device without
// room, a folder or a file where an entry goes.
#include <gtest/gtest.h>

#include <random>

#include "wcxhost_run.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace wcxhost::test {
namespace {

class Causes : public WcxhostRun {
 protected:
  fs::path Ours() const { return Full(ZORVENT_PLUGIN_PATH); }

  void SetCodePage(const std::string& value) {
    WriteFile(ini_().parent_path() / "aplib-config.ini",
              "[packer_options]\nblock_size=65536\ncodepage=" + value + "\n");
  }

  // Bytes that don't compress, so that the archive is as large as they are.
  static std::string RandomBytes(std::size_t count) {
    std::mt19937 generator(7);
    std::string bytes(count, '\0');
    for (char& byte : bytes) byte = static_cast<char>(generator() & 0xFF);
    return bytes;
  }
};

TEST_F(Causes, AFileOf2GiBOrMoreIsNamedWithTheLimit) {
  const fs::path big = dir_ / "big.iso";
  { std::ofstream(big, std::ios::binary).put('x'); }
  fs::resize_file(big, 2'147'483'648u);  // sparse: the plugin refuses it by its size
  const ProcessResult run = RunWith(Ours(), {"pack", (dir_ / "big.apl").string(), big.string()});
  EXPECT_EQ(run.status, 1);
  EXPECT_TRUE(Contains(run.err, "E_NOT_SUPPORTED (24)")) << run.err;
  EXPECT_TRUE(Contains(run.err, "; " + big.string() +
                                    " is 2,147,483,648 bytes, and APL archives hold files below "
                                    "2 GiB (2,147,483,648 bytes)"))
      << run.err;
  EXPECT_FALSE(fs::exists(dir_ / "big.apl"));
  fs::remove(big);
}

#ifndef _WIN32
// The Windows build ignores the key. A code page the build can't use is named, only for our
// plugin and only when it is the cause.
TEST_F(Causes, ACodePageSettingOurPluginCantUseIsNamed) {
  WriteFile(dir_ / "a.txt", "a");
  ASSERT_EQ(RunWith(Ours(), {"pack", (dir_ / "a.apl").string(), (dir_ / "a.txt").string()}).status,
            0);
  struct Case {
    std::string value;
    std::string command;
    bool ours;
    int status;
  };
  const std::vector<Case> cases{
      {"932", "pack", true, 1},  {"cp1251", "list", true, 1}, {"932", "test", true, 1},
      {"1251", "pack", true, 0}, {"65001", "list", true, 0},  {"932", "test", false, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command + " with codepage=" + c.value);
    SetCodePage(c.value);
    std::vector<std::string> arguments{c.command, (dir_ / "a.apl").string()};
    if (c.command == "pack")
      arguments = {"pack", (dir_ / "b.apl").string(), (dir_ / "a.txt").string()};
    const ProcessResult run =
        c.ours ? RunWith(Ours(), arguments) : Run({c.command, archive_.string()}, "unsupported");
    EXPECT_EQ(run.status, c.status) << run.err;
    const std::string cause =
        "aplib-config.ini (" + (ini_().parent_path() / "aplib-config.ini").string() +
        ") sets codepage=" + c.value + ", which is not a single-byte code page this build knows";
    EXPECT_EQ(Contains(run.err, cause), c.ours && c.status != 0) << run.err;
  }
}
#endif

// The source can't be opened: the message names it, not only the archive.
TEST_F(Causes, ASourceThatCantBeReadIsNamed) {
  const fs::path source = dir_ / "locked.txt";
  WriteFile(source, "secret");
  std::vector<std::string> arguments{"pack", (dir_ / "locked.apl").string(), source.string()};
#ifdef _WIN32
  // Held open without sharing, as another program may hold it.
  const HANDLE held =
      CreateFileW(source.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  const ProcessResult run = RunWith(Ours(), arguments);
  CloseHandle(held);
  const std::string reason = "can't read " + source.string() + ": ";
#else
  fs::permissions(source, fs::perms::none);
  ProcessResult run;
  if (geteuid() == 0) {
    // Root reads every file, except in a user namespace a file whose owner it does not map.
    ASSERT_EQ(chown(source.c_str(), 12345, 12345), 0);
    std::vector<std::string> unshared{
        "-r", Full(WCXHOST_PATH).string(), "--plugin", Ours().string(), "--ini", ini_().string()};
    unshared.insert(unshared.end(), arguments.begin(), arguments.end());
    run = RunProcess("/usr/bin/unshare", unshared, {}, {}, dir_);
    if (Contains(run.err, "unshare")) GTEST_SKIP() << "no user namespace here: " << run.err;
  } else {
    run = RunWith(Ours(), arguments);
  }
  const std::string reason = "can't read " + source.string() + ": permission denied";
#endif
  EXPECT_EQ(run.status, 1);
  EXPECT_TRUE(Contains(run.err, "; " + reason)) << run.err;
  EXPECT_FALSE(fs::exists(dir_ / "locked.apl"));
}

#ifndef _WIN32
// A folder on a device of 1 MiB, in a mount namespace of the test's own (a user namespace
// lets a user mount one), for a pack and an extraction of 4 MiB that doesn't compress.
TEST_F(Causes, AFullDeviceIsNamedWithItsFreeSpace) {
  const fs::path source = dir_ / "noise.bin";
  WriteFile(source, RandomBytes(4u << 20));
  ASSERT_EQ(RunWith(Ours(), {"pack", (dir_ / "noise.apl").string(), source.string()}).status, 0);
  const fs::path small = dir_ / "small";
  fs::create_directories(small);
  struct Case {
    std::vector<std::string> arguments;
    std::string folder;
  };
  const std::vector<Case> cases{
      {{"pack", (small / "noise.apl").string(), source.string()}, small.string()},
      {{"extract", (dir_ / "noise.apl").string(), small.string()}, small.string()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments[0]);
    std::vector<std::string> words{
        "-rm",          "sh",
        "-c",           "mount -t tmpfs -o size=1m none \"$0\" && exec \"$@\"",
        small.string(), Full(WCXHOST_PATH).string(),
        "--plugin",     Ours().string(),
        "--ini",        ini_().string()};
    words.insert(words.end(), c.arguments.begin(), c.arguments.end());
    const ProcessResult run = RunProcess("/usr/bin/unshare", words, {}, {}, dir_);
    if (Contains(run.err, "unshare") || Contains(run.err, "mount"))
      GTEST_SKIP() << "no mount namespace here: " << run.err;
    EXPECT_EQ(run.status, 1) << run.err;
    EXPECT_TRUE(Contains(run.err, "E_EWRITE (19)")) << run.err;
    EXPECT_TRUE(Contains(run.err, "; no space left on the device of " + c.folder +
                                      " (1,048,576 bytes free, about 4,"))
        << run.err;
  }
  EXPECT_TRUE(fs::is_empty(small));
}
#endif

// What stands where an entry goes: a folder where the file goes, a file where its folder goes.
// Neither is handed to the plugin.
TEST_F(Causes, AFolderOrAFileInTheWayIsNamed) {
  const fs::path out = dir_ / "out";
  fs::create_directories(out / "hello.txt");
  WriteFile(out / "docs", "a file where the folder goes");
  const ProcessResult run = Run({"extract", archive_.string(), out.string()});
  EXPECT_EQ(run.status, 1);
  EXPECT_TRUE(Contains(
      run.err, "extract hello.txt: a folder is in the way: " + (out / "hello.txt").string() + "\n"))
      << run.err;
  EXPECT_TRUE(Contains(run.err, "a file is in the way: " + (out / "docs").string() + "\n"))
      << run.err;
  EXPECT_TRUE(CallsStartingWith("ProcessFile Operation=2").empty());
  EXPECT_TRUE(fs::is_directory(out / "hello.txt"));
  EXPECT_EQ(ReadFile(out / "docs"), "a file where the folder goes");
}

}  // namespace
}  // namespace wcxhost::test
