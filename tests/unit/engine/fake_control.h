// The test's handle on the fake compression library: what it answers and what it saw.
#pragma once

#include <cstdint>

enum class TFakeMode : std::int32_t {
  Store,           // blocks hold a 24-byte header and the bytes as they are
  PackFails,       // aPsafe_pack answers the error value
  NoHeader,        // aPsafe_get_orig_size answers the error value
  DepackFails,     // aPsafe_depack answers the error value
  DepackOverruns,  // aPsafe_depack answers one byte more than it was given room for
  HeaderOnly,      // blocks hold the 24-byte header alone: large inputs cost no copy
  // A block of the real library's format of 34 bytes unpacks to "zorvent", whatever CRC-32
  // its header states: a library that reads the format and never checks what it unpacks.
  UncheckedRealFormat,
};

struct TFakeControl {
  TFakeMode mode = TFakeMode::Store;
  std::uint32_t workmem_answer = 0;  // what aP_workmem_size answers
  std::uint32_t pack_calls = 0;
  std::uint32_t get_orig_size_calls = 0;
  std::uint32_t depack_calls = 0;
  std::uint32_t callback_answer = 0;  // the last answer of the packing callback
  const void* last_cbparam = reinterpret_cast<const void*>(1);
  const void* last_workmem = nullptr;
  // Whether the work memory still held what the previous pack left in it (with a
  // workmem_answer of 8 or more).
  bool workmem_kept = false;
};

inline constexpr char kFakeControlName[] = "fake_control";
inline constexpr std::uint32_t kFakeHeaderSize = 24;
// Like the real library, the fake packs no input longer than this.
inline constexpr std::uint32_t kFakeMaxInput = 1u << 28;
using TFakeControlEntry = TFakeControl* (*)();
