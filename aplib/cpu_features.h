// Run-time checks for the instruction sets the codec's fast paths may use, read from CPUID
// (GCC and clang name these features differently for __builtin_cpu_supports). Elsewhere,
// and in the portable build, every answer is no.
#pragma once

#include "portability.h"

#if APLIB_X86_64
#include <cpuid.h>

#include <cstring>

namespace aplib {

// BMI1, BMI2 and LZCNT: shifts by a register without the count register, and a count of
// leading zeros defined at zero.
inline bool cpu_has_bmi2_lzcnt() {
  unsigned a = 0, b = 0, c = 0, d = 0;
  if (!__get_cpuid_count(7, 0, &a, &b, &c, &d)) return false;
  const bool bmi = (b & (1u << 3)) != 0, bmi2 = (b & (1u << 8)) != 0;
  if (!__get_cpuid(0x80000001u, &a, &b, &c, &d)) return false;
  return bmi && bmi2 && (c & (1u << 5)) != 0;
}

// BMI2's PEXT where it takes a few cycles. AMD CPUs before family 19h (Zen 3), and Hygon's
// built on them, run it in microcode at a cost that grows with the mask's set bits.
inline bool cpu_has_fast_pext() {
  if (!cpu_has_bmi2_lzcnt()) return false;
  unsigned a = 0, b = 0, c = 0, d = 0;
  if (!__get_cpuid(0, &a, &b, &c, &d)) return false;
  char vendor[12];
  std::memcpy(vendor, &b, 4);
  std::memcpy(vendor + 4, &d, 4);
  std::memcpy(vendor + 8, &c, 4);
  const bool amd_like =
      std::memcmp(vendor, "AuthenticAMD", 12) == 0 || std::memcmp(vendor, "HygonGenuine", 12) == 0;
  if (!amd_like) return true;
  if (!__get_cpuid(1, &a, &b, &c, &d)) return false;
  unsigned family = (a >> 8) & 0xFu;
  if (family == 0xFu) family += (a >> 20) & 0xFFu;
  return family >= 0x19u;
}

// PCLMULQDQ (SSE2 comes with every x86-64).
inline bool cpu_has_pclmul() {
  unsigned a = 0, b = 0, c = 0, d = 0;
  return __get_cpuid(1, &a, &b, &c, &d) && (c & (1u << 1)) != 0;
}

// AVX2 and VPCLMULQDQ, with the OS saving the 256-bit registers: carry-less products of two
// 16-byte lanes at once.
inline bool cpu_has_vpclmul_avx2() {
  unsigned a = 0, b = 0, c = 0, d = 0;
  if (!__get_cpuid(1, &a, &b, &c, &d)) return false;
  const bool pclmul = (c & (1u << 1)) != 0, osxsave = (c & (1u << 27)) != 0;
  if (!pclmul || !osxsave) return false;
  unsigned xcr0 = 0, xcr0_high = 0;
  __asm__("xgetbv" : "=a"(xcr0), "=d"(xcr0_high) : "c"(0));
  if ((xcr0 & 6u) != 6u) return false;  // SSE and AVX state
  if (!__get_cpuid_count(7, 0, &a, &b, &c, &d)) return false;
  return (b & (1u << 5)) != 0 && (c & (1u << 10)) != 0;
}

// AVX-512 (F and VL) and VPCLMULQDQ, with the OS saving the 512-bit registers: carry-less
// products of four 16-byte lanes at once.
inline bool cpu_has_vpclmul_avx512() {
  if (!cpu_has_vpclmul_avx2()) return false;
  unsigned xcr0 = 0, xcr0_high = 0;
  __asm__("xgetbv" : "=a"(xcr0), "=d"(xcr0_high) : "c"(0));
  if ((xcr0 & 0xE6u) != 0xE6u) return false;  // and the opmask and 512-bit state
  unsigned a = 0, b = 0, c = 0, d = 0;
  if (!__get_cpuid_count(7, 0, &a, &b, &c, &d)) return false;
  return (b & (1u << 16)) != 0 && (b & (1u << 31)) != 0;  // AVX512F, AVX512VL
}

}  // namespace aplib
#else
namespace aplib {
inline bool cpu_has_bmi2_lzcnt() { return false; }
inline bool cpu_has_fast_pext() { return false; }
inline bool cpu_has_pclmul() { return false; }
inline bool cpu_has_vpclmul_avx2() { return false; }
inline bool cpu_has_vpclmul_avx512() { return false; }
}  // namespace aplib
#endif
