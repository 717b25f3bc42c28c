// What one packing operation runs with, fixed when it starts: the host's progress
// callback, the block size and the codec's go-on callback. A value, so settings changed
// meanwhile never reach an operation that is running, and several can run at once.
#pragma once

#include <cstdint>

#include "aPLib.h"
#include "state.h"

struct TPackJob {
  TProgressSink progress;
  std::int32_t block_size = kDefaultBlockSize;
  // Asked by the codec while it packs a block; an answer of 0 stops it.
  TaPack_Status codec_status = PackCallback;
};

// The job for a packing that starts now: the block size as the configuration file holds
// it (loaded and written back, see LoadBlockSize), and `progress`.
TPackJob StartPackJob(const TProgressSink& progress);
