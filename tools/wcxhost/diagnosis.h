// The real reason behind a plugin's failure code, found from outside, where the code alone
// would point the wrong way or nowhere: a compression library missing beside the plugin, a
// file too large for the format, a settings value the plugin can't use, a folder that takes no
// files, a device without room, a source that can't be read.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "plugin_loader.h"

namespace wcxhost {

// What the failed operation read and wrote.
struct Circumstances {
  explicit Circumstances(std::vector<std::filesystem::path> read = {},
                         std::vector<std::filesystem::path> written_folders = {},
                         std::uint64_t bytes = 0)
      : sources(std::move(read)), folders(std::move(written_folders)), bytes_to_write(bytes) {}

  std::vector<std::filesystem::path> sources;  // the files it read: an archive, files to pack
  std::vector<std::filesystem::path> folders;  // where it writes, besides the temporary folder
  std::uint64_t bytes_to_write = 0;            // about how many bytes it writes there
  std::optional<std::uint64_t> input_bytes;    // the bytes it read from standard input
};

// Sentences to append to the report of `code`, each starting with "; ", or "" when nothing
// better is known.
std::string ExplainFailure(const Plugin& plugin, int code, const Circumstances& circumstances);

}  // namespace wcxhost
