// The one exception type below the entry points: a message text for people and a kind
// that the plugin's entry points turn into a result code for the host.
#pragma once

#include <stdexcept>
#include <string>

enum class TFailureKind {
  Open,         // an existing file can't be opened
  Create,       // a file can't be created
  Read,         // a read fails or comes up short
  Write,        // a write fails or comes up short (a full disk)
  BadData,      // damaged archive or block data
  BadArchive,   // an archive front that gives no usable metadata
  Memory,       // out of memory
  Unsupported,  // outside the format, or the compression library is missing or incomplete
  Aborted,      // the user stopped the operation through the host's progress callback
};

class TFailure : public std::runtime_error {
 public:
  TFailure(TFailureKind kind, const std::string& message)
      : std::runtime_error(message), kind_(kind) {}
  TFailureKind Kind() const { return kind_; }

 private:
  TFailureKind kind_;
};
