// APLIB_ASSERT(condition): what the code relies on, checked where ZORVENT_CHECKS is set
// (the sanitizer and fuzz builds, and Debug), and gone otherwise: in Release it compiles
// to nothing and the condition is never evaluated, so neither output nor speed changes.
// A failed check names itself on standard error and aborts, which the sanitizers and
// the fuzzer report with the stack.
#pragma once

#if defined(ZORVENT_CHECKS) && ZORVENT_CHECKS
#include <cstdio>
#include <cstdlib>

namespace aplib {
[[noreturn]] inline void assertion_failed(const char* condition, const char* file, int line) {
  std::fprintf(stderr, "%s:%d: check failed: %s\n", file, line, condition);
  std::abort();
}
}  // namespace aplib

#define APLIB_ASSERT(condition) \
  ((condition) ? void(0) : ::aplib::assertion_failed(#condition, __FILE__, __LINE__))
#else
// sizeof keeps the names in the condition used, without evaluating it.
#define APLIB_ASSERT(condition) ((void)sizeof(!(condition)))
#endif
