#include <gtest/gtest.h>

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

#ifdef _WIN32
INSTANTIATE_TEST_SUITE_P(
    Windows, PathParts,
    testing::Values(PathCase{u"C:\\cfg\\plugins.ini", u"C:\\cfg\\", u"plugins.ini"},
                    PathCase{u"C:plugins.ini", u"C:", u"plugins.ini"},
                    PathCase{u"plugins.ini", u"", u"plugins.ini"},
                    PathCase{u"C:\\dir\\", u"C:\\dir\\", u""}, PathCase{u"a/b", u"a/", u"b"},
                    PathCase{u"Z:\\dir/x.apl", u"Z:\\dir/", u"x.apl"}, PathCase{u"", u"", u""}));
#else
INSTANTIATE_TEST_SUITE_P(
    Linux, PathParts,
    testing::Values(PathCase{u"/home/u/.config/wcx.ini", u"/home/u/.config/", u"wcx.ini"},
                    PathCase{u"wcx.ini", u"", u"wcx.ini"}, PathCase{u"/dir/", u"/dir/", u""},
                    PathCase{u"a\\b:c", u"", u"a\\b:c"}, PathCase{u"", u"", u""}));
#endif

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
