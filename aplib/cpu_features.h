// Run-time checks for the instruction sets the codec's fast paths may use, read from CPUID
// (GCC and clang name these features differently for __builtin_cpu_supports).
#pragma once

#if defined(__x86_64__) || defined(_M_X64)
#include <cpuid.h>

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

}  // namespace aplib
#endif
