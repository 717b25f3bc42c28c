#include <gtest/gtest.h>

#include <vector>

#include "module_start.h"
#include "paths.h"
#include "platform.h"

namespace {

struct PathCase {
  std::u16string path;
  std::u16string directory;
  std::u16string name;
};

class PathParts : public testing::TestWithParam<PathCase> {};

TEST_P(PathParts, SplitAtTheLastSeparator) {
  EXPECT_EQ(ExtractFilePath(GetParam().path), GetParam().directory);
  EXPECT_EQ(ExtractFileName(GetParam().path), GetParam().name);
}

// Rows every system splits alike, with "/" standing for its own delimiter, then the rows
// where the systems differ.
std::vector<PathCase> PathCases() {
  std::vector<PathCase> cases = {{u"/home/u/.config/wcx.ini", u"/home/u/.config/", u"wcx.ini"},
                                 {u"wcx.ini", u"", u"wcx.ini"},
                                 {u"/dir/", u"/dir/", u""},
                                 {u"", u"", u""}};
  for (PathCase& c : cases)
    for (std::u16string* path : {&c.path, &c.directory})
      for (char16_t& ch : *path)
        if (ch == u'/') ch = platform::kPathDelimiter;
#ifdef _WIN32
  // A drive's colon ends a directory, and "/" separates too.
  cases.push_back({u"C:plugins.ini", u"C:", u"plugins.ini"});
  cases.push_back({u"a/b", u"a/", u"b"});
  cases.push_back({u"Z:\\dir/x.apl", u"Z:\\dir/", u"x.apl"});
#else
  // Backslash and colon are characters of a name.
  cases.push_back({u"a\\b:c", u"", u"a\\b:c"});
#endif
  return cases;
}

INSTANTIATE_TEST_SUITE_P(Table, PathParts, testing::ValuesIn(PathCases()));

TEST(TrailingDelimiter, AddedOnlyWhenMissing) {
  const std::u16string d(1, platform::kPathDelimiter);
  EXPECT_EQ(IncludeTrailingPathDelimiter(u""), d);
  EXPECT_EQ(IncludeTrailingPathDelimiter(u"x"), u"x" + d);
  EXPECT_EQ(IncludeTrailingPathDelimiter(u"x" + d), u"x" + d);
#ifdef _WIN32
  EXPECT_EQ(IncludeTrailingPathDelimiter(u"x/"), u"x/");    // Windows takes "/" as one too
  EXPECT_EQ(IncludeTrailingPathDelimiter(u"C:"), u"C:\\");  // a drive, not a folder
#endif
}

TEST(ModuleDirectories, EndInTheDelimiter) {
  InitializeModule();
  ASSERT_FALSE(TempDir.empty());
  EXPECT_EQ(TempDir.back(), platform::kPathDelimiter);
  ASSERT_FALSE(PluginDir.empty());
  EXPECT_EQ(PluginDir.back(), platform::kPathDelimiter);
  // The directory of this test program, which holds its own file.
  EXPECT_EQ(PluginDir + ExtractFileName(platform::ModulePath()), platform::ModulePath());
}

}  // namespace
