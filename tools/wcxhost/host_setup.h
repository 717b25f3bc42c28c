// What a file manager does right after loading a packer plugin, before any operation:
// hand it the default configuration file and the progress and volume callbacks.
#pragma once

#include <filesystem>
#include <vector>

#include "plugin_loader.h"

namespace wcxhost {

// <per-user configuration directory>/zorvent/wcx.ini
std::filesystem::path DefaultIniPath();

// The configuration file for --ini PATH: PATH itself when it is a file that exists or a name
// ending in .ini; else PATH is a folder (to be created when missing), and wcx.ini in it.
std::filesystem::path IniPathFrom(const std::filesystem::path& given);

// The places where the plugin is looked for when none is named, for a wcxhost binary in
// `executable_dir`: the plugin beside it, then the one in lib/zorvent/ of the folder above
// (an installed layout such as /usr/bin/wcxhost with /usr/lib/zorvent/zorvent.wcx).
std::vector<std::filesystem::path> DefaultPluginPlaces(const std::filesystem::path& executable_dir);

// The first of DefaultPluginPlaces that exists; throws HostError (kExitNoPlugin) naming every
// place tried when none does.
std::filesystem::path FindDefaultPlugin(const std::filesystem::path& executable_dir);

// What a file manager does once after loading: on Linux ExtensionInitialize with the
// plugin's folder and the configuration folder (the one of `ini_path`, created here), then
// PackSetDefaultParams with `ini_path`, then the progress and volume callbacks for "no
// archive" (handle -1). Exports the plugin lacks are passed over. The plugin keeps `ini_path`.
void IntroduceHost(Plugin& plugin, const std::filesystem::path& ini_path);

// The callbacks for one open archive, or for NoArchiveHandle(): the Unicode setters where the
// plugin exports them, else the ANSI ones.
void HandCallbacks(const Plugin& plugin, HANDLE archive);

}  // namespace wcxhost
