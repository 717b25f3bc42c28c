/*
 * Turns the plugin's callbacks into progress on stderr, as plain lines or as a bar redrawn in
 * place. A callback decodes the name and passes it to the current Operation, which adds up bytes
 * or takes a percentage and prints according to the mode. The mode and the current operation are
 * file-wide, because the callbacks carry no context of their own. Call SetMode before work starts,
 * and keep the Operation alive while the plugin can report.
 */
#include "progress.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "interrupt.h"
#include "system.h"
#include "text.h"

namespace wcxhost::progress {
namespace {

Mode g_mode = Mode::kLines;
// Not owned: the first live Operation registers itself here and its destructor clears it.
Operation* g_current = nullptr;

// Longest name read from the plugin: a missing terminator can't run us off its buffer.
constexpr std::size_t kLongestName = 4096;

std::string NameFrom(const char* name) {
  if (name == nullptr) return "(no name)";
  const void* end = std::memchr(name, '\0', kLongestName);
  const std::size_t length =
      end ? static_cast<std::size_t>(static_cast<const char*>(end) - name) : kLongestName;
  return text::DisplayFromAnsi(std::string_view(name, length));
}

std::string NameFrom(const WCHAR* name) {
  if (name == nullptr) return "(no name)";
  std::size_t length = 0;
  while (length < kLongestName && name[length] != u'\0') ++length;
  return text::Utf8FromUtf16(std::u16string_view(name, length));
}

// The last `width` bytes of a UTF-8 text, not splitting a character.
std::string TailOf(const std::string& text, std::size_t width) {
  if (text.size() <= width) return text;
  // The 3 makes room for the dots: 20 bytes cut to a width of 16 start at 7, giving 13 bytes after
  // "...". The loop then steps over UTF-8 continuation bytes, so the result may be a little
  // shorter. The width must be at least 3, or the start would lie past the end; FormatBar passes
  // 16 or more.
  std::size_t start = text.size() - width + 3;
  while (start < text.size() && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) ++start;
  return std::string("...").append(text, start);
}

std::string HumanBytes(std::uint64_t bytes) {
  const char* units[] = {"B", "KiB", "MiB", "GiB", "TiB"};
  double value = static_cast<double>(bytes);
  int unit = 0;
  // 1536 gives "1.5 KiB". The unit stops at TiB, so larger amounts just get a longer number.
  while (value >= 1024.0 && unit < 4) {
    value /= 1024.0;
    ++unit;
  }
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, unit == 0 ? "%.0f %s" : "%.1f %s", value, units[unit]);
  return buffer;
}

// Decimal units, as pv and rsync give rates.
std::string HumanRate(double bytes_per_second) {
  char buffer[32];
  if (bytes_per_second >= 1e9) {
    std::snprintf(buffer, sizeof buffer, "%.1f GB/s", bytes_per_second / 1e9);
  } else if (bytes_per_second >= 1e6) {
    std::snprintf(buffer, sizeof buffer, "%.1f MB/s", bytes_per_second / 1e6);
  } else if (bytes_per_second >= 1e3) {
    std::snprintf(buffer, sizeof buffer, "%.1f kB/s", bytes_per_second / 1e3);
  } else {
    std::snprintf(buffer, sizeof buffer, "%.0f B/s", bytes_per_second);
  }
  return buffer;
}

std::string Duration(double seconds) {
  // Rounds to the nearest second before splitting, so 59.6 shows as "1:00" and not "0:60"; 3661
  // shows as "1:01:01".
  const auto whole = static_cast<unsigned long long>(seconds + 0.5);
  char buffer[40];
  if (whole >= 3600) {
    std::snprintf(buffer, sizeof buffer, "%llu:%02llu:%02llu", whole / 3600, whole / 60 % 60,
                  whole % 60);
  } else {
    std::snprintf(buffer, sizeof buffer, "%llu:%02llu", whole / 60, whole % 60);
  }
  return buffer;
}

// The interface lets a plugin report percentages instead of bytes: -1..-100 for the current
// file, -1000..-1100 for the whole operation.
std::optional<int> PercentFromSize(int size) {
  // Both ranges come out as 0 to 100: -45 and -1045 each give 45. Zero, positive sizes and other
  // negative values are not percentages.
  if (size <= -1 && size >= -100) return -size;
  if (size <= -1000 && size >= -1100) return -size - 1000;
  return std::nullopt;
}

// Rates from the first moments of an operation say little.
constexpr double kMinSecondsForRate = 0.5;
constexpr std::size_t kBarWidth = 20;
constexpr std::size_t kMinNameWidth = 16;
constexpr std::size_t kDefaultColumns = 80;

void Report(const std::string& name, int size) {
  if (g_current != nullptr) {
    g_current->Report(name, size);
  } else if (g_mode != Mode::kOff) {
    // A report outside an operation: nothing to count it against.
    Operation stray(std::nullopt);
    // This temporary registers as the current operation and unregisters on return, so stray
    // reports don't add up, and in bar mode each one ends its own line.
    stray.Report(name, size);
  }
}

void AskForVolume(const std::string& name, int mode) {
  std::fprintf(stderr, "wcxhost: the plugin asks for volume %s (mode %d); going on\n", name.c_str(),
               mode);
}

}  // namespace

void SetMode(Mode mode) {
  // kAuto is settled here, so g_mode holds one of the concrete modes from then on.
  g_mode = mode == Mode::kAuto ? (system::StderrIsTerminal() ? Mode::kBar : Mode::kLines) : mode;
}

// The callbacks run inside the plugin's frames, which no exception may cross: a report that
// fails (only memory can run out here) is dropped, and the operation goes on. After a signal
// they answer 0, the host's Cancel.
extern "C" int ProcessDataCallback(char* FileName, int Size) {
  try {
    Report(NameFrom(FileName), Size);
  } catch (...) {
  }
  return interrupt::Requested() ? 0 : 1;
}

extern "C" int ProcessDataCallbackW(WCHAR* FileName, int Size) {
  try {
    Report(NameFrom(FileName), Size);
  } catch (...) {
  }
  return interrupt::Requested() ? 0 : 1;
}

extern "C" int ChangeVolCallback(char* ArcName, int Mode) {
  try {
    AskForVolume(NameFrom(ArcName), Mode);
  } catch (...) {
  }
  // Answers 1 without asking interrupt::Requested(), unlike the data callbacks.
  return 1;
}

extern "C" int ChangeVolCallbackW(WCHAR* ArcName, int Mode) {
  try {
    AskForVolume(NameFrom(ArcName), Mode);
  } catch (...) {
  }
  return 1;
}

std::string FormatBar(const BarState& state, std::size_t columns) {
  std::string line;
  // Stays negative when no percentage is known, which also keeps the time left from being shown.
  double fraction = -1;
  if (state.percent) {
    const int percent = std::clamp(*state.percent, 0, 100);
    fraction = percent / 100.0;
    // 45 percent fills 9 of the 20 cells. The clamp above keeps the subtraction for the empty
    // cells from going below zero.
    const auto filled = static_cast<std::size_t>(percent) * kBarWidth / 100;
    line.append("[").append(filled, '#').append(kBarWidth - filled, '.').append("] ");
    char number[8];
    std::snprintf(number, sizeof number, "%3d%%", percent);
    line.append(number).append("  ");
  }
  line.append(HumanBytes(state.done));
  if (state.total) line.append(" / ").append(HumanBytes(*state.total));
  if (state.elapsed_seconds >= kMinSecondsForRate) {
    if (state.done > 0)
      line.append("  ").append(HumanRate(static_cast<double>(state.done) / state.elapsed_seconds));
    // Assumes the rest goes at the same pace: 30 seconds at 25 percent leave 30 * 0.75 / 0.25 =
    // 90, shown as "1:30 left". At 0 the division would fail, and at 1 nothing is left.
    if (fraction > 0 && fraction < 1) {
      line.append("  ")
          .append(Duration(state.elapsed_seconds * (1 - fraction) / fraction))
          .append(" left");
    }
  }
  // Compared as a sum because the unsigned difference would wrap on a narrow terminal. With 79
  // columns and 40 bytes used, the name gets 36. When space is short it still gets 16, and the
  // line may then be wider than the terminal.
  const std::size_t room =
      columns > line.size() + 2 + kMinNameWidth ? columns - line.size() - 3 : kMinNameWidth;
  line.append("  ").append(TailOf(state.name, room));
  return line;
}

Operation::Operation(std::optional<std::uint64_t> total, std::optional<std::string> label)
    : total_(total), label_(std::move(label)) {
  // A total of zero is treated as unknown, since DrawBar divides by it.
  if (total_ && *total_ == 0) total_.reset();
  // An operation created inside another doesn't take over; reports keep going to the outer one.
  if (g_current == nullptr) g_current = this;
}

Operation::~Operation() {
  if (g_current == this) g_current = nullptr;
  // A drawn bar leaves the cursor on its line, so what is printed next needs a fresh one.
  if (last_width_ > 0) std::fputc('\n', stderr);
}

std::string Operation::Shown(const std::string& reported) const {
  // A fixed label wins over the namer, and the namer over the plugin's own name.
  if (label_) return *label_;
  return namer_ ? namer_(reported) : reported;
}

void Operation::Report(const std::string& reported_name, int size) {
  const std::string shown = Shown(reported_name);
  const std::optional<int> percent = PercentFromSize(size);
  // Percentages and negative values add nothing, so a plugin that reports only percentages leaves
  // the byte count at zero.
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

void Operation::Finish() {
  // Nothing to complete if no bar was drawn or it already stands at 100.
  if (g_mode != Mode::kBar || last_width_ == 0 || last_percent_ == 100) return;
  // A plugin may have reported fewer bytes than the total; raising the count keeps the final bar
  // from showing 100% beside a partial amount.
  if (total_) done_ = std::max(done_, *total_);
  DrawBar(last_name_, 100);
}

void Operation::DrawBar(const std::string& name, std::optional<int> percent_override) {
  std::optional<int> percent = percent_override;
  if (!percent && total_) {
    // 512 of 2048 bytes give 25. The cap holds the value at 100 when more bytes are reported than
    // the total. A percentage from the plugin takes precedence over this one.
    percent = static_cast<int>(std::min<std::uint64_t>(100, done_ * 100 / *total_));
  }
  last_percent_ = percent;
  last_name_ = name;
  BarState state;
  state.percent = percent;
  state.done = done_;
  // A plugin may count other bytes than the header's size (packed ones, say): the total is
  // then at least what it reported.
  if (total_) state.total = std::max(*total_, done_);
  state.elapsed_seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
  state.name = name;
  // One column stays free, because a character in the last one can wrap the line on some
  // terminals, and the carriage return would then go back to the wrong row.
  std::string line = FormatBar(state, system::TerminalColumns().value_or(kDefaultColumns) - 1);
  const std::size_t width = line.size();
  // The carriage return doesn't erase, so a shorter line is padded to cover the old one: 60 bytes
  // after 70 get 10 spaces. The width kept is the largest so far.
  if (width < last_width_) line.append(last_width_ - width, ' ');
  last_width_ = std::max(last_width_, width);
  std::fputs(("\r" + line).c_str(), stderr);
  std::fflush(stderr);
}

}  // namespace wcxhost::progress
