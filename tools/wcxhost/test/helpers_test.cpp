// The host's own rules, without a plugin: which entry names may be extracted, how entry
// times read, how the command line is taken.
#include <gtest/gtest.h>

#include "command_line.h"
#include "dialogs.h"
#include "extract_paths.h"
#include "header_format.h"
#include "host_error.h"
#include "progress.h"
#include "result_codes.h"
#include "text.h"

namespace wcxhost {
namespace {

// A refused name must give accepted() false, and an accepted one must also come back in the
// normalised form of the table. Backslashes count as separators on every platform here, so the
// table needs no platform variants.
TEST(EntryPath, AcceptsOnlyNamesBelowTheTarget) {
  struct Case {
    const char* entry;
    const char* relative;  // nullptr: refused
  };
  // Only a whole component of ".." refuses a name, so "a..b.txt" and "..a" pass. Such a component
  // is never resolved: "dir\\..\\a.txt" is refused although it would end up inside the target.
  // Names that shrink to nothing, such as "./", are refused as well.
  const Case cases[] = {
      {"a.txt", "a.txt"},
      {"dir/a.txt", "dir/a.txt"},
      {"dir\\sub\\a.txt", "dir/sub/a.txt"},
      {"./dir//a.txt", "dir/a.txt"},
      {"a..b.txt", "a..b.txt"},
      {"..a", "..a"},
      {"", nullptr},
      {".", nullptr},
      {"./", nullptr},
      {"..", nullptr},
      {"../a.txt", nullptr},
      {"dir/../../a.txt", nullptr},
      {"dir\\..\\a.txt", nullptr},
      {"/etc/passwd", nullptr},
      {"\\Windows\\a.txt", nullptr},
      {"\\\\server\\share\\a.txt", nullptr},
      {"C:\\a.txt", nullptr},
      {"c:a.txt", nullptr},
  };
  for (const Case& c : cases) {
    const EntryPath checked = CheckEntryPath(text::PathFromUtf8(c.entry).native());
    if (c.relative == nullptr) {
      EXPECT_FALSE(checked.accepted()) << c.entry;
    } else {
      // ASSERT leaves the test here, so `relative` is never compared for a refused name; the cases
      // after it are then not run.
      ASSERT_TRUE(checked.accepted()) << c.entry << ": " << checked.refusal;
      EXPECT_EQ(checked.relative, text::PathFromUtf8(c.relative).make_preferred()) << c.entry;
    }
  }
}

#ifdef _WIN32
// Win32 drops trailing dots and spaces from a component, so ".. " can become ".." after a plain
// comparison has let it through. A colon after a file name selects an alternate data stream.
TEST(EntryPath, RefusesWhatWindowsWouldTurnIntoAParentOrAStream) {
  for (const char* entry : {"a.txt:stream", "dir/x:y", "dir/.../a", "dir/.. /a", "dir/. ./a"}) {
    EXPECT_FALSE(CheckEntryPath(text::PathFromUtf8(entry).native()).accepted()) << entry;
  }
}
#endif

TEST(FileTime, DosDateAndTimeDecode) {
  // The year counts from 1980 above bit 9, the month starts at bit 5 and the day fills the low
  // five bits: 43, 12 and 31 give 22431. Seconds are stored halved, 58 as 29, so an odd second
  // cannot be expressed.
  const int date = ((2023 - 1980) << 9) | (12 << 5) | 31;
  const int time = (23 << 11) | (59 << 5) | (58 / 2);
  // The date goes in the upper 16 bits and the time in the lower. A year from 2044 on would reach
  // the sign bit of the int.
  EXPECT_EQ(FormatFileTime((date << 16) | time, TimeFormat::kDos), "2023-12-31 23:59:58");
  EXPECT_EQ(FormatFileTime((((0 << 9) | (1 << 5) | 1) << 16), TimeFormat::kDos),
            "1980-01-01 00:00:00");
  // -1 stands for no time in both formats, so kUnix does not show it as the second before 1970.
  EXPECT_EQ(FormatFileTime(-1, TimeFormat::kDos), "-");
  EXPECT_EQ(FormatFileTime(-1, TimeFormat::kUnix), "-");
}

TEST(Attributes, DosLettersAndDirectories) {
  // Letter position follows bit number, from r for bit 0 to a for bit 5: 0x20 fills only the last
  // place, and 0x3F sets all six.
  EXPECT_EQ(FormatAttributes(0x20), "-----a");
  EXPECT_EQ(FormatAttributes(0x10), "----d-");
  EXPECT_EQ(FormatAttributes(0x3F), "rhsvda");
  EXPECT_EQ(FormatAttributes(0), "------");
  EXPECT_TRUE(IsDirectoryEntry(0x10));
  EXPECT_FALSE(IsDirectoryEntry(0x20));
}

#ifndef _WIN32
TEST(Attributes, UnixModesFromLinuxPlugins) {
  EXPECT_EQ(FormatAttributes(0100644), "-rw-r--r--");
  EXPECT_EQ(FormatAttributes(040755), "drwxr-xr-x");
  EXPECT_EQ(FormatAttributes(0120777), "lrwxrwxrwx");
  // 040700 is 0x41C0 with bit 0x10 clear, so only the file type bits can tell that it is a
  // directory.
  EXPECT_TRUE(IsDirectoryEntry(040700));
  EXPECT_FALSE(IsDirectoryEntry(0100664));  // group-writable: the DOS directory bit is set
}
#endif

TEST(Results, EveryCodeHasANameAndUnknownCodesSayWhatTheyAre) {
  // The codes are listed by hand, so a new result code is checked only once it is added here.
  for (int code : {0, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24}) {
    EXPECT_NE(ResultName(code), "UNKNOWN") << code;
  }
  EXPECT_EQ(DescribeResult(99),
            "UNKNOWN (99): the plugin answered a code outside the WCX interface");
}

TEST(CommandLine, OptionsCommandAndTheOlderPluginFirstForm) {
  CommandLine line =
      ParseCommandLine({"--plugin=p.wcx", "--ini", "w.ini", "--time", "dos", "extract", "a", "d"});
  EXPECT_EQ(line.plugin, "p.wcx");
  EXPECT_EQ(line.ini, "w.ini");
  EXPECT_EQ(line.time_format, TimeFormat::kDos);
  EXPECT_EQ(line.command->name, "extract");
  EXPECT_EQ(line.arguments, (std::vector<std::string>{"a", "d"}));

  // The plugin may also come as a bare word before the command, without --plugin.
  line = ParseCommandLine({"/x/zorvent.WCX64", "info"});
  EXPECT_EQ(line.plugin, "/x/zorvent.WCX64");
  EXPECT_EQ(line.command->name, "info");

  // After the command, words starting with '-' are arguments: a file may be named so.
  line = ParseCommandLine({"list", "--odd-name.apl"});
  EXPECT_EQ(line.arguments, (std::vector<std::string>{"--odd-name.apl"}));

  // extract's -k, before the command or right after it; only there.
  for (const std::vector<std::string>& words : {std::vector<std::string>{"-k", "extract", "a"},
                                                {"--keep", "extract", "a"},
                                                {"extract", "-k", "a"},
                                                {"extract", "--keep", "a"}}) {
    line = ParseCommandLine(words);
    EXPECT_TRUE(line.keep) << words[0] << " " << words[1];
    EXPECT_EQ(line.arguments, (std::vector<std::string>{"a"}));
  }
  EXPECT_FALSE(ParseCommandLine({"extract", "a", "-k"}).keep);  // a directory named -k
  EXPECT_THROW(ParseCommandLine({"-k", "list", "a"}), HostError);
  // Right after extract, -k is taken as the option, which leaves no archive name.
  EXPECT_THROW(ParseCommandLine({"extract", "-k"}), HostError);

  // Refused in turn: a plugin given twice, one argument too many for extract, and an option
  // without its value.
  EXPECT_THROW(ParseCommandLine({"--plugin", "a.wcx", "b.wcx", "info"}), HostError);
  EXPECT_THROW(ParseCommandLine({"extract", "a", "b", "c"}), HostError);
  EXPECT_THROW(ParseCommandLine({"--ini"}), HostError);
}

TEST(ProgressBar, ShowsRateAndTimeLeftOnceTheyCanBeTold) {
  progress::BarState state;
  state.percent = 46;
  state.done = 13800 * 1024 + 819;  // 13.8 MiB of 30.0
  state.total = 30 * 1024 * 1024;
  state.elapsed_seconds = 3.45;
  state.name = "big.bin";
  // Sizes are in binary units and the rate in decimal ones: 14132019 bytes are 13.48 MiB, and over
  // 3.45 seconds make 4.1 MB/s. The 17325261 bytes left then take 4.2 seconds. The percentage is
  // used as given, and 46 fills 9 of the 20 cells.
  EXPECT_EQ(progress::FormatBar(state, 100),
            "[#########...........]  46%  13.5 MiB / 30.0 MiB  4.1 MB/s  0:04 left  big.bin");
  state.elapsed_seconds = 0.1;  // too early to tell a rate
  EXPECT_EQ(progress::FormatBar(state, 100),
            "[#########...........]  46%  13.5 MiB / 30.0 MiB  big.bin");
  // A narrow terminal cuts the name from the left.
  state.name = "a/very/long/folder/name/and/then/the/file.bin";
  // Elapsed is still 0.1, so no rate is shown. Bar, percentage and sizes take 50 columns, and the
  // 45 characters of the name would make it 95.
  const std::string narrow = progress::FormatBar(state, 70);
  EXPECT_LE(narrow.size(), 70u) << narrow;
  EXPECT_TRUE(narrow.find("...") != std::string::npos && narrow.ends_with("file.bin")) << narrow;
  // Done: no time left; over an hour: hours.
  state.percent = 100;
  state.done = *state.total;
  state.elapsed_seconds = 10;
  EXPECT_EQ(progress::FormatBar(state, 200).find("left"), std::string::npos);
  // One hundredth in 60 seconds leaves 99 more minutes, shown as 1:39:00.
  state.percent = 1;
  state.done = *state.total / 100;
  state.elapsed_seconds = 60;
  EXPECT_NE(progress::FormatBar(state, 200).find("1:39:00 left"), std::string::npos)
      << progress::FormatBar(state, 200);
}

TEST(Dialogs, AMessageBoxWithoutATerminalTakesItsDefaultButton) {
  struct Case {
    int flags;
    int answer;
  };
  // The low digit picks the set of buttons and 0x100, 0x200 or 0x300 moves the default to the
  // second, third or fourth. Answers are the Windows button ids, so 0x3 | 0x200 gives Cancel, 2.
  const Case cases[] = {
      {0x0, 1},          // OK
      {0x1, 1},          // OK, Cancel
      {0x1 | 0x100, 2},  // OK, [Cancel]
      {0x4 | 0x100, 7},  // Yes, [No]
      {0x3 | 0x200, 2},  // Yes, No, [Cancel]
      {0x2, 3},          // [Abort], Retry, Ignore
      {0x5 | 0x300, 4},  // a default beyond the buttons: the first, Retry
  };
  for (const Case& c : cases) EXPECT_EQ(dialogs::DefaultAnswer(c.flags), c.answer) << c.flags;
}

TEST(Texts, Utf16RoundTripsAndBadSequencesBecomeReplacements) {
  const std::string utf8 = "a\xC3\xA9\xD0\x96\xE6\x97\xA5\xF0\x9F\x98\x80";
  const std::u16string utf16 = text::Utf16FromUtf8(utf8);
  // The last character, U+1F600, needs a surrogate pair: 0xF600 above 0x10000 splits into 0x3D and
  // 0x200, giving 0xD83D and 0xDE00.
  EXPECT_EQ(utf16, (std::u16string{u'a', 0x00E9, 0x0416, 0x65E5, 0xD83D, 0xDE00}));
  EXPECT_EQ(text::Utf8FromUtf16(utf16), utf8);
  // 0xFF can start no sequence and the final 0xC3 lacks its second byte; each becomes one U+FFFD
  // and the x between them survives.
  EXPECT_EQ(text::Utf16FromUtf8("\xFFx\xC3"), (std::u16string{0xFFFD, u'x', 0xFFFD}));
  EXPECT_EQ(text::Utf8FromUtf16(std::u16string{0xD800, u'x'}),
            "\xEF\xBF\xBDx");  // a lone surrogate
}

}  // namespace
}  // namespace wcxhost
