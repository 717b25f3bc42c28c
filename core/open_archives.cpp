#include "open_archives.h"

#include "registry.h"

namespace {

TRegistry<std::intptr_t, TReadingRecord>& Archives() {
  static TRegistry<std::intptr_t, TReadingRecord> archives;
  return archives;
}

TRegistry<int, TMemJob>& MemJobs() {
  static TRegistry<int, TMemJob> jobs;
  return jobs;
}

// Made at load, while the loader runs alone.
[[maybe_unused]] const bool g_made_at_load = (Archives(), MemJobs(), true);

}  // namespace

std::intptr_t RegisterArchive(std::unique_ptr<TReadingRecord> archive) {
  return Archives().Add(std::shared_ptr<TReadingRecord>(std::move(archive)));
}

std::shared_ptr<TReadingRecord> FindArchive(std::intptr_t handle) {
  return Archives().Find(handle);
}

bool ReleaseArchive(std::intptr_t handle) { return Archives().Release(handle); }

int RegisterMemJob(std::unique_ptr<TMemJob> job) {
  return MemJobs().Add(std::shared_ptr<TMemJob>(std::move(job)));
}

std::shared_ptr<TMemJob> FindMemJob(int handle) { return MemJobs().Find(handle); }

bool ReleaseMemJob(int handle) { return MemJobs().Release(handle); }
