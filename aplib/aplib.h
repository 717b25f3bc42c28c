// aplib64: an aPLib-format codec exported as six plain C entry points.
#ifndef ZORVENT_APLIB_H
#define ZORVENT_APLIB_H

#include <stdint.h>

#if defined(_WIN32)
// The DLL's export table comes from aplib64.def.
#define APLIB_API
#else
#define APLIB_API __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
extern "C" {
#endif

// Every size-returning entry point answers this on failure.
#define APLIB_ERROR 0xFFFFFFFFu

// Progress callback: (input length, input bytes done, output bytes so far, cbparam).
// Answering 0 aborts the packing.
typedef uint32_t (*TaPack_Status)(uint32_t w0, uint32_t w1, uint32_t w2, void* cbparam);

// Bytes of work memory that aPsafe_pack needs for InputSize input bytes.
APLIB_API uint32_t aP_workmem_size(uint32_t InputSize);

// Upper bound on what aPsafe_pack writes for InputSize bytes, 24-byte header included.
APLIB_API uint32_t aP_max_packed_size(uint32_t InputSize);

// Unpacks a raw stream (no header); answers the bytes written.
APLIB_API uint32_t aP_depack_asm_safe(const void* Source, uint32_t SrcLen, void* Destination,
                                      uint32_t DstLen);

// Packs Length bytes into one safe block (header + raw stream); answers its total size.
APLIB_API uint32_t aPsafe_pack(const void* Source, void* Destination, uint32_t Length,
                               void* WorkMem, TaPack_Status Callback, void* cbparam);

// The unpacked size stored in a safe header.
APLIB_API uint32_t aPsafe_get_orig_size(const void* Source);

// Checks and unpacks one safe block; answers the unpacked size.
APLIB_API uint32_t aPsafe_depack(const void* Source, uint32_t SrcLen, void* Destination,
                                 uint32_t DstLen);

#ifdef __cplusplus
}
#endif

#endif
