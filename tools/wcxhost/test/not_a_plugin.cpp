// A shared library that is no packer plugin: it exports one function of another interface.
#ifdef _WIN32
#define EXPORT extern "C" __declspec(dllexport)
#else
#define EXPORT extern "C" __attribute__((visibility("default")))
#endif

EXPORT int CompressSomething(int value) { return value + 1; }
