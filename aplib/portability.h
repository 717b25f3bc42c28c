// The codec's compiler and CPU specifics, all in one place, each with a portable meaning.
// Defining APLIB_PORTABLE (CMake: -DZORVENT_PORTABLE_CODEC=ON) builds the codec as for a
// compiler and CPU that have none of them: plain inline functions, no prefetch, no SSE2,
// no run-time choice of BMI2 or PEXT loops, table-driven CRC-32. The output is the same
// either way; only the speed differs. Branch hints are the standard [[likely]] and
// [[unlikely]], which need nothing here.
#pragma once

#include <cstdint>

#if !defined(APLIB_PORTABLE) && (defined(__GNUC__) || defined(__clang__))
#define APLIB_GNU 1
#else
#define APLIB_GNU 0
#endif

// x86-64 with GCC or clang: CPUID, inline assembly and per-function target attributes,
// so that loops for BMI2, PEXT and carry-less multiplication can be chosen at run time.
#if APLIB_GNU && (defined(__x86_64__) || defined(_M_X64))
#define APLIB_X86_64 1
#else
#define APLIB_X86_64 0
#endif

// SSE2 intrinsics (every x86-64 has them; the build must say so).
#if !defined(APLIB_PORTABLE) && defined(__SSE2__)
#define APLIB_SSE2 1
#else
#define APLIB_SSE2 0
#endif

// Forced inlining, for the hot loops where the compiler's own choice costs speed (and for
// helpers that only prefetch, which GCC would otherwise drop). APLIB_INLINE_ATTRIBUTE is the
// attribute alone, for member functions and lambdas.
#if APLIB_GNU
#define APLIB_INLINE_ATTRIBUTE __attribute__((always_inline))
#define APLIB_NOINLINE __attribute__((noinline))
#else
#define APLIB_INLINE_ATTRIBUTE
#define APLIB_NOINLINE
#endif
#define APLIB_ALWAYS_INLINE inline APLIB_INLINE_ATTRIBUTE

// A function built for CPUs with BMI1, BMI2 and LZCNT, called only where CPUID found them.
// And for carry-less multiplication on 16-byte lanes, or on 32-byte ones with AVX2, or on
// 64-byte ones with AVX-512.
#if APLIB_X86_64
#define APLIB_TARGET_BMI2 __attribute__((target("bmi,bmi2,lzcnt")))
#define APLIB_TARGET_PCLMUL __attribute__((target("pclmul,sse2")))
#define APLIB_TARGET_VPCLMUL __attribute__((target("avx2,pclmul,vpclmulqdq")))
#define APLIB_TARGET_VPCLMUL512 __attribute__((target("avx512f,avx512vl,pclmul,vpclmulqdq")))
#else
#define APLIB_TARGET_BMI2
#define APLIB_TARGET_PCLMUL
#define APLIB_TARGET_VPCLMUL
#define APLIB_TARGET_VPCLMUL512
#endif

// Asks for the cache line holding `address`; nothing where there is no such hint.
#if APLIB_GNU
#define APLIB_PREFETCH(address) __builtin_prefetch(address)
#else
#define APLIB_PREFETCH(address) ((void)(address))
#endif

namespace aplib {

// The bytes of a 64-bit word in the other order.
APLIB_ALWAYS_INLINE uint64_t byteswap64(uint64_t v) {
#if APLIB_GNU
  return __builtin_bswap64(v);
#else
  v = (v & 0x00000000FFFFFFFFull) << 32 | v >> 32;
  v = (v & 0x0000FFFF0000FFFFull) << 16 | (v >> 16 & 0x0000FFFF0000FFFFull);
  return (v & 0x00FF00FF00FF00FFull) << 8 | (v >> 8 & 0x00FF00FF00FF00FFull);
#endif
}

}  // namespace aplib
