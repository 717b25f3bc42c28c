// Walking an archive as a file manager does: open it, ReadHeader and ProcessFile (or their
// Unicode and 64-bit forms) for every entry until E_END_ARCHIVE, close it. A handler decides
// what becomes of each entry and hears what the plugin answered.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "diagnosis.h"
#include "plugin_calls.h"
#include "plugin_loader.h"

namespace wcxhost {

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
  // A signal came: removes what the walk made and must not leave, and says what that was.
  virtual std::vector<std::string> Interrupted() { return {}; }
};

struct WalkResult {
  std::filesystem::path archive;
  long entries = 0;
  int ended_by = E_END_ARCHIVE;  // the answer of the last ReadHeader
};

// Walks every entry. A ReadHeader failure ends the walk and is answered in the result; a
// failure to open, skip or close is thrown, and so is a signal, once the plugin's call returned.
WalkResult WalkArchive(const Plugin& plugin, const std::filesystem::path& archive, int open_mode,
                       EntryHandler& handler);

// Reports each ProcessFile answer, with the cause behind a failure, and counts the failures.
class CheckingHandler : public EntryHandler {
 public:
  CheckingHandler(const Plugin& plugin, const char* verb) : plugin_(plugin), verb_(verb) {}
  void Processed(const EntryHeader& entry, int result) override;
  long failures() const { return failures_; }

 protected:
  // What processing the entry read and wrote.
  virtual Circumstances CircumstancesOf(const EntryHeader& entry) const = 0;
  void Fail(const EntryHeader& entry, const std::string& why);

 private:
  const Plugin& plugin_;
  const char* verb_;
  long failures_ = 0;
};

bool IsFolderEntry(const EntryHeader& entry);

// The end of a walk that the plugin cut short: said after what was printed; exit status 1.
int ReportEndedListing(const Plugin& plugin, const WalkResult& walk);

// The closing line of a test or an extraction, and its exit status: 0 when every entry
// succeeded, else 1. `skipped` entries were left alone on purpose.
int Summarise(const Plugin& plugin, const char* verb, const WalkResult& walk, long failures,
              long skipped = 0);

}  // namespace wcxhost
