// The fake plugins' record of what the host called: one line a call, appended to the file
// FAKEWCX_LOG names (nothing when it names none), so a test reads back what the host did.
#pragma once

#include <cstdarg>
#include <cstdio>
#include <cstdlib>

namespace fake {

inline void Log(const char* format, ...) {
  const char* path = std::getenv("FAKEWCX_LOG");
  if (path == nullptr) return;
  std::FILE* file = std::fopen(path, "ab");
  if (file == nullptr) return;
  va_list args;
  va_start(args, format);
  std::vfprintf(file, format, args);
  va_end(args);
  std::fputc('\n', file);
  std::fclose(file);
}

}  // namespace fake
