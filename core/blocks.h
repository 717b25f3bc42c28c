// The block codec: a file to a block stream file and back, one BlockSize slice at a time,
// and the block-size setting in the configuration file.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "state.h"

struct TPackJob;

inline constexpr char16_t kConfigFileName[] = u"aplib-config.ini";

// The reading rules for the block_size value; nullopt for anything that is not a number.
std::optional<std::int32_t> ParseBlockSizeValue(const std::u16string& text);
// Loads block_size from IniDir + the configuration file into BlockSize (when usable) and
// writes it back in decimal; fails with "Unable to write to %s" when it can't. Answers the
// block size. Holds SettingsLock meanwhile.
std::int32_t LoadBlockSize();

// The threads setting: how many workers pack a file's blocks. Absent, 1 or unusable: one,
// on the calling thread, as always. N: N workers; 0: one per processor; at most 64 either
// way. A threaded run also stops when the host's progress callback answers 0.
inline constexpr std::int32_t kMaxPackThreads = 64;
struct TPackThreads {
  std::int32_t count = 1;
  bool honour_abort = false;
};
TPackThreads ThreadsFromValue(const std::optional<std::u16string>& text, int processors);
// Reads the key from IniDir + the configuration file; it never writes it.
TPackThreads LoadPackThreads();

// Slices of the job's block size, or of the most the library packs in one block when the
// setting asks for more; on the job's threads.
void PackToBlocks(const std::u16string& source, const std::u16string& target, const TPackJob& job);
// Unpacks the blocks of an entry of `entry_size` bytes. A block that claims more than the
// entry has left, or blocks that end short of it, fail as bad data. Progress names
// `reported_name`: the file the host will find, which need not be `target`.
void UnpackBlocks(const std::u16string& source, const std::u16string& target,
                  std::int32_t entry_size, const TProgressSink& progress,
                  const std::u16string& reported_name);
