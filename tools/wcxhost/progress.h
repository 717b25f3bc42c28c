// Progress of the plugin's work, as its callbacks report it: a live bar on a terminal,
// plain lines ("progress: NAME +N bytes") otherwise.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "wcx_host_interface.h"

namespace wcxhost::progress {

enum class Mode { kAuto, kBar, kLines, kOff };

// kAuto picks the bar when standard error is a terminal.
void SetMode(Mode mode);

// The callbacks handed to the plugin, ANSI and Unicode forms. All answer 1, go on, until a
// signal came; the progress callbacks then answer 0, cancel.
extern "C" int ProcessDataCallback(char* FileName, int Size);
extern "C" int ChangeVolCallback(char* ArcName, int Mode);
extern "C" int ProcessDataCallbackW(WCHAR* FileName, int Size);
extern "C" int ChangeVolCallbackW(WCHAR* ArcName, int Mode);

// What one redraw of the bar shows.
struct BarState {
  std::optional<int> percent;
  std::uint64_t done = 0;
  std::optional<std::uint64_t> total;
  double elapsed_seconds = 0;
  std::string name;
};

// "[#########...........]  46%  13.8 MiB / 30.0 MiB  4.2 MB/s  0:04 left  big.bin", the name
// cut from the left to fit `columns`. Rate and time left appear once enough time has passed
// to tell them.
std::string FormatBar(const BarState& state, std::size_t columns);

// One operation whose reports the callbacks count; `total` is the byte count expected over
// the whole operation, when known. Ends the bar's line when it goes.
class Operation {
 public:
  // How a name from the plugin is shown; the plugin may report temporary files of its own.
  using Namer = std::function<std::string(const std::string& reported)>;

  // With a `label`, every report is shown under it (the archive entry being processed).
  explicit Operation(std::optional<std::uint64_t> total,
                     std::optional<std::string> label = std::nullopt);
  ~Operation();
  Operation(const Operation&) = delete;
  Operation& operator=(const Operation&) = delete;

  void SetNamer(Namer namer) { namer_ = std::move(namer); }
  void Report(const std::string& reported_name, int size);
  // The work succeeded: a bar that was drawn ends at 100 %.
  void Finish();

 private:
  std::string Shown(const std::string& reported) const;
  void DrawBar(const std::string& name, std::optional<int> percent_override);

  std::optional<std::uint64_t> total_;
  std::optional<std::string> label_;
  Namer namer_;
  std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
  std::uint64_t done_ = 0;
  std::optional<int> last_percent_;
  std::string last_name_;
  std::size_t last_width_ = 0;
};

}  // namespace wcxhost::progress
