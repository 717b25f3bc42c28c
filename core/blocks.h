// The block codec: a file's bytes to a block stream and back, one slice at a time through
// the block pipeline.
#pragma once

#include <cstdint>
#include <string>

#include "platform.h"
#include "progress.h"
#include "settings.h"

struct TPackJob;

// Packs the `size` bytes that follow the current position of `in` into blocks written at
// the current position of `out`: slices of the job's block size, or of the most the
// library packs in one block when the setting asks for more, on the job's threads.
// Progress names the file-name part of `in`'s path. Answers the CRC-32 of the bytes read,
// which are the bytes packed.
std::uint32_t PackToBlocks(platform::File& in, std::int32_t size, platform::File& out,
                           const TPackJob& job);

// What one unpacking runs with.
struct TUnpackJob {
  TProgressSink progress;
  // What each progress report names: the file the host will find.
  std::string reported_name;
  // The entry's SIZE: the blocks must unpack to exactly this many bytes.
  std::int32_t entry_size = 0;
  TThreadsSetting threads;
};

// Unpacks the block stream of `length` bytes that follows the current position of `in`,
// block by block on the job's threads, and hands the bytes in order to `out` (nowhere when
// it is null, as for a test). Answers their CRC-32. A block that claims more than the
// entry has left, or blocks that end short of it, fail as bad data. The archive is read,
// `out` written, the CRC-32 computed and progress reported on the calling thread, in block
// order, so every thread count gives the same file, reports and failure.
std::uint32_t UnpackBlocks(platform::File& in, std::int64_t length, platform::File* out,
                           const TUnpackJob& job);
