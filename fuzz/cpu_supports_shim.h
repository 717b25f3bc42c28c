// Forced into the codec's sources in the fuzz build only. clang 14 knows fewer feature names
// for __builtin_cpu_supports than GCC 12 (no "lzcnt"), so the codec's run-time checks are
// answered here from CPUID instead, with the same meaning: the fast paths are fuzzed exactly
// where this machine would take them.
#pragma once

#include <cpuid.h>
#include <string.h>

static inline int zorvent_fuzz_cpu_supports(const char* name) {
  unsigned a = 0, b = 0, c = 0, d = 0;
  if (strcmp(name, "lzcnt") == 0)
    return __get_cpuid(0x80000001u, &a, &b, &c, &d) && (c & (1u << 5)) != 0;
  if (strcmp(name, "bmi") == 0 || strcmp(name, "bmi2") == 0) {
    if (!__get_cpuid_count(7, 0, &a, &b, &c, &d)) return 0;
    return (b & (1u << (name[3] == '2' ? 8 : 3))) != 0;
  }
  if (strcmp(name, "pclmul") == 0) return __get_cpuid(1, &a, &b, &c, &d) && (c & (1u << 1)) != 0;
  if (strcmp(name, "sse2") == 0) return __get_cpuid(1, &a, &b, &c, &d) && (d & (1u << 26)) != 0;
  return 0;  // a name not listed here: the portable path
}
