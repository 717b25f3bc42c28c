// What a file manager does right after loading a packer plugin, before any operation:
// hand it the default configuration file and the progress and volume callbacks.
#pragma once

#include <filesystem>

#include "plugin_loader.h"

namespace wcxhost {

// <per-user configuration directory>/zorvent/wcx.ini
std::filesystem::path DefaultIniPath();

// The plugin to load when none is named, for a wcxhost binary in `executable_dir`: the
// plugin beside it, else the one in lib/zorvent/ of the folder above (an installed layout
// such as /usr/bin/wcxhost with /usr/lib/zorvent/zorvent.wcx). When neither exists, the one
// beside, so that the failure to load names it.
std::filesystem::path DefaultPluginPath(const std::filesystem::path& executable_dir);

// PackSetDefaultParams (with `ini_path`, whose directory is created), then
// SetProcessDataProc and SetChangeVolProc for all archives. Exports the plugin lacks are
// passed over.
void IntroduceHost(const Plugin& plugin, const std::filesystem::path& ini_path);

// The callbacks again for one open archive, as file managers hand them per handle.
void IntroduceArchive(const Plugin& plugin, HANDLE archive);

}  // namespace wcxhost
