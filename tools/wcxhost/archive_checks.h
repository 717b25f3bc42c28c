// Checks of an ARCHIVE argument before the plugin sees it, so that the user reads the real
// reason rather than the plugin's code for it.
#pragma once

#include <filesystem>

namespace wcxhost {

// Throws HostError (kExitFailed) when `archive` is missing, a directory or not a file.
void RequireArchiveFile(const std::filesystem::path& archive);

class Plugin;

// Throws HostError when a new `archive` can't take that path: a directory stands there
// (kExitFailed), or it is the plugin file wcxhost has loaded, under any name (kExitUsage):
// the archive would replace the plugin.
void RequireNewArchivePath(const Plugin& plugin, const std::filesystem::path& archive);

}  // namespace wcxhost
