// list, test and extract: open the archive, walk its entries with ReadHeader and ProcessFile
// until E_END_ARCHIVE, close it.
#include <cstdio>
#include <optional>
#include <string>

#include "commands.h"
#include "extract_paths.h"
#include "host_error.h"
#include "host_setup.h"
#include "progress.h"
#include "result_codes.h"
#include "text.h"

namespace wcxhost {
namespace {

// A plugin that never answers E_END_ARCHIVE must not keep us going forever.
constexpr long kMaxEntries = 10'000'000;

// Zeroed at the start, so a field the plugin leaves unset reads as zero.
struct Entry {
  tHeaderData header{};
  EntryName name;
  std::string shown;  // the name as UTF-8, for messages
};

// What to do with an entry: the ProcessFile operation and its DestName (null for none).
struct Decision {
  // With these defaults, returning {} from Decide means skip with a null DestName.
  int operation = PK_SKIP;
  // An empty string and no value differ: the first reaches the plugin as a pointer to "", the
  // second as a null pointer.
  std::optional<std::string> dest_name;
};

// WalkArchive calls Decide once per entry, between ReadHeader and ProcessFile. A handler can do
// its whole work there and answer with a skip.
class EntryHandler {
 public:
  virtual ~EntryHandler() = default;
  virtual Decision Decide(const Entry& entry) = 0;
  // Called after ProcessFile with its answer, when Decide asked for more than a skip.
  virtual void Processed(const Entry& entry, int result) = 0;
};

// The open archive; CloseArchive when it goes, unless Close() came first.
class OpenedArchive {
 public:
  OpenedArchive(const Plugin& plugin, const std::filesystem::path& archive, int open_mode)
      : plugin_(plugin) {
    // OpenArchive takes a writable char pointer, so the name is copied into a buffer that lives
    // until the constructor ends.
    std::vector<char> name = text::CString(text::InterfacePath(archive, "archive"));
    tOpenArchiveData data{};
    data.ArcName = name.data();
    data.OpenMode = open_mode;
    handle_ = plugin_.api().OpenArchive(&data);
    // The null handle decides that the open failed; OpenResult only supplies the reason, if it
    // holds one.
    if (handle_ == nullptr) {
      const std::string reason = data.OpenResult != E_SUCCESS
                                     ? DescribeResult(data.OpenResult)
                                     : std::string("no handle and no result code");
      throw HostError(kExitFailed, "OpenArchive refused " + text::Utf8FromPath(archive) + ": " + reason);
    }
    IntroduceArchive(plugin_, handle_);
  }
  ~OpenedArchive() {
    // Reached with a live handle when an exception ends the walk early. The result is dropped,
    // since a destructor has no way to report it.
    if (handle_ != nullptr) plugin_.api().CloseArchive(handle_);
  }
  OpenedArchive(const OpenedArchive&) = delete;
  OpenedArchive& operator=(const OpenedArchive&) = delete;

  HANDLE handle() const { return handle_; }

  // Clearing the handle keeps the destructor from closing the archive a second time.
  int Close() {
    const int result = plugin_.api().CloseArchive(handle_);
    handle_ = nullptr;
    return result;
  }

 private:
  const Plugin& plugin_;
  HANDLE handle_ = nullptr;
};

// Answers nullopt instead of throwing, because the size only feeds the progress display and the
// walk can go on without it.
std::optional<std::uint64_t> FileSizeOf(const std::filesystem::path& path) {
  std::error_code error;
  const std::uintmax_t size = std::filesystem::file_size(path, error);
  if (error) return std::nullopt;
  return static_cast<std::uint64_t>(size);
}

// Runs before the plugin sees the path. A directory and a path that can't be examined are refused
// too, as is_regular_file answers false for both.
void RequireArchiveFile(const std::filesystem::path& archive) {
  std::error_code error;
  if (!std::filesystem::is_regular_file(archive, error)) {
    throw HostError(kExitFailed, "no such archive: " + text::Utf8FromPath(archive));
  }
}

// Walks every entry; answers the number of entries. Throws on a failure to open, read a
// header or close.
long WalkArchive(const Plugin& plugin, const std::filesystem::path& archive, int open_mode,
                 EntryHandler& handler) {
  RequireArchiveFile(archive);
  const std::optional<std::uint64_t> archive_size = FileSizeOf(archive);
  OpenedArchive opened(plugin, archive, open_mode);
  const PluginApi& api = plugin.api();
  long count = 0;
  for (;; ++count) {
    if (count >= kMaxEntries) {
      throw HostError(kExitFailed, "the plugin reported more than " + std::to_string(kMaxEntries) +
                                       " entries without E_END_ARCHIVE");
    }
    // Made anew for each entry, so nothing from the previous header carries over.
    Entry entry;
    const int read = api.ReadHeader(opened.handle(), &entry.header);
    if (read == E_END_ARCHIVE) break;
    if (read != E_SUCCESS) {
      throw HostError(kExitFailed, "ReadHeader answered " + DescribeResult(read));
    }
    entry.name = EntryNameOf(entry.header);
    entry.shown = text::DisplayFromAnsi(entry.name.ansi);
    if (entry.name.cut) {
      std::fprintf(stderr, "wcxhost: the plugin gave a name without a terminating zero; cut to '%s'\n",
                   entry.shown.c_str());
    }
    Decision decision = handler.Decide(entry);
    // The buffer must outlive the ProcessFile call below. It is built even when there is no
    // DestName, but then null is passed in its place.
    std::vector<char> dest = text::CString(decision.dest_name.value_or(""));
    int result = E_SUCCESS;
    {
      // The inner block ends the progress operation as soon as ProcessFile returns, before the
      // handler prints its result.
      progress::Operation operation(archive_size);
      result = api.ProcessFile(opened.handle(), decision.operation, nullptr,
                               decision.dest_name ? dest.data() : nullptr);
    }
    // A failed test or extraction goes to the handler, which counts it, and the walk continues. A
    // failed skip has no handler to record it, so it ends the walk.
    if (decision.operation != PK_SKIP) {
      handler.Processed(entry, result);
    } else if (result != E_SUCCESS) {
      throw HostError(kExitFailed, "ProcessFile could not skip '" + entry.shown + "': " + DescribeResult(result));
    }
  }
  // Closed explicitly on the normal path so that a failing CloseArchive is reported.
  if (const int closed = opened.Close(); closed != E_SUCCESS) {
    throw HostError(kExitFailed, "CloseArchive answered " + DescribeResult(closed));
  }
  return count;
}

// Listing happens entirely in Decide, which prints the line and answers with a skip, so Processed
// has nothing to do. The column heads are printed on construction, before the archive is opened.
class ListHandler : public EntryHandler {
 public:
  explicit ListHandler(TimeFormat time_format) : time_format_(time_format) {
    std::printf("%-19s  %-10s  %10s  %10s  %s\n", "Date       Time", "Attr", "Unpacked", "Packed", "Name");
  }
  Decision Decide(const Entry& entry) override {
    const tHeaderData& h = entry.header;
    std::printf("%-19s  %-10s  %10lu  %10lu  %s\n", FormatFileTime(h.FileTime, time_format_).c_str(),
                FormatAttributes(h.FileAttr).c_str(), static_cast<unsigned long>(SizeOf(h.UnpSize)),
                static_cast<unsigned long>(SizeOf(h.PackSize)), entry.shown.c_str());
    // The total is 64-bit, so many large entries can add up past 4 GB without wrapping.
    unpacked_ += SizeOf(h.UnpSize);
    return {};
  }
  void Processed(const Entry&, int) override {}
  std::uint64_t unpacked() const { return unpacked_; }

 private:
  TimeFormat time_format_;
  std::uint64_t unpacked_ = 0;
};

// Reports each ProcessFile answer and counts the failures.
class CheckingHandler : public EntryHandler {
 public:
  explicit CheckingHandler(const char* verb) : verb_(verb) {}
  void Processed(const Entry& entry, int result) override {
    if (result == E_SUCCESS) {
      std::printf("%s %s: %s\n", verb_, entry.shown.c_str(), DescribeResult(result).c_str());
    } else {
      Fail(entry, DescribeResult(result));
    }
  }
  long failures() const { return failures_; }

 protected:
  // Also called from Decide, so an entry refused before the plugin touches it still counts as a
  // failure even though the plugin is told to skip it.
  void Fail(const Entry& entry, const std::string& why) {
    // Flushing first keeps the lines in order when both streams go to the same place.
    std::fflush(stdout);
    std::fprintf(stderr, "wcxhost: %s %s: %s\n", verb_, entry.shown.c_str(), why.c_str());
    ++failures_;
  }

 private:
  const char* verb_;
  long failures_ = 0;
};

class TestHandler : public CheckingHandler {
 public:
  TestHandler() : CheckingHandler("test") {}
  Decision Decide(const Entry& entry) override {
    // Directories have no data to test. They are skipped but still counted among the walked
    // entries.
    if (IsDirectoryEntry(entry.header.FileAttr)) return {};
    return {PK_TEST, std::string()};  // DestName is an empty string, never null
  }
};

class ExtractHandler : public CheckingHandler {
 public:
  explicit ExtractHandler(std::filesystem::path target) : CheckingHandler("extract"), target_(std::move(target)) {}

  Decision Decide(const Entry& entry) override {
    // The check comes before the join because operator/ drops the target when its right side is an
    // absolute path. Only the checked relative path is joined.
    const EntryPath checked = CheckEntryPath(text::PathFromAnsi(entry.name.ansi).native());
    if (!checked.accepted()) {
      Fail(entry, "refused, " + checked.refusal + " and would leave the target directory");
      return {};
    }
    const std::filesystem::path dest = target_ / checked.relative;
    std::error_code error;
    // The host makes directories itself and has the plugin skip the entry.
    if (IsDirectoryEntry(entry.header.FileAttr)) {
      std::filesystem::create_directories(dest, error);
      if (error) Fail(entry, "can't create the directory: " + error.message());
      return {};
    }
    // An entry may name a file in a folder that had no entry of its own, so the parents are
    // created here. Folders that already exist are no error.
    std::filesystem::create_directories(dest.parent_path(), error);
    if (error) {
      Fail(entry, "can't create its directory: " + error.message());
      return {};
    }
    try {
      // A destination that InterfacePath rejects fails this one entry; without the catch the
      // exception would end the whole extraction.
      return {PK_EXTRACT, text::InterfacePath(dest, "destination")};
    } catch (const HostError& too_long) {
      Fail(entry, too_long.what());
      return {};
    }
  }

 private:
  std::filesystem::path target_;
};

// With 10 entries and 3 failures it prints "3 of 10 entries failed" and answers kExitFailed. The
// entry count includes skipped directories.
int Summarise(const char* verb, long entries, long failures) {
  if (failures == 0) {
    std::printf("%s: %ld file(s), all E_SUCCESS\n", verb, entries);
    return kExitOk;
  }
  std::fflush(stdout);
  std::fprintf(stderr, "wcxhost: %s: %ld of %ld entries failed\n", verb, failures, entries);
  return kExitFailed;
}

}  // namespace

int RunList(const Plugin& plugin, const std::filesystem::path& archive, TimeFormat time_format) {
  ListHandler handler(time_format);
  const long entries = WalkArchive(plugin, text::FullPath(archive), PK_OM_LIST, handler);
  std::printf("%ld file(s), %llu bytes\n", entries, static_cast<unsigned long long>(handler.unpacked()));
  return kExitOk;
}

int RunTest(const Plugin& plugin, const std::filesystem::path& archive) {
  TestHandler handler;
  // Testing opens the archive in extract mode because the plugin has to process the entries' data,
  // not just list their headers.
  const long entries = WalkArchive(plugin, text::FullPath(archive), PK_OM_EXTRACT, handler);
  return Summarise("test", entries, handler.failures());
}

int RunExtract(const Plugin& plugin, const std::filesystem::path& archive,
               const std::filesystem::path& target_dir) {
  const std::filesystem::path target = text::FullPath(target_dir);
  // Called only for its exception, and before create_directories, so a refused target is not left
  // behind as an empty folder.
  text::InterfacePath(target, "target directory");  // refuse a directory the plugin can't be told
  std::error_code error;
  std::filesystem::create_directories(target, error);
  if (error) {
    throw HostError(kExitFailed, "can't create " + text::Utf8FromPath(target) + ": " + error.message());
  }
  ExtractHandler handler(target);
  const long entries = WalkArchive(plugin, text::FullPath(archive), PK_OM_EXTRACT, handler);
  return Summarise("extract", entries, handler.failures());
}

}  // namespace wcxhost
