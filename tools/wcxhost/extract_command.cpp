// extract: every entry written below the target folder by the plugin, its folders made by
// wcxhost. Names that would leave the folder are refused; with --keep an existing file is left
// alone; a signal removes the file in flight and the folders this run made.
#include <cstdio>
#include <optional>
#include <string>

#include "archive_checks.h"
#include "archive_walk.h"
#include "commands.h"
#include "extract_paths.h"
#include "host_error.h"
#include "interrupt.h"
#include "plugin_calls.h"
#include "text.h"

namespace wcxhost {
namespace {

namespace fs = std::filesystem;

// The folders this run created, so that an interrupted run can take back those left empty.
class FoldersMade {
 public:
  // create_directories, noting each folder on the way that was missing.
  void Make(const fs::path& folder, std::error_code& error) {
    std::vector<fs::path> missing;
    for (fs::path at = folder; !at.empty() && !fs::exists(fs::symlink_status(at, error));
         at = at.parent_path()) {
      missing.push_back(at);
      if (at == at.parent_path()) break;
    }
    fs::create_directories(folder, error);
    if (!error) made_.insert(made_.end(), missing.rbegin(), missing.rend());
  }

  // Removes the ones left empty, the deepest first; says which.
  std::vector<std::string> RemoveEmpty() {
    std::vector<std::string> removed;
    for (auto it = made_.rbegin(); it != made_.rend(); ++it) {
      std::error_code error;
      if (fs::is_empty(*it, error) && !error && fs::remove(*it, error))
        removed.push_back("the folder " + text::Utf8FromPath(*it));
    }
    made_.clear();
    return removed;
  }

 private:
  std::vector<fs::path> made_;
};

// The first folder on the way from `target` down to `relative_folder` that is a file.
std::optional<fs::path> FileInTheWay(const fs::path& target, const fs::path& relative_folder) {
  fs::path at = target;
  for (const fs::path& part : relative_folder) {
    at /= part;
    std::error_code error;
    const fs::file_status status = fs::status(at, error);
    if (!fs::exists(status)) return std::nullopt;
    if (!fs::is_directory(status)) return at;
  }
  return std::nullopt;
}

class ExtractHandler : public CheckingHandler {
 public:
  ExtractHandler(const Plugin& plugin, fs::path archive, fs::path target, bool keep)
      : CheckingHandler(plugin, "extract"),
        plugin_(plugin),
        archive_(std::move(archive)),
        target_(std::move(target)),
        keep_(keep) {}

  void MakeTarget() {
    std::error_code error;
    folders_made_.Make(target_, error);
    if (error || !fs::is_directory(target_, error)) {
      throw HostError(kExitFailed,
                      "can't create the directory " + text::Utf8FromPath(target_) +
                          (error ? ": " + error.message() : ": a file of that name is in the way"));
    }
  }

  Decision Decide(const EntryHeader& entry) override {
    in_flight_.reset();
    const EntryPath checked = CheckEntryPath(entry.name.native());
    if (!checked.accepted()) {
      Fail(entry,
           "refused and skipped: " + checked.refusal + ", so it would leave the target directory");
      return {};
    }
    if (const std::string escape = LinkEscape(target_, checked.relative); !escape.empty()) {
      Fail(entry, "refused and skipped: " + escape);
      return {};
    }
    const fs::path dest = target_ / checked.relative;
    const bool folder = IsFolderEntry(entry);
    const fs::path folder_needed = folder ? checked.relative : checked.relative.parent_path();
    if (const std::optional<fs::path> file = FileInTheWay(target_, folder_needed)) {
      Fail(entry, "a file is in the way: " + text::Utf8FromPath(*file));
      return {};
    }
    std::error_code error;
    folders_made_.Make(folder ? dest : dest.parent_path(), error);
    if (error) {
      Fail(entry, "can't create " + std::string(folder ? "the" : "its") +
                      " directory: " + error.message());
      return {};
    }
    if (folder) return {};
    const fs::file_status existing = fs::symlink_status(dest, error);
    if (fs::is_directory(existing)) {
      Fail(entry, "a folder is in the way: " + text::Utf8FromPath(dest));
      return {};
    }
    if (keep_ && fs::exists(existing)) {
      std::printf("extract %s: skipped: %s exists and is kept (--keep)\n", entry.shown.c_str(),
                  text::Utf8FromPath(dest).c_str());
      ++skipped_;
      return {};
    }
    // The entry replaces a link of its name; the plugin must not write through it.
    if (fs::is_symlink(existing)) fs::remove(dest, error);
    try {
      CheckDestination(plugin_, dest);
    } catch (const HostError& too_long) {
      Fail(entry, too_long.what());
      return {};
    }
    in_flight_ = InFlight{dest, fs::exists(existing)};
    return {PK_EXTRACT, {Destination::Kind::kPath, dest}};
  }

  // The file in flight is the plugin's work, thrown away unless a file of the user's stood
  // there before (the plugin either kept that or replaced it whole).
  std::vector<std::string> Interrupted() override {
    std::vector<std::string> removed;
    std::error_code error;
    if (in_flight_ && !in_flight_->existed && fs::exists(fs::symlink_status(in_flight_->dest)) &&
        fs::remove(in_flight_->dest, error)) {
      removed.push_back("the partial file " + text::Utf8FromPath(in_flight_->dest));
    }
    in_flight_.reset();
    for (std::string& folder : folders_made_.RemoveEmpty()) removed.push_back(std::move(folder));
    return removed;
  }

  long skipped() const { return skipped_; }

 protected:
  Circumstances CircumstancesOf(const EntryHeader& entry) const override {
    const fs::path folder = (target_ / CheckEntryPath(entry.name.native()).relative).parent_path();
    return Circumstances({archive_}, {folder}, entry.unp_size);
  }

 private:
  struct InFlight {
    fs::path dest;
    bool existed = false;
  };

  const Plugin& plugin_;
  fs::path archive_;
  fs::path target_;
  bool keep_;
  FoldersMade folders_made_;
  std::optional<InFlight> in_flight_;
  long skipped_ = 0;
};

}  // namespace

int RunExtract(const Plugin& plugin, const fs::path& archive, const fs::path& target_dir,
               bool keep) {
  const fs::path target = text::FullPath(target_dir);
  const fs::path archive_path = text::FullPath(archive);
  CheckDestination(plugin, target);  // refuse a directory the plugin can't be told
  RequireArchiveFile(archive_path);
  ExtractHandler handler(plugin, archive_path, target, keep);
  handler.MakeTarget();
  const WalkResult walk = WalkArchive(plugin, archive_path, PK_OM_EXTRACT, handler);
  return Summarise(plugin, "extract", walk, handler.failures(), handler.skipped());
}

}  // namespace wcxhost
