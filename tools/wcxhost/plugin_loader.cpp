#include "plugin_loader.h"

#include <algorithm>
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

struct Plugin::Library {
  HMODULE module = nullptr;

  void* Find(std::string_view name) const {
    const std::string zname(name);
    return std::bit_cast<void*>(GetProcAddress(module, zname.c_str()));
  }
};

void Plugin::LibraryCloser::operator()(Library* library) const {
  FreeLibrary(library->module);
  std::default_delete<Library>()(library);
}

namespace {

std::string SystemMessage(DWORD error) {
  wchar_t* buffer = nullptr;
  const DWORD length = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, error, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  std::string message = length ? text::Utf8FromWide(std::wstring_view(buffer, length)) : "";
  LocalFree(buffer);
  while (!message.empty() && (message.back() == '\n' || message.back() == '\r' || message.back() == ' ')) {
    message.pop_back();
  }
  return "error " + std::to_string(error) + (message.empty() ? "" : ": " + message);
}

}  // namespace

#else

struct Plugin::Library {
  void* handle = nullptr;

  void* Find(std::string_view name) const {
    const std::string zname(name);
    return dlsym(handle, zname.c_str());
  }
};

void Plugin::LibraryCloser::operator()(Library* library) const {
  dlclose(library->handle);
  std::default_delete<Library>()(library);
}

#endif

namespace {

std::size_t ExportIndex(std::string_view name) {
  return static_cast<std::size_t>(std::find(kExportNames.begin(), kExportNames.end(), name) -
                                  kExportNames.begin());
}

}  // namespace

Plugin Plugin::Load(const std::filesystem::path& given_path) {
  const std::filesystem::path path = text::FullPath(given_path);
  const std::string shown = text::Utf8FromPath(path);
  std::error_code error;
  if (!std::filesystem::is_regular_file(path, error)) {
    throw HostError(kExitNoPlugin, "can't load the plugin " + shown + ": no such file");
  }
#ifdef _WIN32
  // The altered search order lets a plugin find the libraries beside it.
  HMODULE module = LoadLibraryExW(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
  if (module == nullptr) {
    throw HostError(kExitNoPlugin, "can't load the plugin " + shown + ": " + SystemMessage(GetLastError()));
  }
  std::unique_ptr<Library, LibraryCloser> library(new Library{module});
#else
  void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    const char* reason = dlerror();
    throw HostError(kExitNoPlugin, "can't load the plugin " + shown + ": " + (reason ? reason : "unknown reason"));
  }
  std::unique_ptr<Library, LibraryCloser> library(new Library{handle});
#endif
  return Plugin(path, std::move(library));
}

Plugin::Plugin(std::filesystem::path path, std::unique_ptr<Library, LibraryCloser> library)
    : path_(std::move(path)), library_(std::move(library)) {
  ResolveExports();
}

void Plugin::ResolveExports() {
  auto bind = [this](std::string_view name, auto& slot) {
    using Fn = std::remove_reference_t<decltype(slot)>;
    void* symbol = library_->Find(name);
    slot = symbol ? std::bit_cast<Fn>(symbol) : nullptr;
    present_[ExportIndex(name)] = symbol != nullptr;
  };
  bind("OpenArchive", api_.OpenArchive);
  bind("ReadHeader", api_.ReadHeader);
  bind("ProcessFile", api_.ProcessFile);
  bind("CloseArchive", api_.CloseArchive);
  bind("PackFiles", api_.PackFiles);
  bind("GetPackerCaps", api_.GetPackerCaps);
  bind("SetChangeVolProc", api_.SetChangeVolProc);
  bind("SetProcessDataProc", api_.SetProcessDataProc);
  bind("ConfigurePacker", api_.ConfigurePacker);
  bind("PackSetDefaultParams", api_.PackSetDefaultParams);
  bind("CanYouHandleThisFile", api_.CanYouHandleThisFile);
  bind("StartMemPack", api_.StartMemPack);
  bind("PackToMem", api_.PackToMem);
  bind("DoneMemPack", api_.DoneMemPack);
}

bool Plugin::Has(std::string_view export_name) const {
  const std::size_t index = ExportIndex(export_name);
  return index < present_.size() && present_[index];
}

void Plugin::Require(std::string_view command, const std::vector<std::string_view>& names) const {
  std::string missing;
  for (std::string_view name : names) {
    if (!Has(name)) missing += (missing.empty() ? "" : ", ") + std::string(name);
  }
  if (!missing.empty()) {
    throw HostError(kExitNoPlugin, "the plugin " + text::Utf8FromPath(path_) + " can't " +
                                       std::string(command) + ": it does not export " + missing);
  }
}

}  // namespace wcxhost
