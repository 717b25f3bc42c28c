// A library for the tests to load: one plain answer, and the module path as seen from
// code inside the library.
#include <cstddef>
#include <string>

#include "platform.h"

#ifdef _WIN32
#define PROBE_EXPORT extern "C" __declspec(dllexport)
#else
#define PROBE_EXPORT extern "C" __attribute__((visibility("default")))
#endif

PROBE_EXPORT int zorvent_probe_answer() { return 42; }

// Copies as much of the module path as fits into `buffer`; answers its full length.
PROBE_EXPORT std::size_t zorvent_probe_module_path(char16_t* buffer, std::size_t capacity) {
  const std::u16string path = platform::ModulePath();
  path.copy(buffer, capacity);
  return path.size();
}
