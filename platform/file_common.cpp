// The parts of File that are the same on every platform.
#include <string>
#include <utility>

#include "failure.h"
#include "platform.h"

namespace platform {

File::~File() { Release(); }

File::File(File&& other) noexcept
    : path_(std::move(other.path_)), handle_(other.handle_), writable_(other.writable_) {
  other.handle_ = -1;
}

File& File::operator=(File&& other) noexcept {
  if (this != &other) {
    Release();
    path_ = std::move(other.path_);
    handle_ = other.handle_;
    writable_ = other.writable_;
    other.handle_ = -1;
  }
  return *this;
}

void File::ReadExact(void* buffer, std::size_t count) {
  if (Read(buffer, count) != count)
    throw TFailure(TFailureKind::Read,
                   "Unexpected end of file \"" + Utf16ToAnsi(FullPath(path_)) + "\".");
}

}  // namespace platform
