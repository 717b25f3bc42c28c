// The block codec: a file's bytes to a block stream and back, one slice at a time through
// the block pipeline, and the block-size and threads settings in the configuration file.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform.h"
#include "state.h"

struct TPackJob;

inline constexpr char16_t kConfigFileName[] = u"aplib-config.ini";

// The reading rules for the block_size value; nullopt for anything that is not a number.
std::optional<std::int32_t> ParseBlockSizeValue(const std::u16string& text);
// Loads block_size from IniDir + the configuration file into BlockSize (when usable) and
// writes it back in decimal; fails with "Unable to write to %s" when it can't. Answers the
// block size. Holds SettingsLock meanwhile.
std::int32_t LoadBlockSize();

// The threads setting: how many workers pack, test or extract a file's blocks. Absent, 1
// or unusable: one, on the calling thread, as always. N: N workers; 0: one per processor;
// at most 64 either way.
inline constexpr std::int32_t kMaxThreads = 64;
struct TThreadsSetting {
  std::int32_t count = 1;
};
TThreadsSetting ThreadsFromValue(const std::optional<std::u16string>& text, int processors);
// Reads the key from IniDir + the configuration file; it never writes it.
TThreadsSetting LoadThreadsSetting();

// A progress answer of 0 is the host's Cancel: the operation fails as aborted.
void StopOnCancel(std::int32_t answer);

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
