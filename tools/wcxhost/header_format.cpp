/*
 * Turns the time and attributes a plugin reports for an entry into text, and tells folders from
 * files. The caller says how a time is to be read; for attributes the value itself decides,
 * through AttributesAreUnixMode, which both FormatAttributes and IsDirectoryEntry ask first.
 */
#include "header_format.h"

#include <cstdio>
#include <cstring>
#include <ctime>

namespace wcxhost {

TimeFormat NativeTimeFormat() {
#ifdef _WIN32
  return TimeFormat::kDos;
#else
  return TimeFormat::kUnix;
#endif
}

namespace {

std::string FormatDateTime(int year, int month, int day, int hour, int minute, int second) {
  char buffer[48];
  std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02d %02d:%02d:%02d", year, month, day, hour,
                minute, second);
  return buffer;
}

// The high half is the date (7 bits of years since 1980, 4 of month, 5 of day), the low half the
// time (5 bits of hour, 6 of minute, 5 of seconds halved). 0x586F6DAF reads as 2024-03-15
// 13:45:30.
std::string FormatDosTime(std::uint32_t value) {
  const std::uint32_t date = value >> 16;
  const std::uint32_t time = value & 0xFFFF;
  return FormatDateTime(static_cast<int>((date >> 9) + 1980), static_cast<int>((date >> 5) & 0x0F),
                        static_cast<int>(date & 0x1F), static_cast<int>(time >> 11),
                        static_cast<int>((time >> 5) & 0x3F), static_cast<int>((time & 0x1F) * 2));
}

std::string FormatUnixTime(std::uint32_t value) {
  const std::time_t seconds = static_cast<std::time_t>(value);
  std::tm local{};
#ifdef _WIN32
  if (localtime_s(&local, &seconds) != 0) return "-";
#else
  if (localtime_r(&seconds, &local) == nullptr) return "-";
#endif
  return FormatDateTime(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour,
                        local.tm_min, local.tm_sec);
}

}  // namespace

std::string FormatFileTime(int file_time, TimeFormat format) {
  if (file_time == -1) return "-";
  // Unsigned, so that a Unix time past January 2038, negative as an int, isn't taken for one
  // before 1970.
  const auto value = static_cast<std::uint32_t>(file_time);
  return format == TimeFormat::kDos ? FormatDosTime(value) : FormatUnixTime(value);
}

namespace {

constexpr int kUnixTypeBits = 0xF000;
constexpr int kUnixDirectory = 0x4000;
constexpr int kDosDirectory = 0x10;

std::string FormatUnixMode(int mode) {
  char type = '?';
  switch (mode & kUnixTypeBits) {
    case 0x8000:
      type = '-';
      break;
    case kUnixDirectory:
      type = 'd';
      break;
    case 0xA000:
      type = 'l';
      break;
    case 0x2000:
      type = 'c';
      break;
    case 0x6000:
      type = 'b';
      break;
    case 0x1000:
      type = 'p';
      break;
    case 0xC000:
      type = 's';
      break;
  }
  std::string shown(1, type);
  constexpr char kPermissions[] = "rwxrwxrwx";
  for (int bit = 0; bit < 9; ++bit) {
    // The mask runs from octal 400, the owner's read bit, down to 1: 0x81A4 (octal 100644) gives
    // "-rw-r--r--".
    shown.push_back((mode & (0400 >> bit)) ? kPermissions[bit] : '-');
  }
  return shown;
}

}  // namespace

bool AttributesAreUnixMode(int attributes) {
#ifdef _WIN32
  (void)attributes;
  // Windows attributes use these bits too (0x2000 marks a file not content-indexed), so testing
  // them would find false modes.
  return false;
#else
  return (attributes & kUnixTypeBits) != 0;
#endif
}

bool IsDirectoryEntry(int attributes) {
  // This test must come first: in a Unix mode 0x10 is the group's write permission, so a plain
  // file of mode 0x81B4 would pass for a folder.
  if (AttributesAreUnixMode(attributes)) return (attributes & kUnixTypeBits) == kUnixDirectory;
  return (attributes & kDosDirectory) != 0;
}

std::string FormatAttributes(int attributes) {
  if (AttributesAreUnixMode(attributes)) return FormatUnixMode(attributes);
  constexpr char kLetters[] = "rhsvda";
  std::string shown(6, '-');
  // Bit 0 is the leftmost letter: 0x21 has bits 0 and 5 set and gives "r----a".
  for (int bit = 0; bit < 6; ++bit) {
    if (attributes & (1 << bit)) shown[static_cast<std::size_t>(bit)] = kLetters[bit];
  }
  return shown;
}

}  // namespace wcxhost
