// What a file manager does right after loading a packer plugin, before any operation:
// hand it the default configuration file and the progress and volume callbacks.
#pragma once

#include <filesystem>

#include "plugin_loader.h"

namespace wcxhost {

// <per-user configuration directory>/zorvent/wcx.ini
std::filesystem::path DefaultIniPath();

// PackSetDefaultParams (with `ini_path`, whose directory is created), then
// SetProcessDataProc and SetChangeVolProc for all archives. Exports the plugin lacks are
// passed over.
void IntroduceHost(const Plugin& plugin, const std::filesystem::path& ini_path);

// The callbacks again for one open archive, as file managers hand them per handle.
void IntroduceArchive(const Plugin& plugin, HANDLE archive);

}  // namespace wcxhost
