/*
 * Finds the plugin and its configuration file, and introduces the host to a loaded plugin.
 * IntroduceHost checks the configuration path and makes its folder, then hands over the extension
 * record (not on Windows), the default parameters and last the progress and volume callbacks. A
 * step whose export the plugin lacks is skipped. HandCallbacks can also be called by itself, with
 * an archive's handle.
 */
#include "host_setup.h"

#include <cstring>

#include "dialogs.h"
#include "host_error.h"
#include "progress.h"
#include "system.h"
#include "text.h"

namespace wcxhost {
namespace {

// The plugin reads this record by its offsets, so padding or a changed field would shift what it
// sees.
static_assert(sizeof(PackDefaultParamStruct) == 272, "PackDefaultParamStruct layout");

// The interface version we speak: 2.10.
constexpr std::uint32_t kInterfaceVersionHi = 2;
constexpr std::uint32_t kInterfaceVersionLow = 10;

// Plugins read the name up to its zero and at most 256 bytes.
constexpr std::size_t kMaxIniName = 255;

PackDefaultParamStruct DefaultParams(const std::filesystem::path& ini_path) {
  // The limit applies to the converted bytes the plugin gets, not to the characters of the path.
  const std::string ansi = text::AnsiFromPath(ini_path);
  if (ansi.size() > kMaxIniName) {
    throw HostError(kExitUsage, "the configuration file path " + text::Utf8FromPath(ini_path) +
                                    " is longer than the " + std::to_string(kMaxIniName) +
                                    " bytes a plugin reads; give a shorter one with --ini PATH");
  }
  // Zeroed first, because the copy below brings no closing zero of its own.
  PackDefaultParamStruct params{};
  params.size = static_cast<int>(sizeof params);
  params.PluginInterfaceVersionLow = kInterfaceVersionLow;
  params.PluginInterfaceVersionHi = kInterfaceVersionHi;
  std::memcpy(params.DefaultIniName, ansi.data(), ansi.size());
  return params;
}

void CreateIniDirectory(const std::filesystem::path& ini_path) {
  std::error_code error;
  std::filesystem::create_directories(ini_path.parent_path(), error);
  if (error) {
    throw HostError(kExitFailed, "can't create the configuration directory " +
                                     text::Utf8FromPath(ini_path.parent_path()) + ": " +
                                     error.message());
  }
}

// A folder as the extension record carries it: UTF-8, ending in "/", zero-terminated.
void CopyFolder(char (&field)[16384], const std::filesystem::path& folder) {
  std::string utf8 = text::Utf8FromPath(folder);
  if (utf8.empty() || utf8.back() != '/') utf8 += '/';
  // At most 16383 bytes fit, slash included: the last byte stays for the closing zero, which comes
  // from InitializeExtension clearing the whole record before it calls this.
  if (utf8.size() >= sizeof field) {
    throw HostError(kExitUsage,
                    "the folder " + utf8 + " is too long for the plugin's start-up record");
  }
  std::memcpy(field, utf8.data(), utf8.size());
}

// Double Commander's start-up record, as Linux plugins expect it: the two folders and the
// two dialogs wcxhost offers, everything else zero.
[[maybe_unused]] void InitializeExtension(const Plugin& plugin,
                                          const std::filesystem::path& config_dir) {
  tExtensionStartupInfo& record = plugin.extension_record();
  std::memset(&record, 0, sizeof record);
  record.StructSize = sizeof record;
  CopyFolder(record.PluginDir, plugin.path().parent_path());
  CopyFolder(record.PluginConfDir, config_dir);
  record.InputBox = dialogs::InputBoxCallback;
  record.MessageBox = dialogs::MessageBoxCallback;
  plugin.api().ExtensionInitialize(&record);
}

}  // namespace

// In order of preference: on Linux, /usr/bin gives /usr/bin/zorvent.wcx, then
// /usr/lib/zorvent/zorvent.wcx.
std::vector<std::filesystem::path> DefaultPluginPlaces(
    const std::filesystem::path& executable_dir) {
#ifdef _WIN32
  constexpr const char* kPluginName = "zorvent.wcx64";
#else
  constexpr const char* kPluginName = "zorvent.wcx";
#endif
  return {executable_dir / kPluginName,
          executable_dir.parent_path() / "lib" / "zorvent" / kPluginName};
}

std::filesystem::path FindDefaultPlugin(const std::filesystem::path& executable_dir) {
  const std::vector<std::filesystem::path> places = DefaultPluginPlaces(executable_dir);
  std::string tried;
  for (const std::filesystem::path& place : places) {
    std::error_code error;
    // The error is left unread: a place that can't be looked at counts as one without a plugin,
    // and the search goes on.
    if (std::filesystem::is_regular_file(place, error)) return place;
    tried += "\n  " + text::Utf8FromPath(text::FullPath(place));
  }
  throw HostError(kExitNoPlugin, "no plugin found; looked for it in:" + tried +
                                     "\ngive one with --plugin PATH (or as the first word)");
}

std::filesystem::path DefaultIniPath() { return system::UserConfigDir() / "zorvent" / "wcx.ini"; }

// An existing folder, or a path ending in a slash, gets wcx.ini inside it; an existing file is
// taken whatever its name. For a path that doesn't exist the extension decides: "my.INI" is used
// as the file itself, "conf" becomes conf/wcx.ini. The folder test comes first, so a folder called
// x.ini still gets x.ini/wcx.ini.
std::filesystem::path IniPathFrom(const std::filesystem::path& given) {
  std::error_code error;
  if (!given.has_filename() || std::filesystem::is_directory(given, error))
    return given / "wcx.ini";
  if (std::filesystem::exists(given, error)) return given;
  const std::string extension = text::LowerCase(text::Utf8FromPath(given.extension()));
  return extension == ".ini" ? given : given / "wcx.ini";
}

void IntroduceHost(Plugin& plugin, const std::filesystem::path& ini_path) {
  const std::filesystem::path full = text::FullPath(ini_path);
  // Done before the folder is made, so that a path refused as too long leaves nothing new on disk.
  PackDefaultParamStruct params = DefaultParams(full);
  CreateIniDirectory(full);
  plugin.set_ini_path(full);
  const PluginApi& api = plugin.api();
#ifndef _WIN32
  if (api.ExtensionInitialize) InitializeExtension(plugin, full.parent_path());
#endif
  if (api.PackSetDefaultParams) api.PackSetDefaultParams(&params);
  HandCallbacks(plugin, NoArchiveHandle());
}

// Hands over at most one callback of each kind, the wide one if the plugin exports both setters.
// IntroduceHost passes NoArchiveHandle(), as it has no archive open.
void HandCallbacks(const Plugin& plugin, HANDLE archive) {
  const PluginApi& api = plugin.api();
  if (api.SetProcessDataProcW) {
    api.SetProcessDataProcW(archive, progress::ProcessDataCallbackW);
  } else if (api.SetProcessDataProc) {
    api.SetProcessDataProc(archive, progress::ProcessDataCallback);
  }
  if (api.SetChangeVolProcW) {
    api.SetChangeVolProcW(archive, progress::ChangeVolCallbackW);
  } else if (api.SetChangeVolProc) {
    api.SetChangeVolProc(archive, progress::ChangeVolCallback);
  }
}

}  // namespace wcxhost
