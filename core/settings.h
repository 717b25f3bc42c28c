// The settings: the folder of the configuration file, which the host names, and what that
// file's [packer_options] hold. Each operation reads them once, when it starts, into a
// value of its own, so a change made meanwhile never reaches an operation that runs.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "stored_text.h"

inline constexpr char16_t kConfigFileName[] = u"aplib-config.ini";
inline constexpr std::int32_t kDefaultBlockSize = 65536;

// How many workers pack, test or extract a file's blocks. Absent, 1 or unusable: one, on
// the calling thread. N: N workers; 0: one per processor; at most 64 either way.
inline constexpr std::int32_t kMaxThreads = 64;
struct TThreadsSetting {
  std::int32_t count = 1;
};

// What a packing takes from the settings.
struct TPackSettings {
  std::int32_t block_size = kDefaultBlockSize;
  TThreadsSetting threads;
  TStoredText stored;
};

// The folder of the configuration file, with its trailing delimiter; empty names the
// current folder.
void SetConfigFolder(const std::u16string& folder);
// The settings as a freshly loaded module has them: no folder, the default block size.
void ResetSettings();

TThreadsSetting ThreadsFromValue(const std::optional<std::u16string>& text, int processors);

// The threads key; it is only read, never written.
TThreadsSetting LoadThreadsSetting();
// The code page of metadata text: the codepage key on Linux, the ANSI code page on
// Windows, which has no such key. A code page this system can't convert fails as not
// supported.
TStoredText LoadStoredText();
// All three, read together, so they come from one state of the configuration file. The
// block size is the one in effect after block_size is read: a usable value (1 or more)
// takes effect, anything else keeps the size in effect. It is written back in decimal;
// fails with "Unable to write to %s" when it can't be.
TPackSettings LoadPackSettings();
