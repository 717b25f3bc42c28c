// list, test and extract: open the archive, walk its entries with ReadHeader and ProcessFile
// (or their Unicode and 64-bit forms) until E_END_ARCHIVE, close it.
#include <cstdio>
#include <optional>
#include <string>

#include "archive_checks.h"
#include "commands.h"
#include "diagnosis.h"
#include "extract_paths.h"
#include "host_error.h"
#include "host_setup.h"
#include "plugin_calls.h"
#include "progress.h"
#include "result_codes.h"
#include "text.h"

namespace wcxhost {
namespace {

// A plugin that never answers E_END_ARCHIVE must not keep us going forever.
constexpr long kMaxEntries = 10'000'000;

// What to do with an entry: the ProcessFile operation and its DestName.
struct Decision {
  int operation = PK_SKIP;
  Destination dest;
};

class EntryHandler {
 public:
  virtual ~EntryHandler() = default;
  // The archive is open: the entries follow.
  virtual void Opened() {}
  virtual Decision Decide(const EntryHeader& entry) = 0;
  // Called after ProcessFile with its answer, when Decide asked for more than a skip.
  virtual void Processed(const EntryHeader& entry, int result) = 0;
};

// The open archive; CloseArchive when it goes, unless Close() came first.
class OpenedArchive {
 public:
  OpenedArchive(const Plugin& plugin, const std::filesystem::path& archive, int open_mode)
      : plugin_(plugin) {
    int open_result = E_SUCCESS;
    handle_ = OpenArchiveOf(plugin_, archive, open_mode, open_result);
    if (handle_ == nullptr) {
      const std::string reason = open_result != E_SUCCESS
                                     ? DescribeResult(open_result)
                                     : std::string("no handle and no result code");
      const std::string_view function = plugin_.api().OpenArchiveW ? "OpenArchiveW" : "OpenArchive";
      throw HostError(kExitFailed, std::string(function) + " refused " +
                                       text::Utf8FromPath(archive) + ": " + reason +
                                       ExplainFailure(plugin_, open_result, {}));
    }
    HandCallbacks(plugin_, handle_);
  }
  ~OpenedArchive() {
    if (handle_ != nullptr) plugin_.api().CloseArchive(handle_);
  }
  OpenedArchive(const OpenedArchive&) = delete;
  OpenedArchive& operator=(const OpenedArchive&) = delete;

  HANDLE handle() const { return handle_; }

  int Close() {
    const int result = plugin_.api().CloseArchive(handle_);
    handle_ = nullptr;
    return result;
  }

 private:
  const Plugin& plugin_;
  HANDLE handle_ = nullptr;
};

struct WalkResult {
  long entries = 0;
  int ended_by = E_END_ARCHIVE;  // the answer of the last ReadHeader
};

// Walks every entry. A ReadHeader failure ends the walk and is answered in the result; a
// failure to open, skip or close is thrown.
WalkResult WalkArchive(const Plugin& plugin, const std::filesystem::path& archive, int open_mode,
                       EntryHandler& handler) {
  RequireArchiveFile(archive);
  OpenedArchive opened(plugin, archive, open_mode);
  handler.Opened();
  WalkResult walk;
  for (;; ++walk.entries) {
    if (walk.entries >= kMaxEntries) {
      throw HostError(kExitFailed, "the plugin reported more than " + std::to_string(kMaxEntries) +
                                       " entries without E_END_ARCHIVE");
    }
    EntryHeader entry;
    walk.ended_by = ReadHeaderOf(plugin, opened.handle(), entry);
    if (walk.ended_by != E_SUCCESS) break;
    if (entry.cut) {
      std::fflush(stdout);
      std::fprintf(stderr,
                   "wcxhost: the plugin gave a name without a terminating zero; cut to '%s'\n",
                   entry.shown.c_str());
    }
    const Decision decision = handler.Decide(entry);
    int result = E_SUCCESS;
    {
      progress::Operation operation(entry.unp_size, entry.shown);
      result = ProcessFileOf(plugin, opened.handle(), decision.operation, decision.dest);
      if (result == E_SUCCESS && decision.operation != PK_SKIP) operation.Finish();
    }
    if (decision.operation != PK_SKIP) {
      handler.Processed(entry, result);
    } else if (result != E_SUCCESS) {
      throw HostError(kExitFailed, "ProcessFile could not skip '" + entry.shown +
                                       "': " + DescribeResult(result));
    }
  }
  if (const int closed = opened.Close(); closed != E_SUCCESS) {
    throw HostError(kExitFailed, "CloseArchive answered " + DescribeResult(closed));
  }
  return walk;
}

// The end of a walk that the plugin cut short: said after what was printed; exit status 1.
int ReportEndedListing(const Plugin& plugin, const WalkResult& walk) {
  std::fflush(stdout);
  std::fprintf(stderr, "wcxhost: the listing ended after %ld entr%s: %s answered %s%s\n",
               walk.entries, walk.entries == 1 ? "y" : "ies",
               std::string(ChosenExport(plugin, {"ReadHeaderExW", "ReadHeaderEx", "ReadHeader"})
                               .value_or("ReadHeader"))
                   .c_str(),
               DescribeResult(walk.ended_by).c_str(),
               ExplainFailure(plugin, walk.ended_by, {}).c_str());
  return kExitFailed;
}

class ListHandler : public EntryHandler {
 public:
  explicit ListHandler(TimeFormat time_format) : time_format_(time_format) {}
  void Opened() override {
    std::printf("%-19s  %-10s  %10s  %10s  %s\n", "Date       Time", "Attr", "Unpacked", "Packed",
                "Name");
  }
  Decision Decide(const EntryHeader& entry) override {
    std::printf(
        "%-19s  %-10s  %10llu  %10llu  %s\n", FormatFileTime(entry.file_time, time_format_).c_str(),
        FormatAttributes(entry.attributes).c_str(), static_cast<unsigned long long>(entry.unp_size),
        static_cast<unsigned long long>(entry.pack_size), entry.shown.c_str());
    unpacked_ += entry.unp_size;
    return {};
  }
  void Processed(const EntryHeader&, int) override {}
  std::uint64_t unpacked() const { return unpacked_; }

 private:
  TimeFormat time_format_;
  std::uint64_t unpacked_ = 0;
};

// Reports each ProcessFile answer and counts the failures.
class CheckingHandler : public EntryHandler {
 public:
  CheckingHandler(const Plugin& plugin, const char* verb,
                  std::vector<std::filesystem::path> folders)
      : plugin_(plugin), verb_(verb), folders_(std::move(folders)) {}
  void Processed(const EntryHeader& entry, int result) override {
    if (result == E_SUCCESS) {
      std::printf("%s %s: %s\n", verb_, entry.shown.c_str(), DescribeResult(result).c_str());
    } else {
      Fail(entry, DescribeResult(result) + ExplainFailure(plugin_, result, folders_));
    }
  }
  long failures() const { return failures_; }

 protected:
  void Fail(const EntryHeader& entry, const std::string& why) {
    std::fflush(stdout);
    std::fprintf(stderr, "wcxhost: %s %s: %s\n", verb_, entry.shown.c_str(), why.c_str());
    ++failures_;
  }

 private:
  const Plugin& plugin_;
  const char* verb_;
  std::vector<std::filesystem::path> folders_;
  long failures_ = 0;
};

bool IsFolderEntry(const EntryHeader& entry) {
  return IsDirectoryEntry(entry.attributes) || NamesFolder(entry.name.native());
}

class TestHandler : public CheckingHandler {
 public:
  explicit TestHandler(const Plugin& plugin) : CheckingHandler(plugin, "test", {}) {}
  Decision Decide(const EntryHeader& entry) override {
    if (IsFolderEntry(entry)) return {};
    return {PK_TEST, {Destination::Kind::kEmpty, {}}};  // DestName is an empty string, never null
  }
};

class ExtractHandler : public CheckingHandler {
 public:
  ExtractHandler(const Plugin& plugin, std::filesystem::path target)
      : CheckingHandler(plugin, "extract", {target}), plugin_(plugin), target_(std::move(target)) {}

  Decision Decide(const EntryHeader& entry) override {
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
    const std::filesystem::path dest = target_ / checked.relative;
    std::error_code error;
    if (IsFolderEntry(entry)) {
      std::filesystem::create_directories(dest, error);
      if (error) Fail(entry, "can't create the directory: " + error.message());
      return {};
    }
    std::filesystem::create_directories(dest.parent_path(), error);
    if (error) {
      Fail(entry, "can't create its directory: " + error.message());
      return {};
    }
    // The entry replaces a link of its name; the plugin must not write through it.
    if (std::filesystem::is_symlink(dest, error)) std::filesystem::remove(dest, error);
    try {
      CheckDestination(plugin_, dest);
    } catch (const HostError& too_long) {
      Fail(entry, too_long.what());
      return {};
    }
    return {PK_EXTRACT, {Destination::Kind::kPath, dest}};
  }

 private:
  const Plugin& plugin_;
  std::filesystem::path target_;
};

int Summarise(const Plugin& plugin, const char* verb, const WalkResult& walk, long failures) {
  if (walk.ended_by != E_END_ARCHIVE) {
    if (failures > 0)
      std::fprintf(stderr, "wcxhost: %s: %ld of %ld entries failed\n", verb, failures,
                   walk.entries);
    return ReportEndedListing(plugin, walk);
  }
  if (failures == 0) {
    std::printf("%s: %ld file(s), all E_SUCCESS\n", verb, walk.entries);
    return kExitOk;
  }
  std::fflush(stdout);
  std::fprintf(stderr, "wcxhost: %s: %ld of %ld entries failed\n", verb, failures, walk.entries);
  return kExitFailed;
}

}  // namespace

int RunList(const Plugin& plugin, const std::filesystem::path& archive, TimeFormat time_format) {
  ListHandler handler(time_format);
  const WalkResult walk = WalkArchive(plugin, text::FullPath(archive), PK_OM_LIST, handler);
  std::printf("%ld file(s), %llu bytes\n", walk.entries,
              static_cast<unsigned long long>(handler.unpacked()));
  if (walk.ended_by != E_END_ARCHIVE) return ReportEndedListing(plugin, walk);
  return kExitOk;
}

int RunTest(const Plugin& plugin, const std::filesystem::path& archive) {
  TestHandler handler(plugin);
  const WalkResult walk = WalkArchive(plugin, text::FullPath(archive), PK_OM_EXTRACT, handler);
  return Summarise(plugin, "test", walk, handler.failures());
}

int RunExtract(const Plugin& plugin, const std::filesystem::path& archive,
               const std::filesystem::path& target_dir) {
  const std::filesystem::path target = text::FullPath(target_dir);
  CheckDestination(plugin, target);  // refuse a directory the plugin can't be told
  RequireArchiveFile(text::FullPath(archive));
  std::error_code error;
  std::filesystem::create_directories(target, error);
  if (error || !std::filesystem::is_directory(target, error)) {
    throw HostError(kExitFailed,
                    "can't create the directory " + text::Utf8FromPath(target) +
                        (error ? ": " + error.message() : ": a file of that name is in the way"));
  }
  ExtractHandler handler(plugin, target);
  const WalkResult walk = WalkArchive(plugin, text::FullPath(archive), PK_OM_EXTRACT, handler);
  return Summarise(plugin, "extract", walk, handler.failures());
}

}  // namespace wcxhost
