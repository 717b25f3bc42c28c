// A shared library loaded by full path, unloaded when the object goes. Kept apart from the
// plugin interface's declarations: <windows.h> and wcxhead.h can't meet in one file, as both
// name HWND and HINSTANCE.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace wcxhost {

class DynamicLibrary {
 public:
  // Throws HostError (kExitNoPlugin) with the system's reason.
  explicit DynamicLibrary(const std::filesystem::path& full_path);
  ~DynamicLibrary();
  DynamicLibrary(DynamicLibrary&& other) noexcept : handle_(other.handle_) {
    other.handle_ = nullptr;
  }
  DynamicLibrary& operator=(DynamicLibrary&&) = delete;
  DynamicLibrary(const DynamicLibrary&) = delete;
  DynamicLibrary& operator=(const DynamicLibrary&) = delete;

  // The address of an exported name, or null.
  void* Find(std::string_view name) const;

 private:
  void* handle_ = nullptr;
};

}  // namespace wcxhost
