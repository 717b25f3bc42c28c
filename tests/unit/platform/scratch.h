// Shared helpers of the platform tests: a scratch directory per test, removed afterwards,
// and small file and text helpers that go through the standard library, not the code
// under test.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "platform.h"

namespace platform_test {

// A fresh directory under the system's temporary directory, removed with everything in it.
class ScratchDirectory {
 public:
  ScratchDirectory();
  ~ScratchDirectory();
  ScratchDirectory(const ScratchDirectory&) = delete;
  ScratchDirectory& operator=(const ScratchDirectory&) = delete;

  const std::u16string& Root() const { return root_; }
  // `name` inside the directory; `name` may hold further delimiters.
  std::u16string Path(const std::u16string& name) const;

 private:
  std::u16string root_;
};

// Makes a directory the current one for as long as the object lives.
class CurrentDirectory {
 public:
  explicit CurrentDirectory(const std::u16string& path);
  ~CurrentDirectory();
  CurrentDirectory(const CurrentDirectory&) = delete;
  CurrentDirectory& operator=(const CurrentDirectory&) = delete;

 private:
  std::filesystem::path previous_;
};

// A test with its own scratch directory.
class ScratchTest : public ::testing::Test {
 protected:
  std::u16string Path(const std::u16string& name) const { return scratch_.Path(name); }
  ScratchDirectory scratch_;
};

std::filesystem::path Fs(const std::u16string& path);
void WriteBytes(const std::u16string& path, const std::string& bytes);
std::string ReadBytes(const std::u16string& path);
void MakeDirectory(const std::u16string& path);
// The current directory as the standard library reports it.
std::u16string CurrentPath();
// `path` joined to `name` with the platform's delimiter.
std::u16string Join(const std::u16string& path, const std::u16string& name);

}  // namespace platform_test
