// Ctrl+C, SIGTERM and SIGHUP sent to a running wcxhost: the plugin is asked to stop, what
// wcxhost made is removed, one line says so, and the exit status is 128 + the signal.
#include <gtest/gtest.h>
#include <signal.h>

#include "wcxhost_run.h"

namespace wcxhost::test {
namespace {

class Interrupt : public WcxhostRun {
 protected:
  ProcessResult RunSignalledWith(const fs::path& plugin, std::vector<std::string> arguments,
                                 const std::string& mode, const std::vector<SignalStep>& steps,
                                 const fs::path& stdin_file = {}) {
    arguments.insert(arguments.begin(), {"--plugin", plugin.string(), "--ini", ini_().string(),
                                         "--progress", "lines"});
    return RunSignalled(Full(WCXHOST_PATH), arguments,
                        {{"FAKEWCX_LOG", log_().string()},
                         {"FAKEWCX_MODE", mode},
                         {"TMPDIR", (dir_ / "tmp").string()}},
                        stdin_file, dir_, steps);
  }

  // The one line wcxhost ends with, besides the progress lines before it.
  static std::string LastLine(const std::string& err) {
    std::string line;
    std::istringstream lines(err);
    for (std::string next; std::getline(lines, next);) {
      if (next.rfind("progress: ", 0) != 0) line = next;
    }
    return line;
  }

  // Every file below `folder`, as paths relative to it.
  static std::vector<std::string> FilesBelow(const fs::path& folder) {
    std::vector<std::string> files;
    if (!fs::exists(folder)) return files;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(folder)) {
      if (!entry.is_directory()) files.push_back(entry.path().lexically_relative(folder).string());
    }
    return files;
  }
};

struct Case {
  const char* label;
  const char* command;
  const char* mode;
  int signal;
  const char* removed;  // the end of the last line
};

void PrintTo(const Case& c, std::ostream* out) { *out << c.label; }

class InterruptFake : public Interrupt, public ::testing::WithParamInterface<Case> {};

// The fake plugin either stops at the answer 0 (and removes what it wrote) or ignores it and
// finishes; either way nothing of the run is left, an earlier archive or file stays as it was.
TEST_P(InterruptFake, AsksThePluginToStopAndRemovesWhatWasMade) {
  const Case& c = GetParam();
  WriteFile(dir_ / "data.txt", std::string(5000, 'd'));
  WriteFile(dir_ / "old.fake", "an earlier archive");
  fs::create_directories(dir_ / "tmp");
  const fs::path out = dir_ / "new" / "out";
  std::vector<std::string> arguments{c.command};
  const std::string command = c.command;
  if (command == "pack")
    arguments.insert(arguments.end(), {(dir_ / "old.fake").string(), (dir_ / "data.txt").string()});
  if (command == "mempack") arguments.push_back((dir_ / "old.fake").string());
  if (command == "test") arguments.push_back(archive_.string());
  if (command == "extract") arguments.insert(arguments.end(), {archive_.string(), out.string()});
  const ProcessResult run = RunSignalledWith(Full(FAKE_PLUGIN_PATH), arguments, c.mode,
                                             {{"progress: ", c.signal}}, dir_ / "data.txt");

  EXPECT_EQ(run.status, 128 + c.signal) << run.err;
  EXPECT_FALSE(run.killed);
  const std::string last = LastLine(run.err);
  EXPECT_EQ(last.rfind("wcxhost: interrupted by SIG", 0), 0u) << run.err;
  EXPECT_TRUE(Contains(last, c.removed)) << last;
  EXPECT_EQ(CallsStartingWith("Progress answered 0").size(), 1u) << "the plugin was not told";
  EXPECT_EQ(ReadFile(dir_ / "old.fake"), "an earlier archive");
  ExpectNoPartialArchive();
  EXPECT_FALSE(fs::exists(dir_ / "new")) << "extract left its target folder";
  EXPECT_EQ(FilesBelow(dir_ / "tmp"), std::vector<std::string>{});
  if (command != "pack" || std::string(c.mode) != "slow") {
    EXPECT_TRUE(CallsStartingWith("PackFiles").size() <= 1u);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Commands, InterruptFake,
    ::testing::Values(
        Case{"PackIgnored", "pack", "slow", SIGINT, ": removed the partial archive "},
        Case{"PackHonoured", "pack", "slow honour_cancel", SIGTERM, ": nothing was left to remove"},
        Case{"ExtractIgnored", "extract", "slow", SIGHUP, "removed the partial file "},
        Case{"ExtractHonoured", "extract", "slow honour_cancel", SIGINT, "removed the folder "},
        Case{"TestIgnored", "test", "slow", SIGINT, ": nothing was left to remove"},
        Case{"MemPackIgnored", "mempack", "slow", SIGTERM, ": removed the partial archive "},
        Case{"MemPackHonoured", "mempack", "slow honour_cancel", SIGINT,
             ": removed the partial archive "}),
    [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.label); });

// A plugin that goes on after the answer 0: a second signal ends wcxhost there and then.
TEST_F(Interrupt, ASecondSignalEndsTheProcessAtOnce) {
  WriteFile(dir_ / "data.txt", "data");
  const ProcessResult run = RunSignalledWith(
      Full(FAKE_PLUGIN_PATH), {"pack", (dir_ / "x.fake").string(), (dir_ / "data.txt").string()},
      "slow deaf", {{"progress: ", SIGINT}, {"Progress answered 0", SIGTERM, log_()}});
  EXPECT_TRUE(run.killed) << run.err;
  EXPECT_EQ(run.status, 128 + SIGTERM);
  EXPECT_FALSE(Contains(run.err, "interrupted")) << run.err;
}

// Our own plugin on a file of many blocks, packing on one thread (which runs to its end) and
// on two (which stop at the answer 0), and extracting it.
TEST_F(Interrupt, StopsOurPluginPackingAndExtractingALargeFile) {
  const fs::path plugin = Full(ZORVENT_PLUGIN_PATH);
  const fs::path big = dir_ / "big.bin";
  std::string data;
  for (int i = 0; data.size() < (16u << 20); ++i) data += "line " + std::to_string(i) + "\n";
  WriteFile(big, data);
  fs::create_directories(dir_ / "tmp");
  for (const char* threads : {"1", "2"}) {
    SCOPED_TRACE(std::string("threads=") + threads);
    WriteFile(ini_().parent_path() / "aplib-config.ini",
              std::string("[packer_options]\nthreads=") + threads + "\n");
    const ProcessResult pack = RunSignalledWith(
        plugin, {"pack", (dir_ / "big.apl").string(), big.string()}, "", {{"progress: ", SIGINT}});
    EXPECT_EQ(pack.status, 130) << pack.err;
    EXPECT_TRUE(Contains(LastLine(pack.err), "wcxhost: interrupted by SIGINT: ")) << pack.err;
    EXPECT_FALSE(fs::exists(dir_ / "big.apl"));
    ExpectNoPartialArchive();
    EXPECT_EQ(FilesBelow(dir_ / "tmp"), std::vector<std::string>{});
  }

  ASSERT_EQ(RunWith(plugin, {"pack", (dir_ / "big.apl").string(), big.string()}).status, 0);
  const fs::path out = dir_ / "out";
  fs::create_directories(out);
  const ProcessResult extract = RunSignalledWith(
      plugin, {"extract", (dir_ / "big.apl").string(), out.string()}, "", {{"progress: ", SIGINT}});
  EXPECT_EQ(extract.status, 130) << extract.err;
  EXPECT_TRUE(Contains(LastLine(extract.err), "wcxhost: interrupted by SIGINT: ")) << extract.err;
  EXPECT_EQ(FilesBelow(out), std::vector<std::string>{});
  EXPECT_EQ(FilesBelow(dir_ / "tmp"), std::vector<std::string>{});
}

}  // namespace
}  // namespace wcxhost::test
