// Records that several calls of the host share, each under a handle of its own. Handles
// count up from 1, so none is 0 and none is ever given twice.
#pragma once

#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <utility>

#include "failure.h"

template <typename Handle, typename Record>
class TRegistry {
 public:
  // Keeps the record and answers its handle; fails once every handle has been given.
  Handle Add(std::shared_ptr<Record> record) {
    std::lock_guard<std::mutex> hold(lock_);
    if (last_ == std::numeric_limits<Handle>::max())
      throw TFailure(TFailureKind::Unsupported, "Every handle has been given out.");
    const Handle handle = ++last_;
    records_.emplace(handle, std::move(record));
    return handle;
  }

  // The record under `handle`, kept alive for the caller even if another thread releases
  // it meanwhile; null when there is none.
  std::shared_ptr<Record> Find(Handle handle) {
    std::lock_guard<std::mutex> hold(lock_);
    const auto found = records_.find(handle);
    return found == records_.end() ? nullptr : found->second;
  }

  // Forgets the record under `handle`; false when there was none. A record nobody else
  // holds goes here, outside the lock, so its clean-up never holds up other lookups.
  bool Release(Handle handle) {
    std::shared_ptr<Record> released;
    {
      std::lock_guard<std::mutex> hold(lock_);
      const auto found = records_.find(handle);
      if (found == records_.end()) return false;
      released = std::move(found->second);
      records_.erase(found);
    }
    return true;
  }

 private:
  std::mutex lock_;  // held only to look up, add or remove a record
  std::map<Handle, std::shared_ptr<Record>> records_;
  Handle last_ = 0;
};
