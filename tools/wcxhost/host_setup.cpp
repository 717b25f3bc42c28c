/*
 * Finds the default plugin and configuration file, and hands a loaded plugin its settings and
 * callbacks. IntroduceHost does this once for the plugin as a whole; IntroduceArchive repeats the
 * callbacks for an open archive's handle. Exports are tested before each call, since a plugin may
 * lack them.
 */
#include "host_setup.h"

#include <cstring>

#include "host_error.h"
#include "progress.h"
#include "system.h"
#include "text.h"

namespace wcxhost {
namespace {

// The struct crosses a binary interface, so a build with different packing has to stop here and
// not pass shifted fields to the plugin.
static_assert(sizeof(PackDefaultParamStruct) == 272, "PackDefaultParamStruct layout");

// The interface version we speak: 2.10.
constexpr std::uint32_t kInterfaceVersionHi = 2;
constexpr std::uint32_t kInterfaceVersionLow = 10;

// Plugins read the name up to its zero and at most 256 bytes.
constexpr std::size_t kMaxIniName = 255;

PackDefaultParamStruct DefaultParams(const std::filesystem::path& ini_path) {
  const std::string ansi = text::AnsiFromPath(ini_path);
  // Counts bytes in the ANSI form, not characters, as that is what gets copied.
  if (ansi.size() > kMaxIniName) {
    throw HostError(kExitUsage, "the configuration file path " + text::Utf8FromPath(ini_path) +
                                    " is longer than the " + std::to_string(kMaxIniName) +
                                    " bytes a plugin reads; give a shorter one with --ini PATH");
  }
  // The zero-initialisation also terminates DefaultIniName, as the memcpy below copies no zero.
  PackDefaultParamStruct params{};
  params.size = static_cast<int>(sizeof params);
  params.PluginInterfaceVersionLow = kInterfaceVersionLow;
  params.PluginInterfaceVersionHi = kInterfaceVersionHi;
  std::memcpy(params.DefaultIniName, ansi.data(), ansi.size());
  return params;
}

void CreateIniDirectory(const std::filesystem::path& ini_path) {
  std::error_code error;
  // A directory that already exists is no error here.
  std::filesystem::create_directories(ini_path.parent_path(), error);
  if (error) {
    throw HostError(kExitFailed, "can't create the configuration directory " +
                                     text::Utf8FromPath(ini_path.parent_path()) + ": " +
                                     error.message());
  }
}

}  // namespace

std::filesystem::path DefaultPluginPath(const std::filesystem::path& executable_dir) {
#ifdef _WIN32
  constexpr const char* kPluginName = "zorvent.wcx64";
#else
  constexpr const char* kPluginName = "zorvent.wcx";
#endif
  const std::filesystem::path beside = executable_dir / kPluginName;
  const std::filesystem::path installed = executable_dir.parent_path() / "lib" / "zorvent" / kPluginName;
  std::error_code error;
  // With the error argument, a path that can't be examined counts as missing instead of throwing.
  if (!std::filesystem::exists(beside, error) && std::filesystem::exists(installed, error)) return installed;
  return beside;
}

std::filesystem::path DefaultIniPath() {
  return system::UserConfigDir() / "zorvent" / "wcx.ini";
}

void IntroduceHost(const Plugin& plugin, const std::filesystem::path& ini_path) {
  const std::filesystem::path full = text::FullPath(ini_path);
  // Comes before the directory is created, so a path that is too long is refused without leaving a
  // new directory behind. The struct lives until this function returns, so the pointer given to
  // the plugin is good for no longer than that.
  PackDefaultParamStruct params = DefaultParams(full);
  CreateIniDirectory(full);
  const PluginApi& api = plugin.api();
  if (api.PackSetDefaultParams) api.PackSetDefaultParams(&params);
  if (api.SetProcessDataProc) api.SetProcessDataProc(nullptr, progress::ProcessDataCallback);
  if (api.SetChangeVolProc) api.SetChangeVolProc(nullptr, progress::ChangeVolCallback);
}

void IntroduceArchive(const Plugin& plugin, HANDLE archive) {
  const PluginApi& api = plugin.api();
  if (api.SetChangeVolProc) api.SetChangeVolProc(archive, progress::ChangeVolCallback);
  if (api.SetProcessDataProc) api.SetProcessDataProc(archive, progress::ProcessDataCallback);
}

}  // namespace wcxhost
