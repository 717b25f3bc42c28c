/*
 * Turns the plugin's progress callbacks into output on standard error. The callbacks carry no
 * context, so an Operation registers itself in a global while it lives, and the callback forwards
 * its reports there. The operation adds up the bytes, then prints a line or redraws the bar
 * according to the global mode. SetMode should run before the first operation, and the Operation
 * must outlive the plugin call that it measures.
 */
#include "progress.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "system.h"
#include "text.h"

namespace wcxhost::progress {
namespace {

// SetMode resolves kAuto before storing it, so the value here is kBar, kLines or kOff.
Mode g_mode = Mode::kLines;
// Points to an operation on its owner's stack and is cleared by that operation's destructor.
// Nothing here guards it against use from several threads.
Operation* g_current = nullptr;

// A name from the plugin, bounded: a missing terminator can't run us off its buffer.
std::string NameFrom(const char* name) {
  if (name == nullptr) return "(no name)";
  constexpr std::size_t kLongestName = 4096;
  const void* end = std::memchr(name, '\0', kLongestName);
  const std::size_t length =
      end ? static_cast<std::size_t>(static_cast<const char*>(end) - name) : kLongestName;
  return text::DisplayFromAnsi(std::string_view(name, length));
}

// The last `width` bytes of a UTF-8 text, not splitting a character.
std::string TailOf(const std::string& text, std::size_t width) {
  if (text.size() <= width) return text;
  // The dots use 3 of the bytes allowed: a 40-byte name cut to 28 starts at byte 15 and keeps 25.
  // Continuation bytes at the cut are skipped, which can make the result shorter. The width must
  // be at least 3.
  std::size_t start = text.size() - width + 3;
  while (start < text.size() && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) ++start;
  return std::string("...").append(text, start);
}

std::string HumanBytes(std::uint64_t bytes) {
  const char* units[] = {"B", "KiB", "MiB", "GiB"};
  double value = static_cast<double>(bytes);
  int unit = 0;
  // 4000 bytes become "3.9 KiB". The division stops at the last unit, so 2 TiB is shown as "2048.0
  // GiB".
  while (value >= 1024.0 && unit < 3) {
    value /= 1024.0;
    ++unit;
  }
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, unit == 0 ? "%.0f %s" : "%.1f %s", value, units[unit]);
  return buffer;
}

// The interface lets a plugin report percentages instead of bytes: -1..-100 for the current
// file, -1000..-1100 for the whole operation.
std::optional<int> PercentFromSize(int size) {
  // -50 and -1050 both mean 50 percent, and -1000 means 0. Zero and the values between the two
  // ranges, such as -500, are no percentages.
  if (size <= -1 && size >= -100) return -size;
  if (size <= -1000 && size >= -1100) return -size - 1000;
  return std::nullopt;
}

}  // namespace

void SetMode(Mode mode) {
  g_mode = mode == Mode::kAuto ? (system::StderrIsTerminal() ? Mode::kBar : Mode::kLines) : mode;
}

extern "C" int ProcessDataCallback(char* FileName, int Size) {
  if (g_current != nullptr) {
    g_current->Report(FileName, Size);
  } else if (g_mode != Mode::kOff) {
    // A report outside an operation: nothing to count it against.
    Operation stray(std::nullopt);
    stray.Report(FileName, Size);
  }
  return 1;
}

// The notice is printed in every progress mode, kOff included.
extern "C" int ChangeVolCallback(char* ArcName, int Mode) {
  std::fprintf(stderr, "wcxhost: the plugin asks for volume %s (mode %d); going on\n",
               NameFrom(ArcName).c_str(), Mode);
  return 1;
}

Operation::Operation(std::optional<std::uint64_t> total) : total_(total) {
  // A total of 0 is dropped because DrawBar divides by it.
  if (total_ && *total_ == 0) total_.reset();
  // An operation created inside another doesn't take over: reports keep going to the outer one,
  // and the inner destructor leaves the pointer alone.
  if (g_current == nullptr) g_current = this;
}

Operation::~Operation() {
  if (g_current == this) g_current = nullptr;
  // The width is above 0 only after a bar was drawn, so the other modes get no stray empty line.
  if (last_width_ > 0) std::fputc('\n', stderr);
}

void Operation::Report(const char* name, int size) {
  const std::string shown = NameFrom(name);
  const std::optional<int> percent = PercentFromSize(size);
  // Percentages are not added to the byte count, and neither are zero or other negative sizes.
  if (!percent && size > 0) done_ += static_cast<std::uint64_t>(size);
  switch (g_mode) {
    case Mode::kOff:
    case Mode::kAuto:
      return;
    case Mode::kLines:
      if (percent) {
        std::fprintf(stderr, "progress: %s %d%%\n", shown.c_str(), *percent);
      } else {
        std::fprintf(stderr, "progress: %s +%d bytes\n", shown.c_str(), size);
      }
      std::fflush(stderr);
      return;
    case Mode::kBar:
      DrawBar(shown, percent);
      return;
  }
}

void Operation::DrawBar(const std::string& name, std::optional<int> percent_override) {
  constexpr std::size_t kBarWidth = 30;
  std::optional<int> percent = percent_override;
  if (!percent && total_) {
    // Capped at 100 because a plugin may report more bytes than the total. With 2000 of 4000 bytes
    // this gives 50, which fills 15 of the 30 cells.
    percent = static_cast<int>(std::min<std::uint64_t>(100, done_ * 100 / *total_));
  }
  std::string line = "\r";
  if (percent) {
    percent = std::clamp(*percent, 0, 100);
    const auto filled = static_cast<std::size_t>(*percent * kBarWidth / 100);
    line.append("[").append(filled, '#').append(kBarWidth - filled, '.').append("] ");
    char number[8];
    std::snprintf(number, sizeof number, "%3d%%", *percent);
    line += number;
  }
  line.append("  ").append(HumanBytes(done_));
  if (total_) line.append(" / ").append(HumanBytes(*total_));
  line.append("  ").append(TailOf(name, 28));
  // The leading carriage return is not counted. The width is in bytes, so a name with non-ASCII
  // characters counts as wider than it looks.
  const std::size_t width = line.size() - 1;
  // Covers what a longer earlier line left behind: after 70 bytes, a line of 64 gets 6 spaces.
  // last_width_ keeps the longest width so far.
  if (width < last_width_) line.append(last_width_ - width, ' ');
  last_width_ = std::max(last_width_, width);
  std::fputs(line.c_str(), stderr);
  std::fflush(stderr);
}

}  // namespace wcxhost::progress
