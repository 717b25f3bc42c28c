// The compression library's entry points as procedural types.
#pragma once

#include <cstdint>

extern "C" {
// The cbparam given to TaPsafe_pack comes back as the last argument of each report. A change to
// this signature also changes TaPsafe_pack, which binding_types.cpp compares with the library's
// header.
typedef std::uint32_t (*TaPack_Status)(std::uint32_t w0, std::uint32_t w1, std::uint32_t w2,
                                       void* cbparam);
typedef std::uint32_t (*TaP_workmem_size)(std::uint32_t InputSize);
typedef std::uint32_t (*TaP_max_packed_size)(std::uint32_t InputSize);
typedef std::uint32_t (*TaP_depack_asm_safe)(const void* Source, std::uint32_t SrcLen,
                                             void* Destination, std::uint32_t DstLen);
typedef std::uint32_t (*TaPsafe_pack)(const void* Source, void* Destination, std::uint32_t Length,
                                      void* WorkMem, TaPack_Status Callback, void* cbparam);
typedef std::uint32_t (*TaPsafe_get_orig_size)(const void* Source);
typedef std::uint32_t (*TaPsafe_depack)(const void* Source, std::uint32_t SrcLen, void* Destination,
                                        std::uint32_t DstLen);
}

// The largest 32-bit value, so a size check must compare with it before using a result. Code that
// includes the library's header as well must read it first, because a macro of the same name then
// hides it.
inline constexpr std::uint32_t APLIB_ERROR = 0xFFFFFFFFu;
