/*
 * Drives the plugin through one archive and turns its answers into messages and exit statuses.
 * WalkArchive opens the archive, then for each header asks the handler for a Decision, passes that
 * to ProcessFile and hands the answer back, so handlers share one loop and differ in what they ask
 * for. CheckingHandler prints and counts the results, and Summarise turns that count and the
 * WalkResult into the closing line. Interrupt requests are looked at between plugin calls, not
 * during one.
 */
#include "archive_walk.h"

#include <cstdio>

#include "archive_checks.h"
#include "diagnosis.h"
#include "extract_paths.h"
#include "header_format.h"
#include "host_error.h"
#include "host_setup.h"
#include "interrupt.h"
#include "progress.h"
#include "result_codes.h"
#include "text.h"

namespace wcxhost {
namespace {

// A plugin that never answers E_END_ARCHIVE must not keep us going forever.
constexpr long kMaxEntries = 10'000'000;

// The open archive; CloseArchive when it goes, unless Close() came first.
class OpenedArchive {
 public:
  OpenedArchive(const Plugin& plugin, const std::filesystem::path& archive, int open_mode)
      : plugin_(plugin) {
    int open_result = E_SUCCESS;
    handle_ = OpenArchiveOf(plugin_, archive, open_mode, open_result);
    if (handle_ == nullptr) {
      // A plugin may return no handle and yet leave the code at E_SUCCESS; describing that code
      // would give a success as the reason for the refusal.
      const std::string reason = open_result != E_SUCCESS
                                     ? DescribeResult(open_result)
                                     : std::string("no handle and no result code");
      const std::string_view function = plugin_.api().OpenArchiveW ? "OpenArchiveW" : "OpenArchive";
      throw HostError(kExitFailed,
                      std::string(function) + " refused " + text::Utf8FromPath(archive) + ": " +
                          reason + ExplainFailure(plugin_, open_result, Circumstances({archive})));
    }
    HandCallbacks(plugin_, handle_);
  }
  ~OpenedArchive() {
    if (handle_ != nullptr) plugin_.api().CloseArchive(handle_);
  }
  // A copy would hold the same handle and close it a second time.
  OpenedArchive(const OpenedArchive&) = delete;
  OpenedArchive& operator=(const OpenedArchive&) = delete;

  HANDLE handle() const { return handle_; }

  int Close() {
    const int result = plugin_.api().CloseArchive(handle_);
    // Clearing the handle keeps the destructor from closing it again.
    handle_ = nullptr;
    return result;
  }

 private:
  const Plugin& plugin_;
  HANDLE handle_ = nullptr;
};

std::string_view ReadHeaderExport(const Plugin& plugin) {
  return ChosenExport(plugin, {"ReadHeaderExW", "ReadHeaderEx", "ReadHeader"})
      .value_or("ReadHeader");
}

}  // namespace

WalkResult WalkArchive(const Plugin& plugin, const std::filesystem::path& archive, int open_mode,
                       EntryHandler& handler) {
  RequireArchiveFile(archive);
  if (interrupt::Requested()) interrupt::Stop(handler.Interrupted());
  OpenedArchive opened(plugin, archive, open_mode);
  handler.Opened();
  WalkResult walk;
  walk.archive = archive;
  // The count rises only after an entry is dealt with: with three entries, the fourth read breaks
  // out with E_END_ARCHIVE and the count stays 3.
  for (;; ++walk.entries) {
    if (walk.entries >= kMaxEntries) {
      throw HostError(kExitFailed, "the plugin reported more than " + std::to_string(kMaxEntries) +
                                       " entries without E_END_ARCHIVE");
    }
    EntryHeader entry;
    walk.ended_by = ReadHeaderOf(plugin, opened.handle(), entry);
    // Checked before ended_by, so that an interrupted read is reported as the interruption and not
    // as a listing that ended early.
    if (interrupt::Requested()) interrupt::Stop(handler.Interrupted());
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
      if (result == E_SUCCESS && decision.operation != PK_SKIP && !interrupt::Requested())
        operation.Finish();
    }
    // Whatever the plugin did after the signal is thrown away.
    if (interrupt::Requested()) interrupt::Stop(handler.Interrupted());
    if (decision.operation != PK_SKIP) {
      handler.Processed(entry, result);
    } else if (result != E_SUCCESS) {
      // The handler is not told how a skip went, so a failed one has to end the walk here.
      throw HostError(kExitFailed, "ProcessFile could not skip '" + entry.shown +
                                       "': " + DescribeResult(result));
    }
  }
  // Closed by hand because the destructor drops CloseArchive's answer. This also runs after a
  // failed ReadHeader, and a close failure then takes the place of that result.
  if (const int closed = opened.Close(); closed != E_SUCCESS) {
    throw HostError(kExitFailed, "CloseArchive answered " + DescribeResult(closed));
  }
  return walk;
}

void CheckingHandler::Processed(const EntryHeader& entry, int result) {
  if (result == E_SUCCESS) {
    std::printf("%s %s: %s\n", verb_, entry.shown.c_str(), DescribeResult(result).c_str());
  } else {
    Fail(entry, DescribeResult(result) + ExplainFailure(plugin_, result, CircumstancesOf(entry)));
  }
}

void CheckingHandler::Fail(const EntryHeader& entry, const std::string& why) {
  // Flushed first so that, where both streams go to one place, this line follows the results
  // already printed.
  std::fflush(stdout);
  std::fprintf(stderr, "wcxhost: %s %s: %s\n", verb_, entry.shown.c_str(), why.c_str());
  ++failures_;
}

bool IsFolderEntry(const EntryHeader& entry) {
  return IsDirectoryEntry(entry.attributes) || NamesFolder(entry.name.native());
}

int ReportEndedListing(const Plugin& plugin, const WalkResult& walk) {
  std::fflush(stdout);
  std::fprintf(stderr, "wcxhost: the listing ended after %ld entr%s: %s answered %s%s\n",
               walk.entries, walk.entries == 1 ? "y" : "ies",
               std::string(ReadHeaderExport(plugin)).c_str(), DescribeResult(walk.ended_by).c_str(),
               ExplainFailure(plugin, walk.ended_by, Circumstances({walk.archive})).c_str());
  return kExitFailed;
}

// A walk that did not reach E_END_ARCHIVE fails whatever the counts. With 2 failures and 1 skip in
// 5 entries, the last branch prints "2 of 5 entries failed, 1 skipped"; skips alone also answer
// kExitFailed.
int Summarise(const Plugin& plugin, const char* verb, const WalkResult& walk, long failures,
              long skipped) {
  if (walk.ended_by != E_END_ARCHIVE) {
    if (failures > 0)
      std::fprintf(stderr, "wcxhost: %s: %ld of %ld entries failed\n", verb, failures,
                   walk.entries);
    return ReportEndedListing(plugin, walk);
  }
  if (failures == 0 && skipped == 0) {
    std::printf("%s: %ld file(s), all E_SUCCESS\n", verb, walk.entries);
    return kExitOk;
  }
  if (failures == 0) {
    std::printf("%s: %ld file(s), %ld skipped: an existing file was kept\n", verb, walk.entries,
                skipped);
    return kExitFailed;
  }
  const std::string also_skipped = skipped > 0 ? ", " + std::to_string(skipped) + " skipped" : "";
  std::fflush(stdout);
  std::fprintf(stderr, "wcxhost: %s: %ld of %ld entries failed%s\n", verb, failures, walk.entries,
               also_skipped.c_str());
  return kExitFailed;
}

}  // namespace wcxhost
