// Libraries loaded by full path, and the module path as seen from inside one.
#include <string>

#include "platform.h"
#include "scratch.h"

namespace platform_test {
namespace {

// The probe library is expected beside the test program. The path is kept up to and including its
// last delimiter, so /a/b/tests gives /a/b/ plus the library name.
std::u16string ProbePath() {
  const std::u16string program = platform::ModulePath();
  return program.substr(0, program.rfind(platform::kPathDelimiter) + 1) + PROBE_LIBRARY_NAME;
}

using LibraryTest = ScratchTest;

// Covers both ways to hold no library, a failed load and a default-constructed object. Resolve
// must answer null in each.
TEST_F(LibraryTest, MissingLibraryIsNotLoadedAndResolvesNothing) {
  const platform::Library library(Path(u"missing-library.dll"));
  EXPECT_FALSE(library.IsLoaded());
  EXPECT_EQ(library.Resolve("zorvent_probe_answer"), nullptr);
  EXPECT_EQ(platform::Library().Resolve("zorvent_probe_answer"), nullptr);
}

TEST(LibraryLoadTest, ResolvesTheNamesALibraryExports) {
  const platform::Library library(ProbePath());
  ASSERT_TRUE(library.IsLoaded()) << platform::Utf16ToAnsi(ProbePath());
  void* answer = library.Resolve("zorvent_probe_answer");
  ASSERT_NE(answer, nullptr);
  // The cast has to match the exported function's real signature, and the library must stay loaded
  // during the call.
  EXPECT_EQ(reinterpret_cast<int (*)()>(answer)(), 42);
  EXPECT_EQ(library.Resolve("zorvent_no_such_name"), nullptr);
}

TEST(LibraryLoadTest, ModulePathInsideALibraryNamesTheLibrary) {
  const platform::Library library(ProbePath());
  ASSERT_TRUE(library.IsLoaded());
  using PathFunction = std::size_t (*)(char16_t*, std::size_t);
  auto module_path = reinterpret_cast<PathFunction>(library.Resolve("zorvent_probe_module_path"));
  ASSERT_NE(module_path, nullptr);
  std::u16string path(1024, u'\0');
  // The function returns the path's length and writes no terminator, so the resize is what trims
  // the 1024-character buffer.
  path.resize(module_path(path.data(), path.size()));
  // SameFile is used because two spellings of a path may name one file.
  EXPECT_TRUE(platform::SameFile(path, ProbePath())) << platform::Utf16ToAnsi(path);
  EXPECT_FALSE(platform::SameFile(path, platform::ModulePath()));
}

TEST(LibraryLoadTest, MovingALibraryHandsOverTheHandle) {
  platform::Library first(ProbePath());
  platform::Library second = std::move(first);
  EXPECT_FALSE(first.IsLoaded());
  EXPECT_NE(second.Resolve("zorvent_probe_answer"), nullptr);
  platform::Library third;
  third = std::move(second);
  // Each move must leave its source empty, so that only one object still owns the handle.
  EXPECT_FALSE(second.IsLoaded());
  EXPECT_NE(third.Resolve("zorvent_probe_answer"), nullptr);
}

}  // namespace
}  // namespace platform_test
