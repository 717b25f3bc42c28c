// The plugin's functions as wcxhost calls them: for each step the Unicode form where the
// plugin exports it, else the ANSI one, with paths and names converted to what that form
// carries.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "plugin_loader.h"

namespace wcxhost {

// One step of a command: the exports that can do it, the preferred first.
using Alternatives = std::vector<std::string_view>;

// The export that will be called for a step, or nothing when the plugin has none of them.
std::optional<std::string_view> ChosenExport(const Plugin& plugin, const Alternatives& step);

// Throws HostError (kExitNoPlugin) naming every step of `steps` the plugin can't do.
void RequireExports(const Plugin& plugin, std::string_view command,
                    const std::vector<Alternatives>& steps);

// An entry as the plugin reported it, from whichever header record it fills.
struct EntryHeader {
  std::filesystem::path name;  // the plugin's name, in the native encoding
  std::string shown;           // UTF-8, for messages
  bool cut = false;            // the plugin filled the whole field without a terminating zero
  std::uint64_t pack_size = 0;
  std::uint64_t unp_size = 0;
  int file_time = 0;
  int attributes = 0;
};

// OpenArchiveW or OpenArchive; answers the handle (null on failure) and sets `open_result`.
HANDLE OpenArchiveOf(const Plugin& plugin, const std::filesystem::path& archive, int open_mode,
                     int& open_result);

// ReadHeaderExW, ReadHeaderEx or ReadHeader into a zero-filled record; the plugin's answer.
int ReadHeaderOf(const Plugin& plugin, HANDLE archive, EntryHeader& entry);

// ProcessFileW or ProcessFile with DestPath null and DestName `dest` (the full path), or an
// empty DestName for a test, or none for a skip.
struct Destination {
  enum class Kind { kNone, kEmpty, kPath } kind = Kind::kNone;
  std::filesystem::path path;
};
int ProcessFileOf(const Plugin& plugin, HANDLE archive, int operation, const Destination& dest);

// Checks that `dest` can be carried to the plugin by the form ProcessFileOf will use;
// throws HostError (usage) otherwise.
void CheckDestination(const Plugin& plugin, const std::filesystem::path& dest);

// PackFilesW or PackFiles: `names` relative to `source_dir`, directories ending in the
// native separator.
int PackFilesOf(const Plugin& plugin, const std::filesystem::path& archive,
                const std::filesystem::path& source_dir,
                const std::vector<std::filesystem::path::string_type>& names, int flags);

// DeleteFilesW or DeleteFiles; `names` as the archive lists them (UTF-8).
int DeleteFilesOf(const Plugin& plugin, const std::filesystem::path& archive,
                  const std::vector<std::string>& names);

// StartMemPackW or StartMemPack.
int StartMemPackOf(const Plugin& plugin, int options, const std::filesystem::path& name);

}  // namespace wcxhost
