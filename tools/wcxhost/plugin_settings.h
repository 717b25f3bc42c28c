// Our plugin's settings file, aplib-config.ini in the configuration folder, as wcxhost reads
// it to explain a failure: one key of one section, by the rules of Windows profile files.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace wcxhost {

// The settings file of our plugin when it was handed the configuration file `ini_path`.
std::filesystem::path PluginSettingsPath(const std::filesystem::path& ini_path);

// The value of `key` in `[section]`, section and key matched without regard to case and the
// value without the spaces around it; nothing when the file, section or key is missing.
std::optional<std::string> ReadSetting(const std::filesystem::path& file,
                                       const std::string& section, const std::string& key);

}  // namespace wcxhost
