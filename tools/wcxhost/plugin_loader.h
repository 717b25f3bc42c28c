// A WCX packer plugin loaded by path, its exports resolved by name.
#pragma once

#include <array>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "dynamic_library.h"
#include "wcxhead.h"

namespace wcxhost {

// The exports a plugin may have; a missing one stays null.
struct PluginApi {
  OpenArchiveFn OpenArchive = nullptr;
  ReadHeaderFn ReadHeader = nullptr;
  ProcessFileFn ProcessFile = nullptr;
  CloseArchiveFn CloseArchive = nullptr;
  PackFilesFn PackFiles = nullptr;
  GetPackerCapsFn GetPackerCaps = nullptr;
  SetChangeVolProcFn SetChangeVolProc = nullptr;
  SetProcessDataProcFn SetProcessDataProc = nullptr;
  ConfigurePackerFn ConfigurePacker = nullptr;
  PackSetDefaultParamsFn PackSetDefaultParams = nullptr;
  CanYouHandleThisFileFn CanYouHandleThisFile = nullptr;
  StartMemPackFn StartMemPack = nullptr;
  PackToMemFn PackToMem = nullptr;
  DoneMemPackFn DoneMemPack = nullptr;
};

// The 14 names, in the order above.
inline constexpr std::array<std::string_view, 14> kExportNames{
    "OpenArchive",        "ReadHeader",       "ProcessFile",          "CloseArchive",
    "PackFiles",          "GetPackerCaps",    "SetChangeVolProc",     "SetProcessDataProc",
    "ConfigurePacker",    "PackSetDefaultParams", "CanYouHandleThisFile", "StartMemPack",
    "PackToMem",          "DoneMemPack"};

class Plugin {
 public:
  // Throws HostError (kExitNoPlugin) with the system's reason when the library won't load.
  static Plugin Load(const std::filesystem::path& path);

  Plugin(Plugin&&) noexcept = default;

  const std::filesystem::path& path() const { return path_; }
  const PluginApi& api() const { return api_; }
  bool Has(std::string_view export_name) const;

  // Throws HostError (kExitNoPlugin) naming every one of `names` that the plugin lacks.
  void Require(std::string_view command, const std::vector<std::string_view>& names) const;

 private:
  Plugin(std::filesystem::path path, DynamicLibrary library);
  void ResolveExports();

  std::filesystem::path path_;
  DynamicLibrary library_;
  PluginApi api_;
  std::array<bool, kExportNames.size()> present_{};
};

}  // namespace wcxhost
