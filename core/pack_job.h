// What one packing operation runs with, fixed when it starts: the host's progress
// callback, the block size, the threads setting and the metadata text's code page. A
// value, so settings changed meanwhile never reach an operation that is running, and
// several can run at once.
#pragma once

#include <cstdint>

#include "progress.h"
#include "settings.h"
#include "stored_text.h"

struct TPackJob {
  TProgressSink progress;
  std::int32_t block_size = kDefaultBlockSize;
  TThreadsSetting threads;
  TStoredText stored;
};

// The job for a packing that starts now: the settings as LoadPackSettings reads them, and
// `progress`.
TPackJob StartPackJob(const TProgressSink& progress);
