#include "open_archives.h"

#include <map>

#include "platform.h"

namespace {

struct TOpenArchives {
  platform::RecursiveLock lock;  // held only to look up, add or remove a record
  std::map<std::intptr_t, std::shared_ptr<TReadingRecord>> records;
  std::intptr_t last = 0;  // handles count up and are not given twice
};

TOpenArchives& Open() {
  static TOpenArchives open;
  return open;
}

// Made at load, while the loader runs alone.
[[maybe_unused]] const bool g_made_at_load = (Open(), true);

}  // namespace

std::intptr_t RegisterArchive(std::unique_ptr<TReadingRecord> archive) {
  TOpenArchives& open = Open();
  platform::LockGuard hold(open.lock);
  const std::intptr_t handle = ++open.last;
  open.records.emplace(handle, std::shared_ptr<TReadingRecord>(std::move(archive)));
  return handle;
}

std::shared_ptr<TReadingRecord> FindArchive(std::intptr_t handle) {
  TOpenArchives& open = Open();
  platform::LockGuard hold(open.lock);
  const auto found = open.records.find(handle);
  return found == open.records.end() ? nullptr : found->second;
}

bool ReleaseArchive(std::intptr_t handle) {
  TOpenArchives& open = Open();
  platform::LockGuard hold(open.lock);
  return open.records.erase(handle) == 1;
}
