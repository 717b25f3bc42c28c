// A compression library that lacks five of its six entry points: the plugin must refuse it
// as it refuses a missing one.
#include <cstdint>

#ifdef _WIN32
#define APLIB_EXPORT extern "C" __declspec(dllexport)
#else
#define APLIB_EXPORT extern "C" __attribute__((visibility("default")))
#endif

APLIB_EXPORT std::uint32_t aP_workmem_size(std::uint32_t) { return 0; }
