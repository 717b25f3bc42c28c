// Where an archive entry may go when extracted: always below the target directory. The
// plugin sanitises names too; this is the host's own line of defence.
#pragma once

#include <filesystem>
#include <string>

namespace wcxhost {

struct EntryPath {
  std::filesystem::path relative;  // the entry below the target directory, native separators
  std::string refusal;             // why the name is refused; empty when it is accepted

  bool accepted() const { return refusal.empty(); }
};

// Both '/' and '\' separate directories. Refused: empty names, absolute names, drive letters,
// ".." components, and on Windows any ':' and components of dots and spaces only.
EntryPath CheckEntryPath(const std::filesystem::path::string_type& entry);

// Why `relative` (an accepted EntryPath) would still leave `target` through a link already on
// disk: a folder on its way that is a link to outside. Empty when it stays inside.
std::string LinkEscape(const std::filesystem::path& target, const std::filesystem::path& relative);

// Whether the name ends in a separator, as archives mark folders.
bool NamesFolder(const std::filesystem::path::string_type& entry);

}  // namespace wcxhost
