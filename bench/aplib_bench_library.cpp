#include "aplib_bench_library.h"

#include <dlfcn.h>

#include <filesystem>

#include "aplib.h"

namespace bench {

Depackers LinkedDepackers() { return {aPsafe_depack, aP_depack_asm_safe}; }

OtherLibrary::OtherLibrary(const std::string& path) {
  // RTLD_DEEPBIND: the library's calls between its own exported functions stay inside it,
  // not bound to the same names in the build already loaded.
  // A path without a slash would send the loader searching the library folders instead.
  std::error_code error;
  const std::string full = std::filesystem::absolute(path, error).string();
  handle_ = dlopen(full.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_DEEPBIND);
  if (handle_ == nullptr) {
    const char* why = dlerror();
    problem_ = why != nullptr ? why : "cannot be loaded";
    return;
  }
  void* safe = dlsym(handle_, "aPsafe_depack");
  void* raw = dlsym(handle_, "aP_depack_asm_safe");
  if (safe == nullptr || raw == nullptr) {
    problem_ = "lacks aPsafe_depack or aP_depack_asm_safe";
    return;
  }
  depackers_.safe = reinterpret_cast<decltype(depackers_.safe)>(safe);
  depackers_.raw = reinterpret_cast<decltype(depackers_.raw)>(raw);
  // The loader hands back the library already loaded when the file has its name inside:
  // there would be nothing to compare.
  if (depackers_.safe == LinkedDepackers().safe)
    problem_ = "is the build aplib-bench runs with (give a copy under another name)";
}

OtherLibrary::~OtherLibrary() {
  if (handle_ != nullptr) dlclose(handle_);
}

}  // namespace bench
