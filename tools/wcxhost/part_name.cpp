/*
 * Builds the temporary name by inserting the tag between stem and last extension: "x.tar.gz"
 * becomes "x.tar.wcxhost-1234.gz".
 */
#include "part_name.h"

#include <string>

#include "system.h"
#include "text.h"

namespace wcxhost {

std::filesystem::path PartName(const std::filesystem::path& archive) {
  return archive.parent_path() /
         (archive.stem().native() +
          text::PathFromUtf8(".wcxhost-" + std::to_string(system::ProcessId())).native() +
          archive.extension().native());
}

}  // namespace wcxhost
