// The name an archive is written under until it is complete.
#pragma once

#include <filesystem>

namespace wcxhost {

// Beside `archive`, with this process's id in it, so no file of the user's is taken, and with
// the archive's extension, since plugins may pick a format by it: "x.wcxhost-1234.zip".
std::filesystem::path PartName(const std::filesystem::path& archive);

}  // namespace wcxhost
