// Questions about files and directories, paths, and the module's own whereabouts.
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>
#include <vector>

#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "platform.h"
#include "scratch.h"

namespace platform_test {
namespace {

namespace fs = std::filesystem;

using FileSystemTest = ScratchTest;

TEST_F(FileSystemTest, TellsFilesFromDirectories) {
  WriteBytes(Path(u"file.txt"), "x");
  MakeDirectory(Path(u"folder"));
  struct Case {
    std::u16string name;
    bool is_file;
    bool is_directory;
  };
  // Names are relative to the scratch directory. The last row asks for a missing child of a folder
  // that does exist.
  std::vector<Case> cases = {
      {u"file.txt", true, false},          {u"folder", false, true},
      {Join(u"folder", u""), false, true},  // a trailing delimiter
      {u"missing", false, false},          {Join(u"folder", u"missing"), false, false},
  };
#ifndef _WIN32
  // Both questions follow links, so a link answers as its target does. A dangling link is neither
  // a file nor a directory, although the link itself exists.
  fs::create_symlink(Fs(Path(u"file.txt")), Fs(Path(u"link-to-file")));
  fs::create_symlink(Fs(Path(u"folder")), Fs(Path(u"link-to-folder")));
  fs::create_symlink(Fs(Path(u"missing")), Fs(Path(u"dangling")));
  cases.push_back({u"link-to-file", true, false});
  cases.push_back({u"link-to-folder", false, true});
  cases.push_back({u"dangling", false, false});
#endif
  for (const Case& c : cases) {
    SCOPED_TRACE(platform::Utf16ToAnsi(c.name));
    EXPECT_EQ(platform::FileExists(Path(c.name)), c.is_file);
    EXPECT_EQ(platform::IsDirectory(Path(c.name)), c.is_directory);
  }
}

TEST_F(FileSystemTest, ReadOnlyFileIsDeletedOnceItsAttributeIsCleared) {
  const auto path = Path(u"locked.txt");
  WriteBytes(path, "x");
  EXPECT_FALSE(platform::IsReadOnly(path));
  fs::permissions(Fs(path),
                  fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                  fs::perm_options::remove);
  EXPECT_TRUE(platform::IsReadOnly(path));
#ifdef _WIN32
  platform::DeleteFile(path);  // Windows refuses to delete a read-only file
  EXPECT_TRUE(platform::FileExists(path));
#endif
  platform::ClearReadOnly(path);
  EXPECT_FALSE(platform::IsReadOnly(path));
  platform::DeleteFile(path);
  EXPECT_FALSE(platform::FileExists(path));

  // Results are ignored: nothing there is no failure.
  platform::ClearReadOnly(path);
  platform::DeleteFile(path);
  EXPECT_FALSE(platform::IsReadOnly(path));
}

#ifndef _WIN32
TEST_F(FileSystemTest, ClearReadOnlyLeavesWhatALinkPointsToAlone) {
  const auto target = Path(u"pointed.txt");
  const auto link = Path(u"link.txt");
  WriteBytes(target, "x");
  fs::permissions(Fs(target), fs::perms::owner_write, fs::perm_options::remove);
  fs::create_symlink(Fs(target), Fs(link));
  platform::ClearReadOnly(link);
  EXPECT_TRUE(platform::IsReadOnly(target));
}
#endif

// --- last-write time as a DOS date and time ------------------------------------------------

#ifdef _WIN32
// The C run-time reads TZ in a form of its own and misreads the Unix names (Asia/Tokyo) that
// wine passes on from the shell; without TZ it asks the system, as the code under test does.
void UseTheSystemTimeZone() {
  static const bool done = [] {
    _putenv("TZ=");
    _tzset();
    return true;
  }();
  (void)done;
}
#else
void UseTheSystemTimeZone() {}
#endif

// Turns a local calendar time into the clock used by fs::last_write_time. The time zone has to be
// settled before mktime reads it.
fs::file_time_type LocalTime(int year, int month, int day, int hour, int minute, int second) {
  UseTheSystemTimeZone();
  std::tm local{};
  local.tm_year = year - 1900;
  local.tm_mon = month - 1;
  local.tm_mday = day;
  local.tm_hour = hour;
  local.tm_min = minute;
  local.tm_sec = second;
  // A negative value lets mktime work out whether daylight saving applied on that date. A fixed 0
  // would shift summer times by an hour where it did.
  local.tm_isdst = -1;
  const std::time_t t = std::mktime(&local);
  return std::chrono::file_clock::from_sys(std::chrono::system_clock::from_time_t(t));
}

TEST_F(FileSystemTest, FileAgeIsTheLocalLastWriteTimeInDosForm) {
  struct Case {
    int year, month, day, hour, minute, second;
    bool representable;
  };
  // The DOS year field has 7 bits counted from 1980, so it reaches 1980 + 127 = 2107. Dates at
  // both ends stay a day or more inside the range, so no time zone can push them over the edge.
  const std::vector<Case> cases = {
      {2021, 6, 15, 13, 45, 30, true},
      {2021, 6, 15, 13, 45, 31, true},  // two-second steps: rounds down
      {1999, 12, 31, 12, 0, 0, true},
      {1980, 1, 2, 12, 0, 0, true},
      {2107, 12, 30, 12, 59, 58, true},
      {1975, 6, 1, 12, 0, 0, false},  // before the DOS epoch
      {2108, 6, 1, 12, 0, 0, false},  // past its end
  };
  const auto path = Path(u"dated.txt");
  WriteBytes(path, "x");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.year);
    fs::last_write_time(Fs(path), LocalTime(c.year, c.month, c.day, c.hour, c.minute, c.second));
    const auto age = platform::FileAgeDos(path);
    if (!c.representable) {
      EXPECT_FALSE(age.has_value());
      continue;
    }
    ASSERT_TRUE(age.has_value());
    // Unsigned, so that the shifts bring in zeros: year 2107 stores 127 and sets the top bit.
    const auto dos = static_cast<std::uint32_t>(*age);
    // The upper half holds the date as 7 bits of year, 4 of month and 5 of day. 15 June 2021 is 41
    // * 512 + 6 * 32 + 15 = 21199.
    const std::uint32_t date = dos >> 16;
    EXPECT_EQ(date >> 9, static_cast<std::uint32_t>(c.year - 1980));
    EXPECT_EQ((date >> 5) & 15, static_cast<std::uint32_t>(c.month));
    EXPECT_EQ(date & 31, static_cast<std::uint32_t>(c.day));
    // The lower half holds 5 bits of hour, 6 of minute and 5 of half-seconds. 13:45:30 is 13 *
    // 2048 + 45 * 32 + 15 = 28079.
    const int hour = static_cast<int>((dos >> 11) & 31);
#ifdef _WIN32
    // Windows converts with today's daylight-saving offset, not the one of that date.
    EXPECT_NEAR(hour, c.hour, 1);
#else
    EXPECT_EQ(hour, c.hour);
#endif
    EXPECT_EQ((dos >> 5) & 63, static_cast<std::uint32_t>(c.minute));
    // Seconds 30 and 31 both store 15.
    EXPECT_EQ(dos & 31, static_cast<std::uint32_t>(c.second / 2));
  }
}

TEST_F(FileSystemTest, FileAgeOfADirectoryOrMissingFileIsUnknown) {
  MakeDirectory(Path(u"folder"));
  EXPECT_FALSE(platform::FileAgeDos(Path(u"folder")).has_value());
  EXPECT_FALSE(platform::FileAgeDos(Path(u"missing")).has_value());
}

// --- paths --------------------------------------------------------------------------------

TEST_F(FileSystemTest, SameFileSeesThroughDifferentSpellings) {
  WriteBytes(Path(u"a.txt"), "a");
  WriteBytes(Path(u"b.txt"), "b");
  MakeDirectory(Path(u"folder"));
  // The bare names in the table mean the scratch files only while the current directory is the
  // scratch root.
  const CurrentDirectory inside(scratch_.Root());
  const std::u16string full = Path(u"a.txt");
  struct Case {
    std::u16string a, b;
    bool same;
  };
  // Both files must exist: even two equal spellings of a missing file are not the same file.
  std::vector<Case> cases = {
      {full, full, true},
      {full, u"a.txt", true},
      {full, Join(Join(u"folder", u".."), u"a.txt"), true},
      {u"a.txt", u"b.txt", false},
      {u"a.txt", u"missing", false},
      {u"missing", u"missing", false},
  };
#ifdef _WIN32
  // Names differing only in case lead to one file on Windows.
  cases.push_back({full, u"A.TXT", true});
#endif
  for (const Case& c : cases) {
    SCOPED_TRACE(platform::Utf16ToAnsi(c.a + u" | " + c.b));
    EXPECT_EQ(platform::SameFile(c.a, c.b), c.same);
  }
}

TEST_F(FileSystemTest, FullPathResolvesDotsAgainstTheCurrentDirectory) {
  const CurrentDirectory inside(scratch_.Root());
  // Read after the change of directory, so the expected paths start with what the system itself
  // reports.
  const std::u16string base = CurrentPath();
  // Everything before the last delimiter: "/tmp/s1" gives "/tmp", so "../x" must become "/tmp/x".
  const std::u16string parent = base.substr(0, base.rfind(platform::kPathDelimiter));
  struct Case {
    std::u16string path, full;
  };
  // Neither "sub" nor "x" is created, so the path is resolved by its text and need not exist.
  std::vector<Case> cases = {
      {u"x", Join(base, u"x")},
      {Join(u".", u"x"), Join(base, u"x")},
      {Join(Join(u"sub", u".."), u"x"), Join(base, u"x")},
      {Join(u"sub", u""), Join(Join(base, u"sub"), u"")},  // the trailing delimiter stays
      {Join(Join(Join(base, u"sub"), u"."), u"x"), Join(Join(base, u"sub"), u"x")},
      {Join(u"..", u"x"), Join(parent, u"x")},
  };
#ifdef _WIN32
  // Forward slashes come back as backslashes.
  cases.push_back({u"sub/x", Join(Join(base, u"sub"), u"x")});
#endif
  for (const Case& c : cases) {
    SCOPED_TRACE(platform::Utf16ToAnsi(c.path));
    EXPECT_EQ(platform::FullPath(c.path), c.full);
  }
}

// Windows takes "/" as well as "\" between folders; ":" ends a drive's part there too.
TEST(PathSeparatorTest, EndsADirectoryPart) {
#ifdef _WIN32
  const std::u16string delimiters = u"\\/", separators = u"\\/:";
#else
  const std::u16string delimiters = u"/", separators = u"/";
#endif
  for (char16_t c : std::u16string(u"\\:/.a ")) {
    SCOPED_TRACE(static_cast<int>(c));
    EXPECT_EQ(platform::IsPathDelimiter(c), delimiters.find(c) != std::u16string::npos);
    EXPECT_EQ(platform::IsPathSeparator(c), separators.find(c) != std::u16string::npos);
  }
}

// --- the module and the temporary directory -----------------------------------------------

TEST(ModulePathTest, IsTheFullPathOfTheTestProgram) {
  const std::u16string path = platform::ModulePath();
  ASSERT_FALSE(path.empty());
  EXPECT_TRUE(platform::FileExists(path));
  // Resolving the path again changes nothing, so it is already absolute and free of dot parts.
  EXPECT_EQ(platform::FullPath(path), path);
  const std::u16string name = path.substr(path.rfind(platform::kPathDelimiter) + 1);
  // Compares only the first 13 characters, which leaves room for an ending such as ".exe".
  EXPECT_EQ(name.substr(0, 13), u"unit_platform");
}

TEST(TempDirectoryTest, IsAnExistingDirectory) {
  const std::u16string temp = platform::TempDirectory();
  ASSERT_FALSE(temp.empty());
  EXPECT_TRUE(platform::IsDirectory(temp));
}

#ifndef _WIN32
// Points TMPDIR somewhere else while the object lives.
class TmpdirOverride {
 public:
  explicit TmpdirOverride(const std::u16string& dir) {
    // Copied into a string at once, because the setenv that follows may invalidate the pointer
    // from getenv.
    if (const char* old = std::getenv("TMPDIR")) previous_ = old;
    ::setenv("TMPDIR", platform::Utf16ToAnsi(dir).c_str(), 1);
  }
  // Restores the earlier value, or removes the variable if there was none, so later tests see the
  // environment unchanged.
  ~TmpdirOverride() {
    if (previous_) {
      ::setenv("TMPDIR", previous_->c_str(), 1);
    } else {
      ::unsetenv("TMPDIR");
    }
  }
  // A copy would restore the variable a second time, at the end of its own life.
  TmpdirOverride(const TmpdirOverride&) = delete;
  TmpdirOverride& operator=(const TmpdirOverride&) = delete;

 private:
  // Empty when TMPDIR was not set, which is different from set to an empty text.
  std::optional<std::string> previous_;
};

// Uses lstat, so a symbolic link would be described itself and not its target. On failure the test
// is marked failed and a zeroed record comes back.
struct stat StatOf(const std::u16string& path) {
  struct stat st {};
  EXPECT_EQ(::lstat(platform::Utf16ToAnsi(path).c_str(), &st), 0);
  return st;
}

using TempDirectoryPosixTest = ScratchTest;

TEST_F(TempDirectoryPosixTest, IsAPrivateDirectoryOfTheUserUnderTmpdir) {
  const TmpdirOverride tmpdir(Join(scratch_.Root(), u""));  // a trailing slash is dropped
  const std::u16string temp = platform::TempDirectory();
  // The user's number is part of the name, so users sharing one TMPDIR get separate directories.
  EXPECT_EQ(temp, Path(u"zorvent-" + platform::AnsiToUtf16(std::to_string(::getuid()))));
  const struct stat st = StatOf(temp);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  EXPECT_EQ(st.st_uid, ::getuid());
  EXPECT_EQ(st.st_mode & 0777, 0700u);

  // An existing directory others can enter is closed again.
  ::chmod(platform::Utf16ToAnsi(temp).c_str(), 0755);
  // The second call finds the directory at 0755, returns the same path and sets the mode back to
  // 0700.
  EXPECT_EQ(platform::TempDirectory(), temp);
  EXPECT_EQ(StatOf(temp).st_mode & 0777, 0700u);
}

// A directory that is a real one of ours, entered by us alone.
void ExpectPrivateDirectory(const std::u16string& dir) {
  const struct stat st = StatOf(dir);
  EXPECT_TRUE(S_ISDIR(st.st_mode)) << platform::Utf16ToAnsi(dir);
  EXPECT_EQ(st.st_uid, ::getuid());
  EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST_F(TempDirectoryPosixTest, ATakenNameGivesAFreshPrivateDirectoryNeverTheTakenOne) {
  const TmpdirOverride tmpdir(scratch_.Root());
  const std::u16string temp = platform::TempDirectory();
  ASSERT_FALSE(temp.empty());
  const auto expect_fresh = [&](const char* what) {
    SCOPED_TRACE(what);
    const std::u16string fresh = platform::TempDirectory();
    ASSERT_NE(fresh, temp);
    EXPECT_EQ(fresh.substr(0, temp.size() + 1), temp + u"-");
    ExpectPrivateDirectory(fresh);
    // Checked again, it stays the one to use while the usual name is taken.
    EXPECT_EQ(platform::RecheckTempDirectory(temp), fresh);
    EXPECT_EQ(platform::RecheckTempDirectory(fresh), fresh);
  };

  // A symbolic link in its place, even one to a directory of ours: neither is touched.
  fs::remove(Fs(temp));
  MakeDirectory(Path(u"elsewhere"));
  ::chmod(platform::Utf16ToAnsi(Path(u"elsewhere")).c_str(), 0755);
  fs::create_directory_symlink(Fs(Path(u"elsewhere")), Fs(temp));
  expect_fresh("a link");
  EXPECT_TRUE(fs::is_symlink(Fs(temp)));
  EXPECT_EQ(StatOf(Path(u"elsewhere")).st_mode & 0777, 0755u);

  // A file in its place.
  fs::remove(Fs(temp));
  WriteBytes(temp, "x");
  expect_fresh("a file");
  EXPECT_TRUE(fs::is_regular_file(Fs(temp)));

  // A directory of another user (only root can make one).
  fs::remove(Fs(temp));
  if (::getuid() != 0) GTEST_SKIP() << "a directory of another user needs root";
  MakeDirectory(temp);
  ASSERT_EQ(::chown(platform::Utf16ToAnsi(temp).c_str(), 65534, 65534), 0);
  expect_fresh("another user's directory");
  EXPECT_EQ(StatOf(temp).st_uid, 65534u);
}

TEST_F(TempDirectoryPosixTest, IsMadeAgainWhenItHasGone) {
  const TmpdirOverride tmpdir(scratch_.Root());
  const std::u16string temp = platform::TempDirectory();
  ASSERT_FALSE(temp.empty());
  fs::remove(Fs(temp));  // what a cleaner of /tmp does
  EXPECT_EQ(platform::RecheckTempDirectory(temp), temp);
  ExpectPrivateDirectory(temp);
  // Still ours: the same directory, narrowed to 0700 again.
  ::chmod(platform::Utf16ToAnsi(temp).c_str(), 0777);
  EXPECT_EQ(platform::RecheckTempDirectory(temp), temp);
  ExpectPrivateDirectory(temp);
}
#endif

}  // namespace
}  // namespace platform_test
