// Removes a file when the scope ends, unless told to keep it: the temporary files and
// partial results of an operation go away on every path out of it.
#pragma once

#include <string>
#include <utility>

#include "platform.h"

class TTempFile {
 public:
  enum class Armed { No, Yes };
  explicit TTempFile(std::u16string path, Armed armed = Armed::Yes)
      : path_(std::move(path)), armed_(armed == Armed::Yes) {}
  ~TTempFile() { Remove(); }
  TTempFile(TTempFile&& other) noexcept
      : path_(std::move(other.path_)), armed_(std::exchange(other.armed_, false)) {}
  TTempFile& operator=(TTempFile&& other) noexcept {
    if (this != &other) {
      Remove();
      path_ = std::move(other.path_);
      armed_ = std::exchange(other.armed_, false);
    }
    return *this;
  }
  TTempFile(const TTempFile&) = delete;
  TTempFile& operator=(const TTempFile&) = delete;

  void Arm() { armed_ = true; }
  void Keep() { armed_ = false; }
  const std::u16string& Path() const { return path_; }

 private:
  void Remove() noexcept {
    if (armed_) {
      platform::ClearReadOnly(path_);
      platform::DeleteFile(path_);
    }
  }

  std::u16string path_;
  bool armed_;
};
