/*
 * Loads a shared library through the platform's own loader and looks up its exports. A failed load
 * throws from the constructor, so a new object always holds a valid handle; a move empties the
 * other object's handle, which is why the destructors check for null.
 */
#include "dynamic_library.h"

#include <bit>

#include "host_error.h"
#include "text.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <dlfcn.h>
#endif

namespace wcxhost {

#ifdef _WIN32

namespace {

std::string SystemMessage(DWORD error) {
  wchar_t* buffer = nullptr;
  // The system allocates the text, so buffer must go back through LocalFree, which accepts the
  // null a failed call leaves.
  const DWORD length = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, error, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  std::string message = length ? text::Utf8FromWide(std::wstring_view(buffer, length)) : "";
  LocalFree(buffer);
  while (!message.empty() &&
         (message.back() == '\n' || message.back() == '\r' || message.back() == ' ')) {
    message.pop_back();
  }
  return "error " + std::to_string(error) + (message.empty() ? "" : ": " + message);
}

}  // namespace

DynamicLibrary::DynamicLibrary(const std::filesystem::path& full_path) {
  // The altered search order lets a library find the libraries beside it.
  handle_ = LoadLibraryExW(full_path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
  if (handle_ == nullptr) {
    throw HostError(kExitNoPlugin, "can't load the plugin " + text::Utf8FromPath(full_path) + ": " +
                                       SystemMessage(GetLastError()));
  }
}

DynamicLibrary::~DynamicLibrary() {
  if (handle_ != nullptr) FreeLibrary(static_cast<HMODULE>(handle_));
}

void* DynamicLibrary::Find(std::string_view name) const {
  const std::string zname(name);
  return std::bit_cast<void*>(GetProcAddress(static_cast<HMODULE>(handle_), zname.c_str()));
}

#else

DynamicLibrary::DynamicLibrary(const std::filesystem::path& full_path) {
  // RTLD_NOW makes a missing symbol fail here, with a reason, and not later in the middle of a
  // call; RTLD_LOCAL keeps the library's names out of the lookups of libraries loaded after it.
  handle_ = dlopen(full_path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle_ == nullptr) {
    const char* reason = dlerror();
    throw HostError(kExitNoPlugin, "can't load the plugin " + text::Utf8FromPath(full_path) + ": " +
                                       (reason ? reason : "unknown reason"));
  }
}

DynamicLibrary::~DynamicLibrary() {
  if (handle_ != nullptr) dlclose(handle_);
}

void* DynamicLibrary::Find(std::string_view name) const {
  // A string_view needn't end in a zero, which dlsym relies on.
  const std::string zname(name);
  return dlsym(handle_, zname.c_str());
}

#endif

}  // namespace wcxhost
