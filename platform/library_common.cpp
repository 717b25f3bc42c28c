// The parts of Library that are the same on every system: it owns its handle alone, and
// hands it on when moved.
#include <utility>

#include "native.h"
#include "platform.h"

namespace platform {

Library::~Library() {
  if (handle_ != nullptr) native::UnloadLibrary(handle_);
}

Library::Library(Library&& other) noexcept : handle_(std::exchange(other.handle_, nullptr)) {}

Library& Library::operator=(Library&& other) noexcept {
  if (this != &other) {
    if (handle_ != nullptr) native::UnloadLibrary(handle_);
    handle_ = std::exchange(other.handle_, nullptr);
  }
  return *this;
}

}  // namespace platform
