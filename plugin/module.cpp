// Load and unload of the module: the once-only start and the release of its strings.
#include "module_start.h"

#ifdef _WIN32

namespace {
constexpr unsigned long kProcessDetach = 0;
constexpr unsigned long kProcessAttach = 1;
}  // namespace

// The run-time library has started when this runs, and is still there at detach.
extern "C" int DllMain(void*, unsigned long reason, void*) {
  try {
    if (reason == kProcessAttach) InitializeModule();
    if (reason == kProcessDetach) FinalizeModule();
  } catch (...) {
  }
  return 1;
}

#else

// On Linux the strings are released by their own destructors when the object is unloaded.
__attribute__((constructor)) static void ModuleLoaded() {
  try {
    InitializeModule();
  } catch (...) {
  }
}

#endif
