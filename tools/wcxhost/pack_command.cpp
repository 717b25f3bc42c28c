// pack: files and folders into a new archive through PackFiles, as a file manager packs a
// selection: one source folder, the names below it, a folder listed before its contents.
// The archive is written under a temporary name beside it and replaces ARCHIVE only when the
// plugin succeeded, so a failure leaves an existing archive as it was.
#include <algorithm>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>

#include "archive_checks.h"
#include "commands.h"
#include "diagnosis.h"
#include "host_error.h"
#include "interrupt.h"
#include "part_name.h"
#include "plugin_calls.h"
#include "progress.h"
#include "result_codes.h"
#include "system.h"
#include "text.h"

namespace wcxhost {
namespace {

namespace fs = std::filesystem;
using Name = fs::path::string_type;

// The path without trailing separators, so that "dir/" names the folder itself.
fs::path WithoutTrailingSeparator(fs::path path) {
  while (!path.has_filename() && path.has_relative_path()) path = path.parent_path();
  return path;
}

// The deepest folder that holds every one of `paths`.
fs::path CommonFolder(const std::vector<fs::path>& paths) {
  fs::path common = paths.front().parent_path();
  for (const fs::path& path : paths) {
    fs::path candidate;
    auto a = common.begin();
    auto b = path.begin();
    for (; a != common.end() && b != path.end() && *a == *b; ++a, ++b) candidate /= *a;
    common = candidate;
  }
  // A path that is the common folder itself (e.g. "pack x.zip dir dir/a") packs as a name in its
  // parent.
  for (const fs::path& path : paths) {
    if (path == common) common = common.parent_path();
  }
  return common;
}

struct PackList {
  // An existing archive is never packed into itself, under whatever name it is found.
  std::optional<system::FileIdentity> archive;
  std::vector<Name> names;           // relative to the source folder; folders end in a separator
  std::vector<fs::path> files_read;  // the regular files, with their full paths
  std::uint64_t bytes = 0;           // the sizes of the files, for progress
  std::size_t files = 0;
  bool has_folder = false;
};

void AddFolderContents(const fs::path& folder, const fs::path& relative, PackList& list) {
  std::vector<fs::directory_entry> entries;
  std::error_code error;
  for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
    entries.push_back(*it);
  }
  if (error) {
    throw HostError(kExitFailed,
                    "can't read the folder " + text::Utf8FromPath(folder) + ": " + error.message());
  }
  std::sort(entries.begin(), entries.end(),
            [](const fs::directory_entry& a, const fs::directory_entry& b) {
              return a.path() < b.path();
            });
  for (const fs::directory_entry& entry : entries) {
    if (list.archive && system::IdentityOf(entry.path()) == list.archive) continue;
    const fs::path name = relative / entry.path().filename();
    if (entry.is_directory(error) && !entry.is_symlink(error)) {
      list.names.push_back(name.native() + Name(1, fs::path::preferred_separator));
      list.has_folder = true;
      AddFolderContents(entry.path(), name, list);
    } else {
      list.names.push_back(name.native());
      ++list.files;
      if (entry.is_regular_file(error)) {
        list.files_read.push_back(entry.path());
        list.bytes += entry.file_size(error);
      }
    }
  }
}

PackList ListSources(const std::vector<fs::path>& sources, const fs::path& folder,
                     const fs::path& archive) {
  PackList list;
  list.archive = system::IdentityOf(archive);
  for (const fs::path& source : sources) {
    const fs::path relative = source.lexically_relative(folder);
    std::error_code error;
    const fs::file_status status = fs::symlink_status(source, error);
    if (!fs::exists(status))
      throw HostError(kExitFailed, "no such file or folder: " + text::Utf8FromPath(source));
    if (list.archive && system::IdentityOf(source) == list.archive) {
      // Packing it would replace the only copy of the file by its archive.
      throw HostError(kExitUsage, "can't pack " + text::Utf8FromPath(source) + " into itself: " +
                                      text::Utf8FromPath(archive) + " is the same file");
    }
    if (fs::is_directory(status)) {
      list.names.push_back(relative.native() + Name(1, fs::path::preferred_separator));
      list.has_folder = true;
      AddFolderContents(source, relative, list);
    } else {
      list.names.push_back(relative.native());
      ++list.files;
      if (fs::is_regular_file(source, error)) {
        list.files_read.push_back(source);
        list.bytes += fs::file_size(source, error);
      }
    }
  }
  return list;
}

std::string OneFileOnly(const Plugin& plugin) {
  if (IsOurPlugin(plugin)) {
    return "an APL archive holds one file; to pack several files or a folder, put them in a TAR "
           "first "
           "(tar cf x.tar PATH..., then wcxhost pack x.tar.apl x.tar)";
  }
  return "the plugin packs one file per archive (it has no PK_CAPS_MULTIPLE); give one file";
}

// Removes the partial archive unless the packing succeeded and it was renamed.
class PartialArchive {
 public:
  explicit PartialArchive(fs::path path) : path_(std::move(path)) {
    std::error_code ignored;
    fs::remove(path_, ignored);
  }
  ~PartialArchive() {
    std::error_code ignored;
    if (!kept_) fs::remove(path_, ignored);
  }
  PartialArchive(const PartialArchive&) = delete;
  PartialArchive& operator=(const PartialArchive&) = delete;
  const fs::path& path() const { return path_; }
  // Removes it now; says so when there was one.
  std::vector<std::string> Discard() {
    std::error_code ignored;
    kept_ = true;
    if (!fs::remove(path_, ignored)) return {};
    return {"the partial archive " + text::Utf8FromPath(path_)};
  }
  void MoveTo(const fs::path& archive) {
    std::error_code error;
    if (!fs::is_regular_file(path_, error)) {
      throw HostError(kExitFailed, "the plugin answered E_SUCCESS but wrote no archive");
    }
    fs::rename(path_, archive, error);
    if (error) {
      throw HostError(kExitFailed, "can't replace " + text::Utf8FromPath(archive) +
                                       " by the new archive: " + error.message());
    }
    kept_ = true;
  }

 private:
  fs::path path_;
  bool kept_ = false;
};

// Progress names the plugin's reports by the source they are about (the plugin may give its
// full path or its name in the list); a report of no source (a work file of the plugin's own,
// or no name) is shown under the last source named.
progress::Operation::Namer SourceNamer(const fs::path& folder, const PackList& list) {
  std::vector<std::string> known;
  for (const Name& name : list.names) {
    known.push_back(text::Utf8FromPath(folder / name));
    known.push_back(text::Utf8FromPath(name));
  }
  auto last = std::make_shared<std::string>(
      list.names.empty() ? std::string() : text::Utf8FromPath(list.names.front()));
  return [last, known](const std::string& reported) {
    if (std::find(known.begin(), known.end(), reported) != known.end()) *last = reported;
    return *last;
  };
}

// APL archives date their entry in local time, in the years a DOS date holds.
constexpr int kFirstDatedYear = 1980;
constexpr int kLastDatedYear = 2107;

// Our plugin stores no date for a file dated outside those years; extraction then gives the
// copy the time of extraction. The user hears of it now rather than then.
void NoteUndatedSources(const Plugin& plugin, const std::vector<fs::path>& files) {
  if (!IsOurPlugin(plugin)) return;
  for (const fs::path& file : files) {
    const std::optional<system::LocalDate> date = system::LastWriteDate(file);
    if (!date || (date->year >= kFirstDatedYear && date->year <= kLastDatedYear)) continue;
    std::fflush(stdout);
    std::fprintf(stderr,
                 "wcxhost: note: %s is dated %04d-%02d-%02d, outside the years %d to %d that APL "
                 "archives date files in: the archive holds no date, and an extracted copy gets "
                 "the time of extraction\n",
                 text::Utf8FromPath(file).c_str(), date->year, date->month, date->day,
                 kFirstDatedYear, kLastDatedYear);
  }
}

}  // namespace

int RunPack(const Plugin& plugin, const fs::path& archive, const std::vector<fs::path>& paths) {
  const fs::path archive_path = text::FullPath(archive);
  RequireNewArchivePath(plugin, archive_path);
  std::vector<fs::path> sources;
  for (const fs::path& path : paths) {
    const fs::path source = WithoutTrailingSeparator(text::FullPath(path));
    if (std::find(sources.begin(), sources.end(), source) == sources.end())
      sources.push_back(source);
  }
  const fs::path folder = CommonFolder(sources);
  if (folder.empty())
    throw HostError(kExitUsage, "the paths to pack share no folder (they lie on different drives)");
  const PackList list = ListSources(sources, folder, archive_path);
  const int caps = plugin.api().GetPackerCaps ? plugin.api().GetPackerCaps() : 0;
  const bool multiple = (caps & PK_CAPS_MULTIPLE) != 0;
  if (!multiple && (list.names.size() > 1 || list.has_folder)) {
    throw HostError(kExitUsage, "can't pack " + std::to_string(sources.size()) + " path(s)" +
                                    (list.has_folder ? " with a folder" : "") +
                                    " into one archive: " + OneFileOnly(plugin));
  }
  interrupt::StopIfRequested();
  PartialArchive part(PartName(archive_path));
  int result = E_SUCCESS;
  {
    progress::Operation operation(list.bytes);
    operation.SetNamer(SourceNamer(folder, list));
    result =
        PackFilesOf(plugin, part.path(), folder, list.names, multiple ? PK_PACK_SAVE_PATHS : 0);
    if (result == E_SUCCESS && !interrupt::Requested()) operation.Finish();
  }
  // Whatever the plugin made after the signal is thrown away.
  if (interrupt::Requested()) interrupt::Stop(part.Discard());
  if (result == E_TOO_MANY_FILES && (!multiple || IsOurPlugin(plugin))) {
    throw HostError(kExitFailed,
                    "PackFiles answered " + DescribeResult(result) + ": " + OneFileOnly(plugin));
  }
  if (result != E_SUCCESS) {
    throw HostError(kExitFailed,
                    "PackFiles into " + text::Utf8FromPath(archive_path) + " answered " +
                        DescribeResult(result) +
                        ExplainFailure(plugin, result,
                                       Circumstances(list.files_read, {archive_path.parent_path()},
                                                     list.bytes)));
  }
  part.MoveTo(archive_path);
  NoteUndatedSources(plugin, list.files_read);
  std::printf("pack %s: %zu file(s)%s: %s\n", text::Utf8FromPath(archive_path).c_str(), list.files,
              list.has_folder ? " and their folders" : "", DescribeResult(result).c_str());
  return kExitOk;
}

}  // namespace wcxhost
