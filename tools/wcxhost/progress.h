// Progress of the plugin's work, as its callbacks report it: a live bar on a terminal,
// plain lines ("progress: NAME +N bytes") otherwise.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "wcxhead.h"

namespace wcxhost::progress {

enum class Mode { kAuto, kBar, kLines, kOff };

// kAuto picks the bar when standard error is a terminal.
void SetMode(Mode mode);

// The callbacks handed to the plugin. Both always answer 1: go on.
extern "C" int ProcessDataCallback(char* FileName, int Size);
extern "C" int ChangeVolCallback(char* ArcName, int Mode);

// One operation whose reports the callback counts; `total` is the byte count expected over
// the whole operation, when known. Ends the bar's line when it goes.
class Operation {
 public:
  explicit Operation(std::optional<std::uint64_t> total);
  ~Operation();
  Operation(const Operation&) = delete;
  Operation& operator=(const Operation&) = delete;

  void Report(const char* name, int size);

 private:
  void DrawBar(const std::string& name, std::optional<int> percent_override);

  std::optional<std::uint64_t> total_;
  std::uint64_t done_ = 0;
  std::size_t last_width_ = 0;
};

}  // namespace wcxhost::progress
