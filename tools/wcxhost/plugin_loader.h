// A WCX packer plugin loaded by path, its exports resolved by name.
#pragma once

#include <array>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "dynamic_library.h"
#include "wcx_host_interface.h"

namespace wcxhost {

// The exports a plugin may have, ANSI and Unicode forms alike; a missing one stays null.
struct PluginApi {
  OpenArchiveFn OpenArchive = nullptr;
  OpenArchiveWFn OpenArchiveW = nullptr;
  ReadHeaderFn ReadHeader = nullptr;
  ReadHeaderExFn ReadHeaderEx = nullptr;
  ReadHeaderExWFn ReadHeaderExW = nullptr;
  ProcessFileFn ProcessFile = nullptr;
  ProcessFileWFn ProcessFileW = nullptr;
  CloseArchiveFn CloseArchive = nullptr;
  PackFilesFn PackFiles = nullptr;
  PackFilesWFn PackFilesW = nullptr;
  DeleteFilesFn DeleteFiles = nullptr;
  DeleteFilesWFn DeleteFilesW = nullptr;
  GetPackerCapsFn GetPackerCaps = nullptr;
  ConfigurePackerFn ConfigurePacker = nullptr;
  SetChangeVolProcFn SetChangeVolProc = nullptr;
  SetChangeVolProcWFn SetChangeVolProcW = nullptr;
  SetProcessDataProcFn SetProcessDataProc = nullptr;
  SetProcessDataProcWFn SetProcessDataProcW = nullptr;
  StartMemPackFn StartMemPack = nullptr;
  StartMemPackWFn StartMemPackW = nullptr;
  PackToMemFn PackToMem = nullptr;
  DoneMemPackFn DoneMemPack = nullptr;
  CanYouHandleThisFileFn CanYouHandleThisFile = nullptr;
  CanYouHandleThisFileWFn CanYouHandleThisFileW = nullptr;
  PackSetDefaultParamsFn PackSetDefaultParams = nullptr;
  GetBackgroundFlagsFn GetBackgroundFlags = nullptr;
  ExtensionInitializeFn ExtensionInitialize = nullptr;
};

// Every function of the interface a packer plugin may export, as `info` lists them: the
// fields of PluginApi, then the encryption callbacks, which wcxhost never calls.
inline constexpr std::array<std::string_view, 29> kExportNames{
    "OpenArchive",          "OpenArchiveW",         "ReadHeader",
    "ReadHeaderEx",         "ReadHeaderExW",        "ProcessFile",
    "ProcessFileW",         "CloseArchive",         "PackFiles",
    "PackFilesW",           "DeleteFiles",          "DeleteFilesW",
    "GetPackerCaps",        "ConfigurePacker",      "SetChangeVolProc",
    "SetChangeVolProcW",    "SetProcessDataProc",   "SetProcessDataProcW",
    "StartMemPack",         "StartMemPackW",        "PackToMem",
    "DoneMemPack",          "CanYouHandleThisFile", "CanYouHandleThisFileW",
    "PackSetDefaultParams", "GetBackgroundFlags",   "ExtensionInitialize",
    "PkSetCryptCallback",   "PkSetCryptCallbackW"};

class Plugin {
 public:
  // Throws HostError (kExitNoPlugin) with the system's reason when the library won't load.
  static Plugin Load(const std::filesystem::path& path);

  Plugin(Plugin&&) noexcept = default;

  const std::filesystem::path& path() const { return path_; }
  const PluginApi& api() const { return api_; }
  bool Has(std::string_view export_name) const;
  // Whether the library exports any function of the interface at all.
  bool HasAnyExport() const;

  // The record handed to ExtensionInitialize; it lives as long as the library is loaded.
  tExtensionStartupInfo& extension_record() const { return *extension_record_; }

  // The configuration file the plugin was handed (PackSetDefaultParams); its folder holds the
  // plugin's own settings.
  const std::filesystem::path& ini_path() const { return ini_path_; }
  void set_ini_path(std::filesystem::path ini_path) { ini_path_ = std::move(ini_path); }

 private:
  Plugin(std::filesystem::path path, DynamicLibrary library);
  void ResolveExports();

  std::filesystem::path path_;
  std::filesystem::path ini_path_;
  // Declared before the library, so it is released only after the library is unloaded.
  std::unique_ptr<tExtensionStartupInfo> extension_record_;
  DynamicLibrary library_;
  PluginApi api_;
  std::array<bool, kExportNames.size()> present_{};
};

// Whether the plugin is ours (zorvent.wcx, zorvent.wcx64), whose limits and library wcxhost
// knows and can explain.
bool IsOurPlugin(const Plugin& plugin);

}  // namespace wcxhost
