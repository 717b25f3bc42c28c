// The real reason behind a plugin's failure code, where the code alone would point the
// wrong way: a compression library missing beside the plugin, a folder that takes no files.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "plugin_loader.h"

namespace wcxhost {

// Sentences to append to the report of `code`, each starting with "; ", or "" when nothing
// better is known. `folders` are the ones the operation writes to (besides the temporary one).
std::string ExplainFailure(const Plugin& plugin, int code,
                           const std::vector<std::filesystem::path>& folders);

}  // namespace wcxhost
