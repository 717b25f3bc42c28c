// wcxhost run as a program against the fake plugin: what it calls, in which order, with
// which arguments, and what it prints and answers.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <sstream>

#include "host_error.h"
#include "text.h"
#include "wcxhost_run.h"

namespace wcxhost::test {
namespace {

// These are 28 bytes, the same figure that the listing shows as the size of hello.txt and that the
// test command reports as progress.
const std::string kHello = "Hello from the fake plugin.\n";

// The log is read by position, so this test fixes the order of the opening calls: default
// parameters, both callbacks without an archive, OpenArchive, then both callbacks again with the
// handle. What follows depends on the number of entries and is checked by first, last and matching
// calls instead.
TEST_F(WcxhostRun, IntroducesItselfBeforeListingAndPrintsTheTable) {
  const ProcessResult run = Run({"list", archive_.string()});
  ASSERT_EQ(run.status, 0) << run.err;

  std::vector<std::string> calls = Calls();
#ifndef _WIN32
  // Linux plugins first get Double Commander's start-up record.
  ASSERT_FALSE(calls.empty());
  // Both folders are expected with a closing slash. PluginDir is the plugin's own folder, while
  // PluginConfDir is the folder of the ini file, so the two need not be the same place.
  EXPECT_EQ(calls[0], "ExtensionInitialize StructSize=65588 PluginDir=[" +
                          Full(FAKE_PLUGIN_PATH).parent_path().string() + "/] PluginConfDir=[" +
                          ini_().parent_path().string() +
                          "/] InputBox=set MessageBox=set rest=zero");
  // Dropping the Linux-only record lets the indexes below mean the same calls on both platforms.
  calls.erase(calls.begin());
#endif
  // Indexes 0 to 5 are read next, so a shorter log has to stop the test here instead of being read
  // past its end.
  ASSERT_GE(calls.size(), 6u);
  EXPECT_EQ(calls[0],
            "PackSetDefaultParams size=272 hi=2 low=10 DefaultIniName=[" + ini_().string() + "]");
  // No archive is open yet: the handle is -1, never null.
  EXPECT_EQ(calls[1], "SetProcessDataProc hArcData=-1 proc=set");
  EXPECT_EQ(calls[2], "SetChangeVolProc hArcData=-1 proc=set");
  EXPECT_EQ(calls[3], "OpenArchive ArcName=[" + archive_.string() + "] OpenMode=0");
  // Then again with the archive's handle.
  EXPECT_EQ(calls[4], "SetProcessDataProc hArcData=set proc=set");
  EXPECT_EQ(calls[5], "SetChangeVolProc hArcData=set proc=set");
  EXPECT_TRUE(fs::is_directory(ini_().parent_path()));
  EXPECT_EQ(calls.back(), "CloseArchive");
  // A listing moves from one header to the next by asking the plugin to skip the entry: operation
  // 0 with both destinations null.
  for (const std::string& call : CallsStartingWith("ProcessFile")) {
    EXPECT_EQ(call, "ProcessFile Operation=0 DestPath=null DestName=null");
  }
  // The match is by prefix, so calls to ReadHeaderEx or ReadHeaderExW would be counted here too.
  EXPECT_EQ(CallsStartingWith("ReadHeader").size(), 4u);  // three entries and the end

  // This row is outside the platform branches: hello.txt shows DOS-style attribute letters on
  // Linux as well. The rows of the other two entries differ by platform in their attributes, and
  // the nested one in its path separator.
  EXPECT_TRUE(
      Contains(run.out, "2024-03-15 12:34:56  -----a              28          14  hello.txt\n"))
      << run.out;
#ifdef _WIN32
  EXPECT_TRUE(Contains(run.out, "----d-               0           0  docs\n")) << run.out;
  EXPECT_TRUE(Contains(run.out, "-----a            3000        1500  docs\\note.txt\n")) << run.out;
#else
  EXPECT_TRUE(Contains(run.out, "drwxrwxr-x           0           0  docs\n")) << run.out;
  EXPECT_TRUE(Contains(run.out, "-rw-rw-r--        3000        1500  docs/note.txt\n")) << run.out;
#endif
  // The directory counts as one of the three although it adds no bytes: 28 + 0 + 3000 = 3028.
  EXPECT_TRUE(Contains(run.out, "3 file(s), 3028 bytes")) << run.out;
}

// Testing opens the archive with mode 1 where listing uses 0. For a file, operation 1 is sent with
// an empty DestName, not a null one; the directory between the two files has nothing to test and
// is skipped with operation 0 and null, as in a listing.
TEST_F(WcxhostRun, TestsWithAnEmptyDestNameAndReportsProgressAsLines) {
  const ProcessResult run = Run({"test", archive_.string()});
  ASSERT_EQ(run.status, 0) << run.err;

  EXPECT_EQ(CallsStartingWith("OpenArchive")[0],
            "OpenArchive ArcName=[" + archive_.string() + "] OpenMode=1");
  const std::vector<std::string> processed = CallsStartingWith("ProcessFile");
  // The three elements are indexed below, so the count is asserted first. It also shows that every
  // entry gets its own ProcessFile call, the directory included.
  ASSERT_EQ(processed.size(), 3u);
  EXPECT_EQ(processed[0], "ProcessFile Operation=1 DestPath=null DestName=[]");
  EXPECT_EQ(processed[1], "ProcessFile Operation=0 DestPath=null DestName=null");  // the directory
  EXPECT_EQ(processed[2], "ProcessFile Operation=1 DestPath=null DestName=[]");
  EXPECT_TRUE(Contains(run.out, "test hello.txt: E_SUCCESS (0): success")) << run.out;
  EXPECT_TRUE(Contains(run.err, "progress: hello.txt +28 bytes\n")) << run.err;
}

// The full target path is put together by the host and passed in DestName, with DestPath left
// null. The plugin is asked only to skip the docs entry, yet docs/note.txt must arrive in its
// folder, so that folder can't depend on an extract call for the directory entry.
TEST_F(WcxhostRun, ExtractsToFullDestNamesBelowTheTargetDirectory) {
  const fs::path out = dir_ / "out";
  const ProcessResult run = Run({"extract", archive_.string(), out.string()});
  ASSERT_EQ(run.status, 0) << run.err;

  const std::vector<std::string> processed = CallsStartingWith("ProcessFile");
  ASSERT_EQ(processed.size(), 3u);
  EXPECT_EQ(processed[0], "ProcessFile Operation=2 DestPath=null DestName=[" +
                              (out / "hello.txt").string() + "]");
  EXPECT_EQ(processed[1], "ProcessFile Operation=0 DestPath=null DestName=null");
  EXPECT_EQ(processed[2], "ProcessFile Operation=2 DestPath=null DestName=[" +
                              (out / "docs" / "note.txt").string() + "]");
  EXPECT_EQ(ReadFile(out / "hello.txt"), kHello);
  EXPECT_EQ(ReadFile(out / "docs" / "note.txt"), std::string(3000, 'z'));
  // Progress names the archive's entry.
  EXPECT_TRUE(Contains(run.err, "progress: hello.txt +14 bytes\n")) << run.err;
}

// In this mode the archive holds six entries, of which only good.txt stays below the target. One
// bad name doesn't end the run: the good entry is still extracted, the five others are passed
// over, and the exit status is 1 because some failed.
TEST_F(WcxhostRun, RefusesEntriesThatWouldLeaveTheTargetDirectory) {
  // The target lies two levels down so that a name climbing one level would land in "nested",
  // still inside the test's own folder, where the checks at the end can look for it.
  const fs::path out = dir_ / "nested" / "out";
  const ProcessResult run = Run({"extract", archive_.string(), out.string()}, "escape");
  EXPECT_EQ(run.status, 1);

  const std::vector<std::string> extracted = CallsStartingWith("ProcessFile Operation=2");
  ASSERT_EQ(extracted.size(), 1u);
  EXPECT_EQ(extracted[0],
            "ProcessFile Operation=2 DestPath=null DestName=[" + (out / "good.txt").string() + "]");
  // The plugin reads its archive in sequence, so a refused entry still needs a ProcessFile call to
  // get to the next header. One extraction and five skips account for the six entries.
  EXPECT_EQ(CallsStartingWith("ProcessFile Operation=0").size(),
            5u);  // refused entries are skipped
  // The list is the same on both platforms, so names with backslashes or a drive letter must be
  // refused on Linux too. The last name shows why looking at the start alone is not enough:
  // "sub/.." cancels out, and the second ".." then leaves the target.
  for (const char* name : {"../evil1.txt", "..\\evil2.txt", "/tmp/evil3.txt", "C:\\evil4.txt",
                           "sub/../../evil5.txt"}) {
    EXPECT_TRUE(Contains(run.err, std::string("extract ") + name + ": refused")) << name << "\n"
                                                                                 << run.err;
  }
  EXPECT_FALSE(fs::exists(dir_ / "nested" / "evil1.txt"));
  EXPECT_FALSE(fs::exists(dir_ / "nested" / "evil5.txt"));
  EXPECT_TRUE(Contains(run.err, "5 of 6 entries failed")) << run.err;
}

// An unterminated name is repaired and not treated as a failure: the status stays 0, the listing
// goes on, and a warning on standard error tells of the cut.
TEST_F(WcxhostRun, CutsANameThatFillsTheWholeField) {
  const ProcessResult run = Run({"list", archive_.string()}, "long_name");
  ASSERT_EQ(run.status, 0) << run.err;
  // The two spaces before and the line end after pin the length exactly. A name field of 260
  // characters leaves 259 once the last one is given up for the terminator; 258 or 260 letters
  // would not match.
  EXPECT_TRUE(Contains(run.out, "  " + std::string(259, 'n') + "\n")) << run.out;
  EXPECT_TRUE(Contains(run.err, "without a terminating zero")) << run.err;
}

// The plugin gets the source split in two: SrcPath is the folder with its closing separator, and
// AddList holds the name relative to it. Progress, on the other hand, shows the source's full
// path.
TEST_F(WcxhostRun, PacksOneFileWithFullPathsAndADoubleZeroList) {
  const fs::path source = dir_ / "src" / "data.txt";
  const std::string data(5000, 'd');
  WriteFile(source, data);
  const fs::path packed = dir_ / "packed.fake";
  const ProcessResult run = Run({"pack", packed.string(), source.string()});
  ASSERT_EQ(run.status, 0) << run.err;

  const std::string source_dir =
      (dir_ / "src").string() + static_cast<char>(fs::path::preferred_separator);
  ASSERT_EQ(CallsStartingWith("PackFiles").size(), 1u);
  // The archive is written under a name of its own beside ARCHIVE, with its extension, and
  // takes ARCHIVE's name when complete.
  const std::string call = CallsStartingWith("PackFiles")[0];
  // Only the start and the end of the temporary name are checked, here and in the next check,
  // because the part between "packed.wcxhost-" and ".fake" is the host's choice. Keeping the
  // folder the same is what lets the finished file take its final name by a rename.
  EXPECT_TRUE(Contains(call, "PackFiles PackedFile=[" + (dir_ / "packed.wcxhost-").string()))
      << call;
  EXPECT_TRUE(
      Contains(call, ".fake] SubPath=null SrcPath=[" + source_dir + "] AddList=[data.txt] Flags=0"))
      << call;
  ExpectNoPartialArchive();
  // The four letters in front come from the plugin; comparing the whole file shows that the 5000
  // bytes arrived complete under the final name.
  EXPECT_EQ(ReadFile(packed), "FAKE" + data);
  EXPECT_TRUE(Contains(run.err, "progress: " + source.string() + " +1000 bytes\n")) << run.err;
  EXPECT_TRUE(Contains(run.out, "E_SUCCESS (0)")) << run.out;
}

// PackToMem may take less than it is offered, so the host has to offer the rest again, in order,
// until all of standard input is taken. The archive's contents are the proof: a piece skipped or
// sent twice would change them.
TEST_F(WcxhostRun, MemPacksStandardInputReofferingWhatWasNotTaken) {
  std::string data;
  // The repeating alphabet makes the position of a byte matter. With a single repeated letter,
  // pieces written in the wrong order would still compare equal.
  for (int i = 0; i < 10000; ++i) data.push_back(static_cast<char>('a' + i % 26));
  const fs::path input = dir_ / "input.bin";
  WriteFile(input, data);
  const fs::path archive = dir_ / "x.tar.apl";
  // A file of the user's that a careless partial name would take.
  const fs::path download = dir_ / "x.tar.apl.part";
  WriteFile(download, "half a download");
  const ProcessResult run = Run({"mempack", archive.string()}, "", input);
  ASSERT_EQ(run.status, 0) << run.err;

  EXPECT_EQ(ReadFile(archive), "FAKE" + data);
  EXPECT_EQ(ReadFile(download), "half a download");
  ExpectNoPartialArchive();
  // StartMemPack is given only the archive's last name component, neither the full path nor the
  // temporary name that the data is first written under.
  EXPECT_EQ(CallsStartingWith("StartMemPack")[0], "StartMemPack Options=0 FileName=[x.tar.apl]");
  const std::vector<std::string> done = CallsStartingWith("DoneMemPack");
  ASSERT_EQ(done.size(), 1u);
  // The output is 4 bytes longer than the input, which is the "FAKE" mark at the front: 10000 + 4
  // = 10004. These totals are logged at the end of the job, so they cover all the PackToMem calls
  // together.
  EXPECT_TRUE(Contains(done[0], "input=10000 output=10004")) << done[0];
  // Ordinary PackToMem calls leave no line in the log, as the packed data above shows that they
  // took place. A line with this prefix stands for a call out of order, so none may be found.
  EXPECT_TRUE(CallsStartingWith("PackToMem").empty())
      << "called after MEMPACK_DONE, or without SeekBy";
}

// Names reach the plugin in the ANSI code page (on Linux as their bytes); a name the code
// page can't hold is refused before the plugin sees it.
TEST_F(WcxhostRun, PassesNonAsciiNamesInTheAnsiCodePageOrRefusesThem) {
  for (const char* name : {"caf\xC3\xA9", "\xD0\xB4\xD0\xB0\xD0\xBD\xD0\xBD\xD1\x8B\xD0\xB5"}) {
    const fs::path source = dir_ / text::PathFromUtf8(std::string(name) + ".txt");
    const fs::path packed = dir_ / text::PathFromUtf8(std::string(name) + ".fake");
    WriteFile(source, "data");
    // What the code page can hold depends on the machine, so the expected outcome is worked out at
    // run time with the conversion functions of text.h. Both paths are tried, since either one
    // alone is enough to make the command refuse.
    bool representable = true;
    try {
      text::AnsiFromPath(packed);
      text::AnsiFromPath(source);
    } catch (const HostError&) {
      representable = false;
    }
    const ProcessResult run = Run({"pack", text::Utf8FromPath(packed), text::Utf8FromPath(source)});
    if (representable) {
      EXPECT_EQ(run.status, 0) << name << "\n" << run.err;
      EXPECT_EQ(ReadFile(packed), "FAKEdata") << name;
    } else {
      // An unrepresentable name counts as a usage error, status 2, and not as a failure of the
      // plugin, and no archive may be left under that name.
      EXPECT_EQ(run.status, 2) << name << "\n" << run.err;
      EXPECT_TRUE(Contains(run.err, "can't be expressed in the ANSI code page")) << run.err;
      EXPECT_FALSE(fs::exists(packed));
    }
  }
}

// One row of the failure table. The mode selects how the fake plugin misbehaves, and
// expected_error is a part of standard error, not the whole of it. The pointers refer to string
// literals, which live as long as the program, so rows can be copied freely.
struct FailureCase {
  const char* label;
  const char* mode;
  const char* command;
  const char* expected_error;
};

// GoogleTest finds this function by argument-dependent lookup, so it has to stay in the namespace
// of FailureCase. Without it a failing case would be shown as the raw bytes of the struct.
void PrintTo(const FailureCase& c, std::ostream* out) { *out << c.label; }

// Joins the fixture that runs the program with GoogleTest's parameter access, so that one test
// body can serve every row of the table below.
class WcxhostFailure : public WcxhostRun, public ::testing::WithParamInterface<FailureCase> {};

// Whatever the plugin's failure, the host must answer with status 1, name the reason, clean up its
// partial output and finish the call sequence it began: CloseArchive after a successful open,
// DoneMemPack after a started job.
TEST_P(WcxhostFailure, NamesTheResultCodeAndLeavesNoOutputBehind) {
  const FailureCase& c = GetParam();
  const fs::path target = dir_ / "target";
  std::vector<std::string> arguments{c.command};
  // The commands differ in what they take: mempack gets only the archive to write, extract gets
  // the archive and a target folder, and list and test get just the archive.
  if (std::string(c.command) == "mempack") {
    arguments.push_back(target.string());
  } else {
    arguments.push_back(archive_.string());
    if (std::string(c.command) == "extract") arguments.push_back(target.string());
  }
  // Input is supplied for every command so that one call below fits all rows; it is mempack that
  // packs it.
  const fs::path input = dir_ / "input.bin";
  WriteFile(input, "some input");
  const ProcessResult run = Run(arguments, c.mode, input);
  EXPECT_EQ(run.status, 1) << run.err;
  EXPECT_TRUE(Contains(run.err, c.expected_error)) << run.err;
  EXPECT_FALSE(fs::exists(dir_ / "target.part"));
  ExpectNoPartialArchive();
  if (std::string(c.command) == "mempack") {
    EXPECT_FALSE(fs::exists(target));
    EXPECT_EQ(CallsStartingWith("DoneMemPack").size(), 1u);  // the job is ended even so
  }
  // Two kinds of row have nothing to close: mempack works without OpenArchive, and in
  // "not_archive" mode the open itself is refused, so no handle exists. In the other rows
  // CloseArchive must be the last call even though an entry failed.
  if (std::string(c.command) != "mempack" && std::string(c.mode) != "not_archive") {
    EXPECT_EQ(Calls().back(), "CloseArchive");
  }
}

// "not_archive" has two rows because the refusal is checked from two sides: once that the message
// names OpenArchive, once that it gives the result code. The bad CRC likewise runs under both test
// and extract.
INSTANTIATE_TEST_SUITE_P(
    Results, WcxhostFailure,
    ::testing::Values(
        FailureCase{"TestBadCrc", "bad_crc", "test",
                    "E_BAD_ARCHIVE (13): the archive is damaged: the CRC-32 of the unpacked file "
                    "does not match"},
        FailureCase{"ExtractBadCrc", "bad_crc", "extract", "extract hello.txt: E_BAD_ARCHIVE (13)"},
        FailureCase{"NotAnArchive", "not_archive", "list", "OpenArchive refused"},
        FailureCase{"NotAnArchiveCode", "not_archive", "test", "E_UNKNOWN_FORMAT (14)"},
        FailureCase{"MemPackWriteError", "mempack_fail", "mempack",
                    "PackToMem answered E_EWRITE (19)"}),
    [](const ::testing::TestParamInfo<FailureCase>& info) {
      // The label becomes part of the test's name, so each one must be unique and made of letters
      // and digits, as GoogleTest requires.
      return std::string(info.param.label);
    });

// Three kinds of failure are kept apart for scripts: 2 for a command line that makes no sense, 3
// for a plugin that can't be loaded or lacks the functions a command needs, and 1 for a command
// that was understood but failed, here on a missing archive. RunRaw is used because each row
// spells out its own --plugin option.
TEST_F(WcxhostRun, ExitStatusTellsUsageErrorsFromPluginErrors) {
  const std::string fake = Full(FAKE_PLUGIN_PATH).string();
  const std::string minimal = Full(FAKE_MINIMAL_PLUGIN_PATH).string();
  struct Case {
    std::vector<std::string> arguments;
    int status;
    std::string message;
  };
  // The two rows with the minimal plugin show that the functions required depend on the command:
  // list and mempack each name their own missing set. OpenArchive is not in the first set because
  // this plugin does export it.
  const std::vector<Case> cases{
      {{}, 2, "no command given"},
      {{"--plugin", fake, "frobnicate"}, 2, "unknown command 'frobnicate'"},
      {{"--plugin", fake, "list"}, 2, "usage: wcxhost list ARCHIVE"},
      {{"--plugin", fake, "pack", "a"}, 2, "usage: wcxhost pack ARCHIVE PATH..."},
      {{"--progress", "sideways", "info"}, 2, "--progress takes"},
      {{"--bogus", "info"}, 2, "unknown option '--bogus'"},
      {{"--plugin", (dir_ / "missing.wcx").string(), "info"}, 3, "can't load the plugin"},
      {{"--plugin", archive_.string(), "info"}, 3, "can't load the plugin"},
      {{"--plugin", minimal, "list", archive_.string()},
       3,
       "does not export ReadHeader, ProcessFile, CloseArchive"},
      {{"--plugin", minimal, "mempack", "x"},
       3,
       "does not export StartMemPack, PackToMem, DoneMemPack"},
      {{"--plugin", fake, "list", (dir_ / "missing.fake").string()}, 1, "no such archive"},
  };
  for (const Case& c : cases) {
    const ProcessResult run = RunRaw(c.arguments);
    // The command line is put together again as text because the loop goes on after a failed
    // check, and the message has to tell which row it belongs to.
    std::string shown;
    for (const std::string& word : c.arguments) shown += word + " ";
    EXPECT_EQ(run.status, c.status) << shown << "\n" << run.err;
    EXPECT_TRUE(Contains(run.err, c.message)) << shown << "\n" << run.err;
  }
  // The log is not cleared between the rows, so this one check covers all of them, including the
  // missing archive, which must be noticed before the plugin is asked to open it.
  EXPECT_TRUE(CallsStartingWith("OpenArchive").empty()) << "a failed command reached the plugin";
}

// The info command works even with a plugin that list rejects for its missing functions, since
// showing what is missing is its purpose.
TEST_F(WcxhostRun, InfoShowsExportsAndCapabilities) {
  const ProcessResult run = RunRaw({"--plugin", Full(FAKE_MINIMAL_PLUGIN_PATH).string(), "info"});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_TRUE(Contains(run.out, "  OpenArchive            yes\n")) << run.out;
  EXPECT_TRUE(Contains(run.out, "  ReadHeader             no\n")) << run.out;
  EXPECT_TRUE(Contains(run.out, "  PackSetDefaultParams   no\n")) << run.out;
  // The number is a sum of flags: 1 for PK_CAPS_NEW, 32 for PK_CAPS_MEMPACK and 64 for
  // PK_CAPS_BY_CONTENT make 97, or 0x61.
  EXPECT_TRUE(Contains(run.out,
                       "capabilities: 97 (0x61): PK_CAPS_NEW PK_CAPS_MEMPACK PK_CAPS_BY_CONTENT\n"))
      << run.out;
}

// Here the plugin is the first word without --plugin, and no --ini is given. The ini path must
// then come from the user's configuration folder, which for these runs lies below the test's own
// folder, and its "zorvent" folder must exist afterwards.
TEST_F(WcxhostRun, OlderFormTakesThePluginFirstAndTheIniFromTheUserConfigDirectory) {
  const ProcessResult run = RunRaw({Full(FAKE_PLUGIN_PATH).string(), "info"});
  ASSERT_EQ(run.status, 0) << run.err;
  const fs::path ini = dir_ / "config" / "zorvent" / "wcx.ini";
  EXPECT_TRUE(fs::is_directory(ini.parent_path()));
  EXPECT_EQ(CallsStartingWith("PackSetDefaultParams").at(0),
            "PackSetDefaultParams size=272 hi=2 low=10 DefaultIniName=[" + ini.string() + "]");
  EXPECT_TRUE(Contains(run.out, "  PackToMem              yes\n")) << run.out;
}

TEST_F(WcxhostRun, VersionAndHelp) {
  const ProcessResult version = RunRaw({"--version"});
  EXPECT_EQ(version.status, 0);
  // The version output is compared whole, so a further line on standard output would fail here,
  // while the help text is only searched for one line.
  EXPECT_EQ(version.out, std::string("wcxhost ") + ZORVENT_VERSION + "\n");
  const ProcessResult help = RunRaw({"--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_TRUE(Contains(help.out, "mempack ARCHIVE < DATA")) << help.out;
}

TEST_F(WcxhostRun, DefaultPluginIsTheOneBesideElseTheInstalledOne) {
  // An installed layout: PREFIX/bin/wcxhost, PREFIX/lib/zorvent/zorvent.wcx.
  const fs::path bin = dir_ / "prefix" / "bin";
  // The program is copied and the copy is run, because the search for a default plugin starts from
  // the folder of the running program. The original would look around the build folder instead.
  const fs::path host = bin / Full(WCXHOST_PATH).filename();
  // The extension is taken from the built fake plugin, so the copies carry the name that the host
  // looks for on this platform.
  const std::string plugin_name = "zorvent" + Full(FAKE_PLUGIN_PATH).extension().string();
  const fs::path installed = dir_ / "prefix" / "lib" / "zorvent" / plugin_name;
  const fs::path beside = bin / plugin_name;
  fs::create_directories(bin);
  fs::create_directories(installed.parent_path());
  fs::copy_file(Full(WCXHOST_PATH), host);
  fs::copy_file(Full(FAKE_PLUGIN_PATH), installed);

  const ProcessResult from_lib = RunProgram(host, {"info"});
  ASSERT_EQ(from_lib.status, 0) << from_lib.err;
  EXPECT_TRUE(Contains(from_lib.out, "plugin: " + installed.string() + "\n")) << from_lib.out;
  // Besides the printed path, the exports tell which library was really loaded: the full fake
  // plugin has PackToMem and the minimal one does not, so the answer turns from yes to no once the
  // other plugin lies beside the program.
  EXPECT_TRUE(Contains(from_lib.out, "  PackToMem              yes\n")) << from_lib.out;

  // One beside wins over the installed one.
  fs::copy_file(Full(FAKE_MINIMAL_PLUGIN_PATH), beside);
  const ProcessResult from_bin = RunProgram(host, {"info"});
  ASSERT_EQ(from_bin.status, 0) << from_bin.err;
  EXPECT_TRUE(Contains(from_bin.out, "plugin: " + beside.string() + "\n")) << from_bin.out;
  EXPECT_TRUE(Contains(from_bin.out, "  PackToMem              no\n")) << from_bin.out;

  // With neither, the failure names the place beside.
  fs::remove(beside);
  // Both copies must go, or the search would still succeed. The message then has to list both
  // places, so that a user sees where a plugin could be put.
  fs::remove(installed);
  const ProcessResult none = RunProgram(host, {"info"});
  EXPECT_EQ(none.status, kExitNoPlugin);
  EXPECT_TRUE(Contains(none.err, beside.string())) << none.err;
  EXPECT_TRUE(Contains(none.err, installed.string())) << "every place tried is named\n" << none.err;
}

// Each redraw starts with a carriage return and only the end of the bar writes a line feed, which
// is why the two characters are counted separately.
TEST_F(WcxhostRun, ProgressBarRedrawsOneLine) {
  const fs::path source = dir_ / "data.txt";
  WriteFile(source, std::string(4000, 'b'));
  const ProcessResult run =
      RunRaw({"--plugin", Full(FAKE_PLUGIN_PATH).string(), "--ini", ini_().string(), "--progress",
              "bar", "pack", (dir_ / "p.fake").string(), source.string()});
  ASSERT_EQ(run.status, 0) << run.err;
  // The plugin reports 1000 bytes at a time, so 4000 bytes give four redraws. The second stands at
  // 2000 of 4000: 50 percent, with 10 of the bar's 20 cells filled. The total shows as 3.9 KiB
  // because 4000 / 1024 is about 3.906.
  EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\r'), 4) << run.err;
  EXPECT_TRUE(Contains(run.err, "[##########..........]  50%")) << run.err;
  EXPECT_TRUE(Contains(run.err, "] 100%  3.9 KiB / 3.9 KiB")) << run.err;
  EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
}

// The fake Unicode plugin's longest name: 30 folders and a file, 288 units.
[[maybe_unused]] std::string LongEntryName() {
  std::string name;
  for (int i = 0; i < 30; ++i)
    name += std::string("folder") + static_cast<char>('a' + i % 26) + "/";
  return name + "end.txtx" + std::string(40, 'y');
}

// A plugin with the Unicode forms only: every step goes through a W form, names outside any
// code page and longer than 260 units come through whole, sizes of 4 GiB and more read right.
TEST_F(WcxhostRun, DrivesAUnicodeOnlyPluginThroughItsWForms) {
  const fs::path wide = Full(FAKE_WIDE_PLUGIN_PATH);
  // The literal is broken after \x9F because the next character, "e", is a hexadecimal digit and
  // would otherwise be read as part of the escape. The four-byte sequence near the end lies
  // outside the basic plane and needs a surrogate pair in UTF-16, so a conversion that works unit
  // by unit would damage it.
  const std::string unicode =
      "Gr\xC3\xBC\xC3\x9F"
      "e, \xD0\x96\xD1\x91\xD0\xBB\xD1\x82\xD1\x8B\xD0\xB9 "
      "\xE6\x97\xA5\xE6\x9C\xAC \xF0\x9F\x98\x80.txt";
  const ProcessResult listed = RunWith(wide, {"list", archive_.string()});
  ASSERT_EQ(listed.status, 0) << listed.err;
  EXPECT_TRUE(Contains(listed.out, "  " + unicode + "\n")) << listed.out;
  // 5000000000 is above 4294967295, the largest value 32 bits can hold, so it comes out right only
  // if the high halves of both sizes are used.
  EXPECT_TRUE(Contains(listed.out, "5000000000  5000000000  big.bin\n")) << listed.out;
  EXPECT_TRUE(Contains(listed.out, "end.txtx" + std::string(40, 'y') + "\n")) << listed.out;
  EXPECT_FALSE(Contains(listed.err, "without a terminating zero")) << listed.err;
  // The plugin marks calls to its ANSI forms in the log, and none of them may be used while the W
  // form is there. The second prefix has no closing bracket, so it also matches longer remarks
  // after the word.
  EXPECT_TRUE(CallsStartingWith("OpenArchive (ANSI)").empty());
  EXPECT_TRUE(CallsStartingWith("SetProcessDataProc (ANSI").empty());
  const std::vector<std::string> setters = CallsStartingWith("SetProcessDataProcW");
  ASSERT_EQ(setters.size(), 2u);
  EXPECT_EQ(setters[0], "SetProcessDataProcW hArcData=-1");
  EXPECT_EQ(setters[1], "SetProcessDataProcW hArcData=set");
  // The header structure must be cleared before every read, not just before the first, so that
  // nothing of the previous entry shows through in fields that the plugin leaves alone.
  for (const std::string& call : CallsStartingWith("ReadHeaderExW")) {
    EXPECT_EQ(call, "ReadHeaderExW zero-filled=yes");
  }

  const fs::path out = dir_ / "out";
#ifdef _WIN32
  // Paths beyond MAX_PATH can't be made or removed by the C run-time here: extract the rest.
  const ProcessResult extracted =
      RunWith(wide, {"extract", archive_.string(), out.string()}, "short_names");
#else
  const ProcessResult extracted = RunWith(wide, {"extract", archive_.string(), out.string()});
  EXPECT_EQ(ReadFile(out / text::PathFromUtf8(LongEntryName())), "long\n");
#endif
  ASSERT_EQ(extracted.status, 0) << extracted.err;
  EXPECT_EQ(ReadFile(out / text::PathFromUtf8(unicode)), "unicode\n");
  EXPECT_EQ(ReadFile(out / "big.bin"), "big\n");
  // The 8 bytes are the length of "unicode\n", and the name must come back from the wide callback
  // to UTF-8 unchanged.
  EXPECT_TRUE(Contains(extracted.err, "progress: " + unicode + " +8 bytes")) << extracted.err;

  fs::create_directories(dir_ / "src" / "tree");
  WriteFile(dir_ / "src" / text::PathFromUtf8(unicode), "u");
  WriteFile(dir_ / "src" / "tree" / "leaf.txt", "l");
  const ProcessResult packed =
      RunWith(wide, {"pack", (dir_ / "w.fake").string(),
                     text::Utf8FromPath(dir_ / "src" / text::PathFromUtf8(unicode)),
                     (dir_ / "src" / "tree").string()});
  ASSERT_EQ(packed.status, 0) << packed.err;
  const std::string separator(1, static_cast<char>(fs::path::preferred_separator));
  // A folder is listed with a closing separator and comes before its contents, so "tree" stands
  // ahead of "leaf.txt". The bar stands between names in the fake plugin's output, and the names
  // are relative to "src", the folder that holds both given paths.
  const std::string list = unicode + "|tree" + separator + "|tree" + separator + "leaf.txt";
  EXPECT_EQ(ReadFile(dir_ / "w.fake"), "FAKEW" + list);
  const std::vector<std::string> pack_calls = CallsStartingWith("PackFilesW");
  ASSERT_EQ(pack_calls.size(), 1u);
  // Flags=2 is PK_PACK_SAVE_PATHS: without it a plugin may drop the folder part of the names in
  // the list.
  EXPECT_TRUE(Contains(pack_calls[0], "SrcPath=[" + (dir_ / "src").string() + separator +
                                          "] AddList=[" + list + "] Flags=2"))
      << pack_calls[0];

  const ProcessResult deleted = RunWith(wide, {"delete", archive_.string(), unicode, "dir/x.txt"});
  ASSERT_EQ(deleted.status, 0) << deleted.err;
  EXPECT_EQ(
      CallsStartingWith("DeleteFilesW").at(0),
      "DeleteFilesW PackedFile=[" + archive_.string() + "] DeleteList=[" + unicode + "|dir/x.txt]");
}

TEST_F(WcxhostRun, ReadsSizesOf4GiBAndMoreFromReadHeaderEx) {
  const ProcessResult run = RunWith(Full(FAKE_EX_PLUGIN_PATH), {"list", archive_.string()});
  ASSERT_EQ(run.status, 0) << run.err;
  // The sizes are 2^32 + 28 and 2^32 + 14. If the high halves were lost, the row would show 28 and
  // 14, which look quite ordinary for hello.txt, so the values make such a loss visible.
  EXPECT_TRUE(Contains(run.out, "4294967324  4294967310  hello.txt\n")) << run.out;
  // The prefix catches every form of the call, and each one found must be the Ex form; a single
  // fallback to plain ReadHeader would fail here.
  for (const std::string& call : CallsStartingWith("ReadHeader")) EXPECT_EQ(call, "ReadHeaderEx");
}

// An error code from ReadHeader is different from the normal end of the archive. The entries read
// before it are still shown, but the run ends with status 1, and the archive is closed all the
// same.
TEST_F(WcxhostRun, AListingCutShortPrintsItsEntriesThenTheCode) {
  for (const char* command : {"list", "test"}) {
    SCOPED_TRACE(command);
    const ProcessResult run = Run({command, archive_.string()}, "read_error");
    EXPECT_EQ(run.status, 1);
    EXPECT_TRUE(Contains(run.out, "hello.txt")) << run.out;
    EXPECT_TRUE(
        Contains(run.err, "the listing ended after 3 entries: ReadHeader answered E_EREAD (18)"))
        << run.err;
    EXPECT_EQ(Calls().back(), "CloseArchive");
    // The next command must be judged by its own calls; with the old log in place, the
    // CloseArchive of this run could stand in for a missing one.
    fs::remove(log_());
  }
}

TEST_F(WcxhostRun, PacksSeveralPathsAsAFileManagerListsThem) {
  WriteFile(dir_ / "src" / "one" / "a.txt", "a");
  WriteFile(dir_ / "src" / "two" / "b.txt", "b");
  WriteFile(dir_ / "src" / "two" / "sub" / "c.txt", "c");
  // The target already exists inside a folder that is about to be packed, so a plain walk of "two"
  // would pick it up. It must be left out of the list and then replaced by the new archive.
  WriteFile(dir_ / "src" / "two" / "m.fake", "the archive itself, from an earlier run");
  // A path given twice is packed once; the archive is not packed into itself.
  const ProcessResult run =
      Run({"pack", (dir_ / "src" / "two" / "m.fake").string(),
           (dir_ / "src" / "one" / "a.txt").string(), (dir_ / "src" / "two").string() + "/",
           (dir_ / "src" / "one" / "a.txt").string()},
          "multiple");
  ASSERT_EQ(run.status, 0) << run.err;
  const std::string s(1, static_cast<char>(fs::path::preferred_separator));
  // One source folder, the one that holds them all; a folder before its contents.
  const std::string expected = "SrcPath=[" + (dir_ / "src").string() + s + "] AddList=[one" + s +
                               "a.txt|two" + s + "|two" + s + "b.txt|two" + s + "sub" + s + "|two" +
                               s + "sub" + s + "c.txt] Flags=2";
  ASSERT_EQ(CallsStartingWith("PackFiles").size(), 1u);
  EXPECT_TRUE(Contains(CallsStartingWith("PackFiles")[0], expected))
      << CallsStartingWith("PackFiles")[0];
  EXPECT_EQ(ReadFile(dir_ / "src" / "two" / "m.fake").substr(0, 4), "FAKE");
  // a.txt, b.txt and c.txt make three; the folders in the list are not counted, and neither is the
  // repeated a.txt.
  EXPECT_TRUE(Contains(run.out, "3 file(s) and their folders")) << run.out;
}

// A plugin without PK_CAPS_MULTIPLE gets one file or nothing; our own plugin's refusal says
// what to do instead, and so does its E_TOO_MANY_FILES.
TEST_F(WcxhostRun, RefusesSeveralFilesForAOneFilePluginBeforeCallingPackFiles) {
  WriteFile(dir_ / "a.txt", "a");
  WriteFile(dir_ / "b.txt", "b");
  WriteFile(dir_ / "folder" / "c.txt", "c");
  const fs::path ours = AsZorvent(Full(FAKE_PLUGIN_PATH));
  struct Case {
    fs::path plugin;
    std::vector<std::string> paths;
    std::string mode;
    int status;
    std::string message;
  };
  const std::vector<Case> cases{
      {Full(FAKE_PLUGIN_PATH), {"a.txt", "b.txt"}, "", 2, "the plugin packs one file per archive"},
      {Full(FAKE_PLUGIN_PATH), {"folder"}, "", 2, "with a folder into one archive"},
      {ours,
       {"a.txt", "b.txt"},
       "",
       2,
       "an APL archive holds one file; to pack several files or a folder, put them in a TAR first"},
      {ours,
       {"a.txt"},
       "too_many",
       1,
       "E_TOO_MANY_FILES (23): too many files to pack: an APL archive holds one file"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> arguments{"pack", (dir_ / "x.apl").string()};
    for (const std::string& path : c.paths) arguments.push_back((dir_ / path).string());
    const ProcessResult run = RunWith(c.plugin, arguments, c.mode);
    EXPECT_EQ(run.status, c.status) << c.message << "\n" << run.err;
    EXPECT_TRUE(Contains(run.err, c.message)) << run.err;
    EXPECT_FALSE(fs::exists(dir_ / "x.apl"));
    // The mode is empty just in the rows that the host refuses itself, so it also tells how many
    // PackFiles calls to expect: none there, and one where the plugin gives the refusal.
    EXPECT_EQ(CallsStartingWith("PackFiles").size(), c.mode.empty() ? 0u : 1u) << c.message;
    // The count above is per row, so the log has to start empty each time.
    fs::remove(log_());
  }
}

// The same command is run twice, first with a failing plugin and then with a working one. Because
// the new archive is written under another name, the failed run leaves the old contents byte for
// byte.
TEST_F(WcxhostRun, PackReplacesAnArchiveOnlyWhenThePluginSucceeds) {
  WriteFile(dir_ / "data.txt", "new");
  const fs::path archive = dir_ / "kept.fake";
  WriteFile(archive, "old archive");
  const ProcessResult failed =
      Run({"pack", archive.string(), (dir_ / "data.txt").string()}, "too_many");
  EXPECT_EQ(failed.status, 1);
  EXPECT_EQ(ReadFile(archive), "old archive");
  const ProcessResult replaced = Run({"pack", archive.string(), (dir_ / "data.txt").string()});
  ASSERT_EQ(replaced.status, 0) << replaced.err;
  EXPECT_EQ(ReadFile(archive), "FAKEnew");
}

TEST_F(WcxhostRun, DeletesThroughDeleteFilesWithAZeroEndedList) {
  const ProcessResult run =
      Run({"delete", archive_.string(), "hello.txt", "docs/note.txt", "folder/"});
  ASSERT_EQ(run.status, 0) << run.err;
  // A folder goes as file managers send it, with its contents.
  EXPECT_EQ(CallsStartingWith("DeleteFiles").at(0),
            "DeleteFiles PackedFile=[" + archive_.string() +
                "] DeleteList=[hello.txt|docs/note.txt|folder/*.*]");
  EXPECT_TRUE(Contains(run.out, "delete " + archive_.string() + ": 3 name(s): E_SUCCESS (0)"))
      << run.out;
}

TEST_F(WcxhostRun, ProgressNamesTheEntryAndTheBarOfATestEndsAt100) {
  const ProcessResult lines =
      Run({"extract", archive_.string(), (dir_ / "out").string()}, "temp_names");
  ASSERT_EQ(lines.status, 0) << lines.err;
  // Text with "fake-work" must not show up in what the user reads; progress goes under the name of
  // the entry being unpacked.
  EXPECT_FALSE(Contains(lines.err, "fake-work")) << lines.err;
  EXPECT_TRUE(Contains(lines.err, "progress: hello.txt +14 bytes")) << lines.err;

  const ProcessResult bar =
      RunRaw({"--plugin", Full(FAKE_PLUGIN_PATH).string(), "--ini", ini_().string(), "--progress",
              "bar", "test", archive_.string()},
             "half_progress");
  ASSERT_EQ(bar.status, 0) << bar.err;
  // Each entry has a bar of its own that must reach its full size: 28 bytes for hello.txt, and
  // 3000 / 1024, about 2.9 KiB, for the note. The second name is checked only up to "docs" because
  // the separator after it differs by platform.
  EXPECT_TRUE(Contains(bar.err, "] 100%  28 B / 28 B  hello.txt")) << bar.err;
  EXPECT_TRUE(Contains(bar.err, "] 100%  2.9 KiB / 2.9 KiB  docs")) << bar.err;
}

#ifndef _WIN32
// Without a terminal a message box takes its default button and an input box is cancelled;
// the record stays valid while the plugin is loaded.
TEST_F(WcxhostRun, StartUpRecordDialogsAnswerWithoutATerminal) {
  const ProcessResult run = Run({"list", archive_.string()}, "dialogs");
  ASSERT_EQ(run.status, 0) << run.err;
  // 7 is the number of the No button, so a question about overwriting is declined when nobody is
  // there to answer, and 0 says that the input box gave no text. The question itself is still
  // shown on standard error.
  EXPECT_EQ(CallsStartingWith("Dialogs").at(0), "Dialogs MessageBox=7 InputBox=0");
  EXPECT_TRUE(Contains(run.err, "message from the plugin, Fake: Overwrite?")) << run.err;
  EXPECT_TRUE(CallsStartingWith("record gone").empty());
}
#endif

// Result codes are coarse, so the host adds what it can find out itself: a missing library, an
// unusable temporary folder, a directory in place of an archive. The added reason must also stay
// away where it would be wrong.
TEST_F(WcxhostRun, NamesTheRealReasonWhereTheCodeMisleads) {
  // Our plugin without its compression library beside it.
  const fs::path ours = AsZorvent(Full(FAKE_PLUGIN_PATH));
#ifdef _WIN32
  const std::string library = "aplib64.dll";
#else
  const std::string library = "aplib64.so";
#endif
  const ProcessResult unsupported = RunWith(ours, {"test", archive_.string()}, "unsupported");
  EXPECT_EQ(unsupported.status, 1);
  EXPECT_TRUE(Contains(unsupported.err, "E_NOT_SUPPORTED (24)")) << unsupported.err;
  EXPECT_TRUE(Contains(unsupported.err, "the compression library " + library +
                                            " is missing beside the plugin (" +
                                            (ours.parent_path() / library).string() + ")"))
      << unsupported.err;

  // A temporary folder that takes no files.
  const fs::path missing_temp = dir_ / "no-such-temp";
  // All three variables point to the missing folder because platforms and libraries differ in
  // which one they consult.
  const std::map<std::string, std::string> temp{{"TMPDIR", missing_temp.string()},
                                                {"TMP", missing_temp.string()},
                                                {"TEMP", missing_temp.string()}};
  const ProcessResult created = RunProcess(
      Full(WCXHOST_PATH),
      {"--plugin", Full(FAKE_PLUGIN_PATH).string(), "--ini", ini_().string(), "test",
       archive_.string()},
      [&] {
        // The map is copied before the mode is added, so the original holds only the folder
        // variables and can be used again for the second run.
        auto environment = temp;
        environment["FAKEWCX_MODE"] = "create_fail";
        return environment;
      }(),
      {}, dir_);
  EXPECT_EQ(created.status, 1);
  EXPECT_TRUE(Contains(created.err, "E_ECREATE (16)")) << created.err;
  EXPECT_TRUE(Contains(created.err, "the temporary folder " + missing_temp.string()))
      << created.err;
  EXPECT_TRUE(Contains(created.err, "it does not exist")) << created.err;
  // Ours keeps nothing there but for in-memory packing: the folder is no cause of a test's.
  const ProcessResult ours_created = RunProcess(
      Full(WCXHOST_PATH),
      {"--plugin", ours.string(), "--ini", ini_().string(), "test", archive_.string()},
      [&] {
        auto environment = temp;
        environment["FAKEWCX_MODE"] = "create_fail";
        return environment;
      }(),
      {}, dir_);
  EXPECT_EQ(ours_created.status, 1);
  EXPECT_FALSE(Contains(ours_created.err, "the temporary folder")) << ours_created.err;

  // An archive that is a directory, a missing one (and no table header for it).
  fs::remove(log_());
  for (const char* command : {"list", "test", "extract", "pack", "delete", "mempack"}) {
    std::vector<std::string> arguments{command, dir_.string()};
    // These two commands need a second argument; without it they would stop with a usage error,
    // status 2, before looking at the archive. No file "x" is made, so the complaint about the
    // directory must also come before one about a missing source.
    if (std::string(command) == "pack" || std::string(command) == "delete")
      arguments.push_back("x");
    const ProcessResult directory = Run(arguments);
    EXPECT_EQ(directory.status, 1) << command;
    EXPECT_TRUE(Contains(directory.err, dir_.string() + " is a directory, not an archive"))
        << directory.err;
  }
  EXPECT_TRUE(CallsStartingWith("OpenArchive").empty());
  EXPECT_TRUE(CallsStartingWith("PackFiles").empty());
  EXPECT_TRUE(CallsStartingWith("StartMemPack").empty());
  const ProcessResult missing = Run({"list", (dir_ / "missing.fake").string()});
  EXPECT_EQ(missing.status, 1);
  // The archive is checked before anything is printed, so standard output stays empty instead of
  // showing a table without rows.
  EXPECT_EQ(missing.out, "");
  EXPECT_TRUE(CallsStartingWith("OpenArchive").empty());

  // A library that is no packer plugin.
  const ProcessResult info = RunRaw({"--plugin", Full(NOT_A_PLUGIN_PATH).string(), "info"});
  // This library is a different case from a file that can't be loaded, and it has a message of its
  // own, but the status is the one used when no plugin is found.
  EXPECT_EQ(info.status, kExitNoPlugin);
  EXPECT_TRUE(Contains(info.err, "is not a packer plugin")) << info.err;
}

// Three plugins with different exports show how the choice is made: the W forms where they exist,
// the Ex header with ANSI names otherwise, and for the minimal plugin the list of functions of
// which any one would do.
TEST_F(WcxhostRun, InfoTellsWhichFunctionEachCommandCalls) {
  const ProcessResult wide = RunRaw({"--plugin", Full(FAKE_WIDE_PLUGIN_PATH).string(), "info"});
  ASSERT_EQ(wide.status, 0) << wide.err;
  EXPECT_TRUE(
      Contains(wide.out, "  list     OpenArchiveW, ReadHeaderExW, ProcessFileW, CloseArchive\n"))
      << wide.out;
  EXPECT_TRUE(
      Contains(wide.out, "  pack     PackFilesW (several files and folders, PK_PACK_SAVE_PATHS)\n"))
      << wide.out;
  EXPECT_TRUE(Contains(wide.out, "  delete   DeleteFilesW\n")) << wide.out;
  const ProcessResult ansi = RunRaw({"--plugin", Full(FAKE_EX_PLUGIN_PATH).string(), "info"});
  ASSERT_EQ(ansi.status, 0) << ansi.err;
  EXPECT_TRUE(
      Contains(ansi.out, "  list     OpenArchive, ReadHeaderEx, ProcessFile, CloseArchive\n"))
      << ansi.out;
  EXPECT_TRUE(Contains(ansi.out, "  pack     PackFiles (one file)\n")) << ansi.out;
  EXPECT_TRUE(Contains(ansi.out, "  mempack  StartMemPack, PackToMem, DoneMemPack\n")) << ansi.out;
  const ProcessResult minimal =
      RunRaw({"--plugin", Full(FAKE_MINIMAL_PLUGIN_PATH).string(), "info"});
  EXPECT_TRUE(Contains(minimal.out,
                       "  test     not available: no ReadHeaderExW or ReadHeaderEx or ReadHeader"))
      << minimal.out;
}

// A time format that can't apply counts as a usage error on Linux, and it is refused before any
// listing is printed. On Windows the same command line simply works.
TEST_F(WcxhostRun, TimeFormatThatCannotApplyIsRefused) {
  const ProcessResult run = Run({"--time", "dos", "list", archive_.string()});
#ifdef _WIN32
  EXPECT_EQ(run.status, 0) << run.err;
#else
  EXPECT_EQ(run.status, 2);
  EXPECT_TRUE(Contains(run.err, "--time dos does not apply on Linux")) << run.err;
  EXPECT_EQ(run.out, "");
#endif
}

// --ini takes the file, or the folder for it; the folder is the configuration folder.
TEST_F(WcxhostRun, IniOptionTakesAFileOrAFolder) {
  // What --ini means depends on what is on the disk, so these two are made beforehand and the
  // other three paths are left absent.
  WriteFile(dir_ / "existing.conf", "");
  fs::create_directories(dir_ / "existing-folder");
  struct Case {
    std::string given;
    fs::path ini;
  };
  // An existing file is taken as it is whatever its extension, and an existing folder gets
  // "wcx.ini" added. Of the absent paths, "named.ini" is taken as a file, while the one without an
  // extension and the one with a closing separator are taken as folders.
  const std::vector<Case> cases{
      {(dir_ / "named.ini").string(), dir_ / "named.ini"},
      {(dir_ / "existing.conf").string(), dir_ / "existing.conf"},
      {(dir_ / "existing-folder").string(), dir_ / "existing-folder" / "wcx.ini"},
      {(dir_ / "new-folder").string(), dir_ / "new-folder" / "wcx.ini"},
      {(dir_ / "slashed").string() + static_cast<char>(fs::path::preferred_separator),
       dir_ / "slashed" / "wcx.ini"},
  };
  for (const Case& c : cases) {
    const ProcessResult run =
        RunRaw({"--plugin", Full(FAKE_PLUGIN_PATH).string(), "--ini", c.given, "info"});
    ASSERT_EQ(run.status, 0) << c.given << "\n" << run.err;
    EXPECT_EQ(CallsStartingWith("PackSetDefaultParams").at(0),
              "PackSetDefaultParams size=272 hi=2 low=10 DefaultIniName=[" + c.ini.string() + "]");
    // The test did not make "new-folder" or "slashed", so for those two this shows that a run
    // creates the configuration folder.
    EXPECT_TRUE(fs::is_directory(c.ini.parent_path())) << c.given;
#ifndef _WIN32
    EXPECT_TRUE(Contains(CallsStartingWith("ExtensionInitialize").at(0),
                         "PluginConfDir=[" + c.ini.parent_path().string() + "/]"));
#endif
    // The checks above read the first matching call, which without this would still be the one
    // from the first row.
    fs::remove(log_());
  }
}

}  // namespace
}  // namespace wcxhost::test
