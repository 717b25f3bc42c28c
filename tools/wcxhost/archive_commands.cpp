// list and test: every entry of the archive listed, or tested by the plugin.
#include <cstdio>
#include <string>

#include "archive_walk.h"
#include "commands.h"
#include "header_format.h"
#include "host_error.h"
#include "text.h"

namespace wcxhost {
namespace {

// Each entry is printed from its header alone. Decide answers a default Decision, whose operation
// is PK_SKIP, so WalkArchive moves past the data and never calls Processed; the empty override
// exists because the base declares it pure.
class ListHandler : public EntryHandler {
 public:
  explicit ListHandler(TimeFormat time_format) : time_format_(time_format) {}
  void Opened() override {
    // The widths 19, 10, 10 and 10 must match the format in Decide, or the headings drift off
    // their columns.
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

class TestHandler : public CheckingHandler {
 public:
  TestHandler(const Plugin& plugin, std::filesystem::path archive)
      : CheckingHandler(plugin, "test"), archive_(std::move(archive)) {}
  Decision Decide(const EntryHeader& entry) override {
    // The default Decision skips a folder: it gets no result line, yet WalkArchive still counts it
    // in walk.entries.
    if (IsFolderEntry(entry)) return {};
    return {PK_TEST, {Destination::Kind::kEmpty, {}}};  // DestName is an empty string, never null
  }

 protected:
  // The plugin may unpack the entry into the temporary folder to test it.
  Circumstances CircumstancesOf(const EntryHeader& entry) const override {
    // The folder list is empty because the test names no output folder; the unpacked size lets
    // ExplainFailure compare free space with what unpacking needs.
    return Circumstances({archive_}, {}, entry.unp_size);
  }

 private:
  std::filesystem::path archive_;
};

}  // namespace

int RunList(const Plugin& plugin, const std::filesystem::path& archive, TimeFormat time_format) {
  ListHandler handler(time_format);
  const WalkResult walk = WalkArchive(plugin, text::FullPath(archive), PK_OM_LIST, handler);
  std::printf("%ld file(s), %llu bytes\n", walk.entries,
              static_cast<unsigned long long>(handler.unpacked()));
  // The total above is printed even for a walk cut short, and then covers just the entries read
  // before the failure.
  if (walk.ended_by != E_END_ARCHIVE) return ReportEndedListing(plugin, walk);
  return kExitOk;
}

int RunTest(const Plugin& plugin, const std::filesystem::path& archive) {
  const std::filesystem::path archive_path = text::FullPath(archive);
  TestHandler handler(plugin, archive_path);
  const WalkResult walk = WalkArchive(plugin, archive_path, PK_OM_EXTRACT, handler);
  return Summarise(plugin, "test", walk, handler.failures());
}

}  // namespace wcxhost
