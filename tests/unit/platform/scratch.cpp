/*
 * Gives each platform test a private directory and file access that bypasses the code under test.
 * A ScratchDirectory creates its folder on construction and deletes it on destruction, and
 * CurrentDirectory switches and restores the process-wide current directory in the same way. Paths
 * stay UTF-16 at the interface and pass through Fs on their way to the standard library. A scratch
 * directory can only be made while a test is running, because its name comes from the current
 * test.
 */
#include "scratch.h"

#include <fstream>
#include <iterator>
#include <sstream>

namespace platform_test {

namespace fs = std::filesystem;

std::filesystem::path Fs(const std::u16string& path) { return fs::path(path); }

ScratchDirectory::ScratchDirectory() {
  const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
  std::ostringstream name;
  name << "zorvent-platform-" << test->test_suite_name() << '-' << test->name() << '-' << std::hex
       << platform::RandomSeed();
  std::string safe = name.str();
  for (char& c : safe)
    if (c == '/' || c == '\\') c = '_';  // parameterised names hold slashes
  const fs::path root = fs::temp_directory_path() / safe;
  fs::create_directories(root);
  root_ = root.u16string();
}

ScratchDirectory::~ScratchDirectory() {
  std::error_code ignored;
  // Read-only leftovers would stop the removal on Windows.
  for (const auto& entry : fs::recursive_directory_iterator(Fs(root_), ignored))
    fs::permissions(entry.path(), fs::perms::owner_write, fs::perm_options::add, ignored);
  // The error_code overload keeps a failed removal from throwing out of the destructor.
  fs::remove_all(Fs(root_), ignored);
}

std::u16string ScratchDirectory::Path(const std::u16string& name) const {
  return Join(root_, name);
}

// The old directory is saved in the initialiser, before the body changes it.
CurrentDirectory::CurrentDirectory(const std::u16string& path) : previous_(fs::current_path()) {
  fs::current_path(Fs(path));
}

CurrentDirectory::~CurrentDirectory() {
  std::error_code ignored;
  fs::current_path(previous_, ignored);
}

void WriteBytes(const std::u16string& path, const std::string& bytes) {
  std::ofstream out(Fs(path), std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // ASSERT_TRUE needs a void function, and on failure it returns from this helper only, not from
  // the calling test.
  ASSERT_TRUE(out.good()) << "cannot write the fixture file";
}

std::string ReadBytes(const std::u16string& path) {
  std::ifstream in(Fs(path), std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void MakeDirectory(const std::u16string& path) { fs::create_directories(Fs(path)); }

std::u16string CurrentPath() { return fs::current_path().u16string(); }

std::u16string Join(const std::u16string& path, const std::u16string& name) {
  return path + platform::kPathDelimiter + name;
}

}  // namespace platform_test
