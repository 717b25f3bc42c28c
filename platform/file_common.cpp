// The parts of File that are the same on every system, over the per-system calls of
// native.h: where a test's fault hook cuts in, and what a short count means.
#include <algorithm>
#include <string>
#include <utility>

#include "failure.h"
#include "io_faults.h"
#include "native.h"
#include "platform.h"

namespace platform {
namespace {

// The same value as the default of `handle_` in the class, so a default-constructed File and a
// moved-from one both count as closed.
constexpr std::intptr_t kNoHandle = -1;

// A failure that comes with no system error: a refusal of the fault hook, or a full disk.
[[noreturn]] void ThrowFault(const std::u16string& path, native::Fault fault) {
  const bool reading = fault == native::Fault::Read;
  ThrowFileFailure(reading ? TFailureKind::Read : TFailureKind::Write,
                   reading ? "Cannot read file" : "Cannot write file", path,
                   native::ReasonFor(fault));
}

}  // namespace

// The path is made absolute for the message, so a relative name still tells the reader which
// folder was meant.
void ThrowFileFailure(TFailureKind kind, const char* words, const std::u16string& path,
                      const std::string& reason) {
  throw TFailure(kind, std::string(words) + " \"" + Utf16ToAnsi(FullPath(path)) + "\". " + reason);
}

File::~File() { Release(); }

// The source is left with `kNoHandle`, so its destructor closes nothing and the handle has one
// owner.
File::File(File&& other) noexcept
    : path_(std::move(other.path_)),
      handle_(std::exchange(other.handle_, kNoHandle)),
      writable_(other.writable_) {}

File& File::operator=(File&& other) noexcept {
  if (this != &other) {
    // The handle held so far must be closed before it is overwritten, or it would leak. The
    // self-check above keeps a self-move from closing the very file it should keep.
    Release();
    path_ = std::move(other.path_);
    handle_ = std::exchange(other.handle_, kNoHandle);
    writable_ = other.writable_;
  }
  return *this;
}

bool File::IsOpen() const { return handle_ != kNoHandle; }

void File::Release() noexcept {
  // Passing false for `report` keeps CloseFile from throwing, which this noexcept path, used by
  // the destructor, needs.
  if (IsOpen()) native::CloseFile(std::exchange(handle_, kNoHandle), path_, false);
}

std::size_t File::Read(void* buffer, std::size_t count) {
  const long long allowed = AllowedBytes(IoKind::Read, path_, count);
  if (allowed < 0) ThrowFault(path_, native::Fault::Read);
  // A refusal (-1) has been thrown by now, so the cast can't turn it into a huge count. With 100
  // bytes asked and 40 allowed, at most 40 are read and the caller sees a short read.
  const std::size_t want = std::min(count, static_cast<std::size_t>(allowed));
  auto* bytes = static_cast<unsigned char*>(buffer);
  std::size_t done = 0;
  while (done < want) {
    const std::size_t got = native::ReadSome(handle_, path_, bytes + done, want - done);
    if (got == 0) break;  // the end of the file
    done += got;
  }
  return done;
}

void File::ReadExact(void* buffer, std::size_t count) {
  if (Read(buffer, count) != count)
    throw TFailure(TFailureKind::Read,
                   "Unexpected end of file \"" + Utf16ToAnsi(FullPath(path_)) + "\".");
}

void File::Write(const void* buffer, std::size_t count) {
  const long long allowed = AllowedBytes(IoKind::Write, path_, count);
  if (allowed < 0) ThrowFault(path_, native::Fault::Write);
  const std::size_t want = std::min(count, static_cast<std::size_t>(allowed));
  const auto* bytes = static_cast<const unsigned char*>(buffer);
  std::size_t done = 0;
  while (done < want) {
    const std::size_t put = native::WriteSome(handle_, path_, bytes + done, want - done);
    if (put == 0) break;  // the disk takes no more
    done += put;
  }
  // Any shortfall counts as a full disk, whether the system or the hook caused it. With 100 bytes
  // asked and 60 allowed, up to 60 reach the file before this throws.
  if (done != count) ThrowFault(path_, native::Fault::DiskFull);
}

void File::Flush() {
  // The hook is asked first, but the real flush still runs, so an error from the system is thrown
  // ahead of the hook's.
  const bool refused = AllowedBytes(IoKind::Flush, path_, 0) < 0;
  native::FlushToDisk(handle_, path_);
  if (refused) ThrowFault(path_, native::Fault::Write);
}

void File::Close() {
  if (!IsOpen()) return;
  const bool refused = writable_ && AllowedBytes(IoKind::Close, path_, 0) < 0;
  // The handle is cleared before CloseFile runs, so when that throws, the destructor doesn't close
  // it a second time.
  native::CloseFile(std::exchange(handle_, kNoHandle), path_, writable_);
  if (refused) ThrowFault(path_, native::Fault::Write);
}

}  // namespace platform
