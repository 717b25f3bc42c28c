// The six entry points: they check their arguments and hand over to the stages.
#include "aplib.h"
#include "bits.h"
#include "depack.h"
#include "safe.h"
#include "workmem.h"

using namespace aplib;

namespace {

// Incompressible data costs 9 bits a byte (the first one 8) plus the end marker; tag bits
// and data bytes together fill ceil(bits / 8) bytes.
uint64_t raw_bound(uint32_t n) {
  // Without this, n - 1 would wrap to the largest 32-bit value and no input would get a huge
  // bound.
  if (n == 0) return 0;
  // Widened before the multiplication, since nine bits a byte overflows 32 bits for large n.
  const uint64_t bits = kFirstLiteralBits + uint64_t(n - 1) * kLiteralBits + kEndMarkerBits;
  // Rounds up to whole bytes: 24 bits give 3, 25 give 4.
  return (bits + 7) / 8;
}

// A size too big for the return type comes out as kError instead of being cut to a small,
// plausible number.
uint32_t clamp32(uint64_t v) { return v >= kError ? kError : uint32_t(v); }

}  // namespace

extern "C" {

uint32_t aP_workmem_size(uint32_t InputSize) { return clamp32(workmem_bytes(InputSize)); }

uint32_t aP_max_packed_size(uint32_t InputSize) {
  return clamp32(kSafeHeaderSize + raw_bound(InputSize));
}

uint32_t aP_depack_asm_safe(const void* Source, uint32_t SrcLen, void* Destination,
                            uint32_t DstLen) {
  if (Source == nullptr || Destination == nullptr) return kError;
  return depack_raw(static_cast<const uint8_t*>(Source), SrcLen, static_cast<uint8_t*>(Destination),
                    DstLen);
}

uint32_t aPsafe_pack(const void* Source, void* Destination, uint32_t Length, void* WorkMem,
                     TaPack_Status Callback, void* cbparam) {
  // Neither buffer's size is passed in, so the caller must provide enough room, as aP_workmem_size
  // and aP_max_packed_size report for the same Length.
  if (Destination == nullptr || WorkMem == nullptr || (Source == nullptr && Length > 0) ||
      Length > kMaxInputLength)
    return kError;
  Progress progress(Callback, cbparam, Length);
  return safe_pack(static_cast<const uint8_t*>(Source), Length, static_cast<uint8_t*>(Destination),
                   carve_workmem(WorkMem, Length), progress);
}

uint32_t aPsafe_get_orig_size(const void* Source) {
  if (Source == nullptr) return kError;
  // No length goes along, so Source must hold a whole header.
  const SafeHeader h = read_header(static_cast<const uint8_t*>(Source));
  return header_is_valid(h) ? h.orig_size : kError;
}

uint32_t aPsafe_depack(const void* Source, uint32_t SrcLen, void* Destination, uint32_t DstLen) {
  // Unlike aP_depack_asm_safe, accepts a null Destination when DstLen is 0.
  if (Source == nullptr || (Destination == nullptr && DstLen > 0)) return kError;
  return safe_depack(static_cast<const uint8_t*>(Source), SrcLen,
                     static_cast<uint8_t*>(Destination), DstLen);
}

}  // extern "C"
