// wcxhost against the packer plugins that Double Commander ships (Debian package
// doublecmd-plugins), written by others: each command's result is compared with what the
// format's own tools make of the same archive. Each test prints its cell of the plugin x
// operation table ("cell: zip x list: pass"); a test whose plugin or tool is missing is
// skipped with a message. The plugins are used as they are installed: loaded and run.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <map>
#include <set>
#include <sstream>

#include "run_process.h"
#include "system.h"
#include "test_files.h"

namespace wcxhost::test {
namespace {

namespace fs = std::filesystem;

// Debian's place for them; WCXHOST_DOUBLECMD_PLUGINS names another (a newer Double Commander).
fs::path PluginFolder() {
  // An empty variable counts as unset; otherwise the plugins would be looked for relative to the
  // current folder.
  const char* folder = std::getenv("WCXHOST_DOUBLECMD_PLUGINS");
  return folder != nullptr && *folder != '\0' ? fs::path(folder)
                                              : fs::path("/usr/lib/doublecmd/plugins/wcx");
}

// Bytes that compress badly and differ from file to file.
std::string Noise(std::size_t size, unsigned seed) {
  std::string bytes(size, '\0');
  for (char& byte : bytes) {
    // A linear congruential step modulo 2^32. Its low bits repeat after short periods, so the byte
    // is taken from bits 16 to 23. The same size and seed give the same bytes on every run, which
    // keeps failures repeatable.
    seed = seed * 1103515245u + 12345u;
    byte = static_cast<char>(seed >> 16);
  }
  return bytes;
}

// Every regular file below `folder`, by its path relative to it, with its bytes.
std::map<std::string, std::string> FilesBelow(const fs::path& folder) {
  std::map<std::string, std::string> files;
  // A missing folder gives an empty map instead of an exception, so a test that compares it with a
  // filled reference fails with a readable difference.
  if (!fs::is_directory(folder)) return files;
  for (const fs::directory_entry& entry : fs::recursive_directory_iterator(folder)) {
    // Folders are left out, so two trees that differ only in an empty folder compare as equal; a
    // test that cares about a folder must check it separately.
    if (entry.is_regular_file())
      files[entry.path().lexically_relative(folder).string()] = ReadFile(entry.path());
  }
  return files;
}

// The names of the table `wcxhost list` prints, in order.
std::vector<std::string> ListedNames(const std::string& out) {
  std::vector<std::string> names;
  // One stream feeds both loops: the first stops after the header, the second goes on from there.
  // Without a header the first uses up the whole text and the result is empty.
  std::istringstream lines(out);
  std::string line;
  // The plugins print lines of their own too: the table starts after its header.
  while (std::getline(lines, line) && line.rfind("Date       Time", 0) != 0) {
  }
  while (std::getline(lines, line)) {
    // "%-19s  %-10s  %10s  %10s  NAME": the name starts in column 57.
    if (line.size() <= 57 || Contains(line, " file(s), ")) continue;
    names.push_back(line.substr(57));
  }
  return names;
}

// Gives each test a folder of its own and runs the host, the shell and Python in it. A test first
// calls Use, through USE_OR_SKIP or directly, because Host needs the plugin_ that it sets; at its
// end the test fills note_, and TearDown prints the table cell from both.
class DoubleCommanderPlugin : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    // The process id keeps runs of other build trees on the machine out of this folder.
    dir_ = fs::absolute(fs::temp_directory_path() /
                        ("wcxhost-dc-" + std::to_string(system::ProcessId()) + "-" + name));
    // A process id can come round again, so what an earlier run may have left under the same name
    // is removed first.
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override {
    // cell_ is still empty when Use turned the test down, so a skipped test prints no cell.
    if (!cell_.empty() && !IsSkipped()) {
      std::cout << "cell: " << cell_ << ": " << (HasFailure() ? "FAIL" : "pass")
                << (note_.empty() ? "" : ", ") << note_ << std::endl;
    }
    // With an error_code the removal does not throw, so a file that can't be deleted does not fail
    // a test that passed. Links are removed themselves and not followed.
    std::error_code ignored;
    fs::remove_all(dir_, ignored);
  }

  // The plugin's path; the test is skipped when it is not installed.
  bool Use(const std::string& plugin, const std::vector<std::string>& tools,
           const std::string& cell) {
    // Each plugin lies in a folder of its own name: "zip" gives zip/zip.wcx below the plugin
    // folder.
    plugin_ = PluginFolder() / plugin / (plugin + ".wcx");
    if (!fs::is_regular_file(plugin_)) {
      std::cout << "skipped: " << plugin_ << " is missing (Debian package doublecmd-plugins)"
                << std::endl;
      return false;
    }
    for (const std::string& tool : tools) {
      // "command -v" ends with a status other than 0 when the shell finds no such command. The
      // name goes into the command line unquoted, so it must be a plain word.
      if (Shell("command -v " + tool + " >/dev/null").status != 0) {
        std::cout << "skipped: the tool " << tool << " is missing" << std::endl;
        return false;
      }
    }
    // Set last, after all the checks, because a filled cell_ is what makes TearDown print a
    // result.
    cell_ = cell;
    return true;
  }

  ProcessResult Host(std::vector<std::string> arguments) {
    // The options go in front of the command, so a test passes just the command and its operands.
    // The ini file lies in the test's folder, which keeps the user's own settings out of it, and
    // plain progress lines give the tests a text to search.
    arguments.insert(arguments.begin(),
                     {"--plugin", plugin_.string(), "--ini", (dir_ / "cfg" / "wcx.ini").string(),
                      "--progress", "lines"});
    fs::create_directories(dir_ / "out");
    // The time zone is fixed so that printed times don't depend on the machine. The host runs in
    // out, so a relative path it writes lands there; the tests therefore pass absolute paths.
    return RunProcess(fs::absolute(WCXHOST_PATH), arguments, {{"TZ", "UTC0"}}, {}, dir_ / "out");
  }

  // A shell command run in the test's folder.
  ProcessResult Shell(const std::string& command) {
    fs::create_directories(dir_ / "out");
    // The folder stands in single quotes, so its path must not contain one. The command runs in
    // dir_ and not in out, and not at all when the cd fails.
    return RunProcess("/bin/sh", {"-c", "cd '" + dir_.string() + "' && " + command}, {}, {},
                      dir_ / "out");
  }

  ProcessResult Python(const std::string& script) {
    // Every call overwrites script.py, so the scripts of one test must run one after another.
    WriteFile(dir_ / "script.py", script);
    return Shell("python3 script.py");
  }

  // Absolute, because Host and Shell start their programs in another folder than the test's own.
  fs::path dir_;
  fs::path plugin_;
  std::string cell_;
  std::string note_;
};

// A macro and not a function, since GTEST_SKIP returns from the function it stands in: inside a
// helper it would leave only the helper, and the test would go on without its plugin. The loop
// that runs once makes it a single statement. Use has already printed the reason, hence "see
// above".
#define USE_OR_SKIP(...)           \
  do {                             \
    if (!Use(__VA_ARGS__)) {       \
      GTEST_SKIP() << "see above"; \
    }                              \
  } while (false)

// A zip as Python's zipfile writes one: a folder, a name outside ASCII, an empty file, a
// stored and a deflated file, a larger one; and zipfile's own extraction of it.
const char* kMakeZip = R"(
import zipfile, random
random.seed(7)
with zipfile.ZipFile('sample.zip', 'w') as z:
    z.writestr('readme.txt', 'plain text\n' * 100, zipfile.ZIP_DEFLATED)
    z.writestr('stored.txt', 'stored, not packed\n', zipfile.ZIP_STORED)
    z.writestr('empty.txt', '')
    z.writestr('folder/', '')
    z.writestr('folder/Gr\u00fc\u00dfe \u0436\u0451\u043b\u0442\u044b\u0439.txt', 'unicode name\n', zipfile.ZIP_DEFLATED)
    z.writestr('folder/deeper/noise.bin', random.randbytes(300000), zipfile.ZIP_DEFLATED)
zipfile.ZipFile('sample.zip').extractall('reference')
print('\n'.join(n for n in zipfile.ZipFile('sample.zip').namelist()))
)";

TEST_F(DoubleCommanderPlugin, ZipListShowsWhatZipfileWrote) {
  USE_OR_SKIP("zip", {"python3"}, "zip x list");
  // The script prints the names as zipfile reads them back, and the expected set is built from
  // that output instead of being written out again here.
  const ProcessResult made = Python(kMakeZip);
  ASSERT_EQ(made.status, 0) << made.err;
  const ProcessResult run = Host({"list", (dir_ / "sample.zip").string()});
  ASSERT_EQ(run.status, 0) << run.err;
  std::set<std::string> expected;
  std::istringstream names(made.out);
  for (std::string name; std::getline(names, name);) {
    // zipfile marks a folder with a trailing slash while the host lists it without one: "folder/"
    // is expected as "folder".
    if (!name.empty() && name.back() == '/') name.pop_back();
    expected.insert(name);
  }
  const std::vector<std::string> listed = ListedNames(run.out);
  // Sets are compared, so the order of the listing does not matter here; nor would a name listed
  // twice be noticed.
  EXPECT_EQ(std::set<std::string>(listed.begin(), listed.end()), expected) << run.out;
  // The size of noise.bin, right-aligned in ten columns. The blanks on both sides make sure that
  // it is the whole number and not a part of a longer one.
  EXPECT_TRUE(Contains(run.out, "     300000  ")) << run.out;
  note_ = std::to_string(listed.size()) + " entries, as zipfile wrote them";
}

TEST_F(DoubleCommanderPlugin, ZipTestPassesEveryEntry) {
  USE_OR_SKIP("zip", {"python3"}, "zip x test");
  ASSERT_EQ(Python(kMakeZip).status, 0);
  const ProcessResult run = Host({"test", (dir_ / "sample.zip").string()});
  ASSERT_EQ(run.status, 0) << run.err;
  // The five files and the entry for "folder/", which the host counts as well.
  EXPECT_TRUE(Contains(run.out, "test: 6 file(s), all E_SUCCESS")) << run.out;
  note_ = "6 entries E_SUCCESS";
}

TEST_F(DoubleCommanderPlugin, ZipExtractMatchesZipfileByteForByte) {
  USE_OR_SKIP("zip", {"python3"}, "zip x extract");
  ASSERT_EQ(Python(kMakeZip).status, 0);
  const ProcessResult run =
      Host({"extract", (dir_ / "sample.zip").string(), (dir_ / "got").string()});
  ASSERT_EQ(run.status, 0) << run.err;
  const auto reference = FilesBelow(dir_ / "reference");
  // Six entries less the folder. Checked first, so that two empty maps can't pass for a match
  // below.
  ASSERT_EQ(reference.size(), 5u);
  EXPECT_EQ(FilesBelow(dir_ / "got"), reference);
  // The zip has no entry for this folder, only a file below it, so it has to be made from the
  // file's path.
  EXPECT_TRUE(fs::is_directory(dir_ / "got" / "folder" / "deeper"));
  note_ = "5 files equal to zipfile's extraction";
}

TEST_F(DoubleCommanderPlugin, ZipPackFilesWThenUnzipTestsAndZipfileReadsTheSources) {
  USE_OR_SKIP("zip", {"python3", "unzip"}, "zip x pack");
  WriteFile(dir_ / "src" / "a.txt", "first file\n");
  WriteFile(dir_ / "src" / "tree" / "b.bin", Noise(200000, 3));
  WriteFile(dir_ / "src" / "tree" / "sub" / "c.txt", "third file\n");
  WriteFile(dir_ / "src" / "not-packed.txt", "left out\n");
  const fs::path zip = dir_ / "new.zip";
  // Not a zip at all, so the pack succeeds only if the old content is replaced and not opened as
  // an archive to add to.
  WriteFile(zip, "an older archive of this name is replaced");
  const ProcessResult run = Host(
      {"pack", zip.string(), (dir_ / "src" / "a.txt").string(), (dir_ / "src" / "tree").string()});
  ASSERT_EQ(run.status, 0) << run.err;
  // The name is shown as it stands in the archive, relative to the parent of the packed folder,
  // and not as the full source path.
  EXPECT_TRUE(Contains(run.err, "progress: tree/b.bin")) << run.err;
  const ProcessResult checked = Shell("unzip -t new.zip");
  EXPECT_EQ(checked.status, 0) << checked.out << checked.err;
  const ProcessResult read = Python(
      "import zipfile\n"
      "z = zipfile.ZipFile('new.zip')\n"
      "print(sorted(z.namelist()))\n"
      "z.extractall('unpacked')\n");
  ASSERT_EQ(read.status, 0) << read.err;
  // Each path given is stored under its last part: src/tree becomes "tree/", with the folders
  // below it as entries of their own.
  EXPECT_EQ(read.out, "['a.txt', 'tree/', 'tree/b.bin', 'tree/sub/', 'tree/sub/c.txt']\n");
  // The expected tree is read from the sources themselves; not-packed.txt was never handed to the
  // host, so it is taken out before the comparison.
  auto expected = FilesBelow(dir_ / "src");
  expected.erase("not-packed.txt");
  EXPECT_EQ(FilesBelow(dir_ / "unpacked"), expected);
  note_ = "2 paths (a file, a folder tree) through PackFilesW; unzip -t passes";
}

TEST_F(DoubleCommanderPlugin, ZipDeleteRemovesOnlyTheNamedEntries) {
  USE_OR_SKIP("zip", {"python3", "unzip"}, "zip x delete");
  ASSERT_EQ(Python("import zipfile\n"
                   "with zipfile.ZipFile('d.zip', 'w') as z:\n"
                   "    for n in ['keep1.txt', 'drop1.txt', 'keep2.txt', 'drop2.txt', 'gone/', "
                   "'gone/a.txt', "
                   "'gone/deep/b.txt']: z.writestr(n, n * 50, zipfile.ZIP_DEFLATED)\n")
                .status,
            0);
  // The trailing slash names a folder; "gone/a.txt" and "gone/deep/b.txt" are not named but must
  // go with it.
  const ProcessResult run =
      Host({"delete", (dir_ / "d.zip").string(), "drop1.txt", "drop2.txt", "gone/"});
  ASSERT_EQ(run.status, 0) << run.err;
  const ProcessResult read = Python(
      "import zipfile\n"
      "z = zipfile.ZipFile('d.zip')\n"
      "print(sorted(z.namelist()), z.read('keep2.txt') == b'keep2.txt' * 50)\n");
  // keep2.txt was written between the two dropped files, so harm done while its neighbours were
  // taken out would show in its bytes.
  EXPECT_EQ(read.out, "['keep1.txt', 'keep2.txt'] True\n") << read.err;
  // unzip reads the whole archive and compares the checksums, which also covers keep1.txt, whose
  // content is not compared above.
  EXPECT_EQ(Shell("unzip -t d.zip").status, 0);
  note_ = "2 files and a folder with its contents deleted through DeleteFilesW, 2 files kept";
}

TEST_F(DoubleCommanderPlugin, ZipWithHostileNamesWritesNothingOutsideTheTarget) {
  USE_OR_SKIP("zip", {"python3"}, "zip x hostile names");
  const fs::path target = dir_ / "target";
  const fs::path outside = dir_ / "outside";
  fs::create_directories(target);
  fs::create_directories(outside);
  // Needs no ".." in a name to lead out: "escape/through-link.txt" looks harmless but would be
  // written through the link into outside.
  fs::create_directory_symlink(outside, target / "escape");  // a link already in the target
  const std::string absolute = (outside / "absolute.txt").string();
  ASSERT_EQ(Python("import zipfile\n"
                   "with zipfile.ZipFile('h.zip', 'w') as z:\n"
                   "    for n in ['../up.txt', '" +
                   absolute +
                   "', 'a/../../up2.txt', 'escape/through-link.txt', "
                   "'..\\\\up3.txt', 'good.txt', 'dir/good2.txt']:\n"
                   "        z.writestr(zipfile.ZipInfo(n), 'x')\n")
                .status,
            0);
  const ProcessResult run = Host({"extract", (dir_ / "h.zip").string(), target.string()});
  // Refused entries make the exit status 1, though the extraction goes on to the entries after
  // them, as the two good files show.
  EXPECT_EQ(run.status, 1) << run.err;
  EXPECT_EQ(ReadFile(target / "good.txt"), "x");
  EXPECT_EQ(ReadFile(target / "dir" / "good2.txt"), "x");
  // Only these three are looked for in the messages. The absolute name and the one with a
  // backslash are judged by what appears on disk.
  for (const char* name : {"../up.txt", "a/../../up2.txt", "escape/through-link.txt"}) {
    EXPECT_TRUE(Contains(run.err, std::string("extract ") + name + ": refused and skipped"))
        << name << run.err;
  }
  // Covers two entries at once, the absolute name and the one through the link, as both point into
  // this folder.
  EXPECT_TRUE(fs::is_empty(outside)) << "written outside the target";
  // From target, "../up.txt" and "a/../../up2.txt" both lead to dir_ itself, so that is where a
  // stray file would lie. No other file this test puts directly into dir_ may have "up" in its
  // name.
  for (const fs::directory_entry& entry : fs::directory_iterator(dir_)) {
    EXPECT_FALSE(Contains(entry.path().filename().string(), "up")) << entry.path();
  }
  EXPECT_FALSE(fs::exists("/up.txt"));
  note_ = "'..', absolute and link-crossing names refused, the others extracted";
}

TEST_F(DoubleCommanderPlugin, DebListAndExtractMatchArX) {
  USE_OR_SKIP("deb", {"dpkg-deb", "ar"}, "deb x list, test, extract");
  WriteFile(dir_ / "pkg" / "DEBIAN" / "control",
            "Package: demo\nVersion: 1.0\nArchitecture: all\nMaintainer: Demo "
            "<demo@example.org>\nDescription: demo\n");
  WriteFile(dir_ / "pkg" / "usr" / "share" / "demo" / "data.bin", Noise(100000, 5));
  // ar unpacks the outer container only, so the reference holds the members as they are stored,
  // still packed.
  ASSERT_EQ(Shell("dpkg-deb --build pkg demo.deb >/dev/null && mkdir reference && cd reference && "
                  "ar x ../demo.deb")
                .status,
            0);
  const ProcessResult listed = Host({"list", (dir_ / "demo.deb").string()});
  ASSERT_EQ(listed.status, 0) << listed.err;
  const std::vector<std::string> names = ListedNames(listed.out);
  // ar x leaves three members; the plugin shows two of them.
  ASSERT_EQ(names.size(), 2u) << listed.out;
  const ProcessResult tested = Host({"test", (dir_ / "demo.deb").string()});
  EXPECT_EQ(tested.status, 0) << tested.err;
  EXPECT_TRUE(Contains(tested.out, "test: 2 file(s), all E_SUCCESS")) << tested.out;
  const ProcessResult run =
      Host({"extract", (dir_ / "demo.deb").string(), (dir_ / "got").string()});
  ASSERT_EQ(run.status, 0) << run.err;
  const auto reference = FilesBelow(dir_ / "reference");
  const auto got = FilesBelow(dir_ / "got");
  // Goes by the listed names, because the ending of the two members depends on the compression
  // that dpkg-deb chose. The check that the name is in the reference comes first, since at()
  // throws for a missing key.
  for (const std::string& name : names) {
    ASSERT_TRUE(reference.count(name)) << name;
    EXPECT_EQ(got.at(name), reference.at(name)) << name;
  }
  note_ = "control and data members equal to ar x (the plugin lists no debian-binary)";
}

TEST_F(DoubleCommanderPlugin, RpmExtractedPayloadMatchesRpm2cpio) {
  USE_OR_SKIP("rpm", {"rpmbuild", "rpm2cpio", "python3"}, "rpm x list, test, extract");
  WriteFile(
      dir_ / "top" / "SPECS" / "demo.spec",
      "Name: demo\nVersion: 1.0\nRelease: 1\nSummary: demo\nLicense: Zlib\nBuildArch: noarch\n"
      "%description\ndemo\n"
      "%install\nmkdir -p %{buildroot}/usr/share/demo\n"
      "head -c 100000 /dev/zero | tr '\\0' x > %{buildroot}/usr/share/demo/x.txt\n"
      "echo hello > %{buildroot}/usr/share/demo/hello.txt\n"
      "%files\n/usr/share/demo\n");
  // Gzip is forced for the payload because the script below opens it with Python's gzip module,
  // and rpmbuild's default may be another method. The build's output goes to build.log, which is
  // shown if a step fails; rpm2cpio then writes the unpacked payload as the reference.
  const ProcessResult built = Shell(
      "rpmbuild -bb --nodeps --define \"_topdir $PWD/top\" --define \"_rpmdir $PWD/rpms\" "
      "--define '_binary_payload w9.gzdio' top/SPECS/demo.spec >build.log 2>&1 && "
      "mv rpms/noarch/*.rpm demo.rpm && rpm2cpio demo.rpm > reference.cpio");
  ASSERT_EQ(built.status, 0) << ReadFile(dir_ / "build.log");
  const ProcessResult listed = Host({"list", (dir_ / "demo.rpm").string()});
  ASSERT_EQ(listed.status, 0) << listed.err;
  const std::vector<std::string> names = ListedNames(listed.out);
  // The payload is found by its ending, so the rest of its name may vary. The check for end() must
  // come before it is dereferenced.
  const auto payload = std::find_if(names.begin(), names.end(),
                                    [](const std::string& n) { return Contains(n, ".cpio"); });
  ASSERT_NE(payload, names.end()) << listed.out;
  const ProcessResult tested = Host({"test", (dir_ / "demo.rpm").string()});
  EXPECT_EQ(tested.status, 0) << tested.err;
  const ProcessResult run =
      Host({"extract", (dir_ / "demo.rpm").string(), (dir_ / "got").string()});
  ASSERT_EQ(run.status, 0) << run.err;
  // The plugin hands out the payload still compressed while rpm2cpio unpacks it, so the extracted
  // file is decompressed first and the two streams are compared.
  const ProcessResult same = Python(
      "import gzip\n"
      "got = gzip.open('got/" +
      *payload +
      "').read()\n"
      "print(got == open('reference.cpio', 'rb').read())\n");
  EXPECT_EQ(same.out, "True\n") << same.err;
  note_ = "payload " + *payload + " unpacks to rpm2cpio's stream";
}

// cpio(1) writes these formats; the plugin reads some of them and answers E_EREAD at the end
// of every archive, which wcxhost reports after the entries.
TEST_F(DoubleCommanderPlugin, CpioFormatsListAndExtractAsCpioDoes) {
  USE_OR_SKIP("cpio", {"cpio"}, "cpio x list, test, extract");
  WriteFile(dir_ / "src" / "one.txt", "one\n");
  WriteFile(dir_ / "src" / "d" / "two.bin", Noise(50000, 9));
  // Every format ends up in one of these two lists, each with a blank in front, so they can be
  // joined into the note as they are.
  std::string read_formats;
  std::string unread_formats;
  for (const std::string format : {"bin", "odc", "newc", "crc", "tar", "ustar", "hpbin", "hpodc"}) {
    SCOPED_TRACE(format);
    const std::string archive = "t-" + format + ".cpio";
    // sort puts "d" before "d/two.bin", so the folder precedes its content. cpio then unpacks its
    // own archive into a folder per format, which becomes the reference.
    ASSERT_EQ(Shell("cd src && find . -mindepth 1 | sort | cpio -o -H " + format + " > ../" +
                    archive + " 2>/dev/null && mkdir ../ref-" + format + " && cd ../ref-" + format +
                    " && cpio -idm < ../" + archive + " 2>/dev/null")
                  .status,
              0);
    const ProcessResult listed = Host({"list", (dir_ / archive).string()});
    // Status 1 is accepted because of the plugin's answer at the end of the archive, but then the
    // message must say that the listing was cut short.
    ASSERT_TRUE(listed.status == 0 || listed.status == 1) << listed.err;
    if (listed.status == 1) {
      EXPECT_TRUE(Contains(listed.err, "the listing ended after")) << listed.err;
    }
    const std::vector<std::string> names = ListedNames(listed.out);
    const auto reference = FilesBelow(dir_ / ("ref-" + format));
    // No names means that the plugin does not read this format. That is noted and not counted as a
    // failure, and testing and extracting are left out.
    if (names.empty()) {
      unread_formats += " " + format;
      continue;
    }
    EXPECT_EQ(std::set<std::string>(names.begin(), names.end()),
              (std::set<std::string>{"d/two.bin", "one.txt"}));
    const ProcessResult tested = Host({"test", (dir_ / archive).string()});
    // The exit status is not checked here, only that the entry itself passed, as the error at the
    // end of the archive comes after the entries.
    EXPECT_TRUE(Contains(tested.out, "test one.txt: E_SUCCESS")) << tested.out << tested.err;
    const ProcessResult run =
        Host({"extract", (dir_ / archive).string(), (dir_ / ("got-" + format)).string()});
    EXPECT_TRUE(run.status == 0 || run.status == 1) << run.err;
    // The bytes decide, whichever of the two statuses the extraction ended with.
    EXPECT_EQ(FilesBelow(dir_ / ("got-" + format)), reference);
    read_formats += " " + format;
  }
  // The formats this machine's plugin read, so that a plugin that reads none fails.
  EXPECT_TRUE(Contains(read_formats, "newc")) << read_formats;
  note_ =
      "read and equal to cpio -i:" + read_formats + "; listed empty with E_EREAD:" + unread_formats;
}

TEST_F(DoubleCommanderPlugin, InfoOfEveryBundledPluginNamesTheFunctionsEachCommandCalls) {
  struct Case {
    const char* plugin;
    const char* list_calls;
  };
  // Two plugins are expected to be driven through the Unicode functions, the names ending in W,
  // and three through the ANSI ones.
  const Case cases[] = {{"zip", "OpenArchiveW, ReadHeaderExW, ProcessFileW, CloseArchive"},
                        {"unrar", "OpenArchiveW, ReadHeaderExW, ProcessFileW, CloseArchive"},
                        {"deb", "OpenArchive, ReadHeader, ProcessFile, CloseArchive"},
                        {"rpm", "OpenArchive, ReadHeader, ProcessFile, CloseArchive"},
                        {"cpio", "OpenArchive, ReadHeader, ProcessFile, CloseArchive"}};
  std::string checked;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.plugin);
    // Called directly and not through USE_OR_SKIP, which would end the whole test at the first
    // plugin that is missing. No tools are asked for, since info needs no archive.
    if (!Use(c.plugin, {}, "info")) continue;
    const ProcessResult run = Host({"info"});
    EXPECT_EQ(run.status, 0) << run.err;
    // The line break at the end makes the match cover the rest of the line, so a further function
    // after CloseArchive would fail it.
    EXPECT_TRUE(Contains(run.out, std::string("  list     ") + c.list_calls + "\n")) << run.out;
    checked += std::string(checked.empty() ? "" : ", ") + c.plugin;
  }
  // Reached with an empty list only if Use refused every plugin; without this the test would pass
  // having checked nothing.
  if (checked.empty()) GTEST_SKIP() << "no bundled plugin is installed";
  note_ = checked + ": exit 0, no crash";
}

TEST_F(DoubleCommanderPlugin, UnrarInfoShowsItsMessageThroughTheStartUpRecord) {
  USE_OR_SKIP("unrar", {}, "unrar x info");
  // No archive is named, so all that is checked below must come from loading the plugin and
  // looking at its exports.
  const ProcessResult run = Host({"info"});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_TRUE(Contains(run.out, "ExtensionInitialize    yes")) << run.out;
  EXPECT_TRUE(Contains(run.out, "  delete   DeleteFilesW\n")) << run.out;
  // Without its library the plugin says so through the record's MessageBox.
  EXPECT_TRUE(Contains(run.err, "message from the plugin")) << run.err;
  note_ = "exports and calls shown; its MessageBox reaches the terminal";
}

}  // namespace
}  // namespace wcxhost::test
