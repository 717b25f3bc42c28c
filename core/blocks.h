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

void PackToBlocks(const std::u16string& source, const std::u16string& target,
                  const TPackJob& job);
// Progress names `reported_name`: the file the host will find, which need not be `target`.
void UnpackBlocks(const std::u16string& source, const std::u16string& target,
                  const TProgressSink& progress, const std::u16string& reported_name);
