// The commands of wcxhost. Each drives the plugin as a file manager does, prints what it
// did, and answers the process's exit status; failures the user must see are thrown as
// HostError.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "header_format.h"
#include "plugin_loader.h"

namespace wcxhost {

int RunInfo(const Plugin& plugin);
int RunList(const Plugin& plugin, const std::filesystem::path& archive, TimeFormat time_format);
int RunTest(const Plugin& plugin, const std::filesystem::path& archive);
// With `keep`, a file that exists is left alone and reported as skipped.
int RunExtract(const Plugin& plugin, const std::filesystem::path& archive,
               const std::filesystem::path& target_dir, bool keep);
int RunPack(const Plugin& plugin, const std::filesystem::path& archive,
            const std::vector<std::filesystem::path>& paths);
int RunDelete(const Plugin& plugin, const std::filesystem::path& archive,
              const std::vector<std::string>& names);
int RunMemPack(const Plugin& plugin, const std::filesystem::path& archive);

}  // namespace wcxhost
