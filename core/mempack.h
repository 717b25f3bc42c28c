// In-memory packing: the host hands data over in pieces and takes the archive back.
#pragma once

#include <cstdint>
#include <string>

inline constexpr int kMemPackHandle = 777;

enum class TMemPackResult { Ok, Done };

void StartMemPack(const char* file_name);
// in_len <= 0 means the host has no more input. `taken` and `written` may be left alone.
TMemPackResult PackToMem(const char* buf_in, std::int32_t in_len, std::int32_t* taken,
                         char* buf_out, std::int32_t out_len, std::int32_t* written);
// Closes and removes whatever an unfinished job still holds.
void DoneMemPack();

// The entry name for a host's target name: the last extension dropped, the one before it
// replaced by ".tar" (or ".tar" added).
std::u16string MemPackEntryName(const std::u16string& target_name);
