// The entry's time and attributes as a listing hands them to the host: DOS values for a
// Windows host, a Unix time and a file mode for a Linux host.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#ifndef _WIN32
#include <stdlib.h>
#include <sys/stat.h>
#include <time.h>
#endif

#include "platform.h"

namespace {

std::int32_t Dos(int year, int month, int day, int hour, int minute, int second) {
  const std::uint32_t date = (static_cast<std::uint32_t>(year - 1980) << 9) |
                             (static_cast<std::uint32_t>(month) << 5) |
                             static_cast<std::uint32_t>(day);
  const std::uint32_t time = (static_cast<std::uint32_t>(hour) << 11) |
                             (static_cast<std::uint32_t>(minute) << 5) |
                             static_cast<std::uint32_t>(second / 2);
  return static_cast<std::int32_t>((date << 16) | time);
}

struct TimeCase {
  const char* what;
  std::int32_t dos;
  std::int32_t unix_utc;  // what a Linux host gets with the local zone at UTC
};

constexpr std::int32_t kLatest = INT32_MAX;

const std::vector<TimeCase>& TimeCases() {
  static const std::vector<TimeCase> cases = {
      {"the format's own example", 0x42B473C5, 1369060210},
      {"the first DOS moment", Dos(1980, 1, 1, 0, 0, 0), 315532800},
      {"a leap day", Dos(2024, 2, 29, 12, 0, 0), 1709208000},
      {"a leap day of a year divisible by 400", Dos(2000, 2, 29, 23, 59, 58), 951868798},
      {"the last even second a signed 32-bit time holds", Dos(2038, 1, 19, 3, 14, 6), 2147483646},
      {"just past it", Dos(2038, 1, 19, 3, 14, 8), kLatest},
      {"the last DOS moment", Dos(2107, 12, 31, 23, 59, 58), kLatest},
      {"no date (-1)", -1, 0},
      {"all zero: month and day 0", 0, 0},
      {"month 13", Dos(2020, 13, 1, 0, 0, 0), 0},
      {"day 31 of a 30-day month", Dos(2020, 4, 31, 0, 0, 0), 0},
      {"29 February of a common year", Dos(2023, 2, 29, 0, 0, 0), 0},
      {"29 February of a century year", Dos(2100, 2, 29, 0, 0, 0), 0},
      {"hour 24", Dos(2020, 1, 1, 24, 0, 0), 0},
      {"minute 60", Dos(2020, 1, 1, 0, 60, 0), 0},
      {"second 60", Dos(2020, 1, 1, 0, 0, 60), 0},
  };
  return cases;
}

#ifdef _WIN32

TEST(ListedValuesTest, AWindowsHostGetsTheStoredDosTimeAndTheArchiveAttribute) {
  for (const TimeCase& c : TimeCases()) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(platform::ListedFileTime(c.dos), c.dos);
  }
  EXPECT_EQ(platform::ListedFileAttr(), 0x20);
}

#else

// Sets the local time zone for as long as the object lives.
class TimeZone {
 public:
  explicit TimeZone(const char* zone) {
    if (const char* now = getenv("TZ")) previous_ = now;
    setenv("TZ", zone, 1);
    tzset();
  }
  ~TimeZone() {
    if (previous_) {
      setenv("TZ", previous_->c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    tzset();
  }
  TimeZone(const TimeZone&) = delete;
  TimeZone& operator=(const TimeZone&) = delete;

 private:
  std::optional<std::string> previous_;
};

TEST(ListedValuesTest, ALinuxHostGetsTheDosTimeAsUnixSeconds) {
  const TimeZone utc("UTC0");
  for (const TimeCase& c : TimeCases()) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(platform::ListedFileTime(c.dos), c.unix_utc);
  }
}

TEST(ListedValuesTest, TheDosTimeIsReadAsLocalTime) {
  // Nine hours east of UTC, the same wall-clock time came nine hours earlier.
  const TimeZone tokyo("JST-9");
  for (const TimeCase& c : TimeCases()) {
    if (c.unix_utc == 0 || c.unix_utc == kLatest) continue;
    SCOPED_TRACE(c.what);
    EXPECT_EQ(platform::ListedFileTime(c.dos), c.unix_utc - 9 * 3600);
  }
  // A moment that fits only in local time east of UTC still counts.
  EXPECT_EQ(platform::ListedFileTime(Dos(2038, 1, 19, 12, 14, 6)), 2147483646);
}

TEST(ListedValuesTest, ALocalTimeThatDaylightSavingSkippedStillNamesAMoment) {
  // In Central Europe the clocks went from 02:00 to 03:00 on 28 March 2021.
  const TimeZone berlin("CET-1CEST,M3.5.0,M10.5.0/3");
  const std::int32_t listed = platform::ListedFileTime(Dos(2021, 3, 28, 2, 30, 0));
  EXPECT_NEAR(listed, 1616895000, 3600);  // 01:30 UTC, give or take the skipped hour
  // Summer and winter times on either side take their own offsets.
  EXPECT_EQ(platform::ListedFileTime(Dos(2021, 7, 1, 12, 0, 0)), 1625133600);  // 10:00 UTC
  EXPECT_EQ(platform::ListedFileTime(Dos(2021, 1, 1, 12, 0, 0)), 1609498800);  // 11:00 UTC
}

TEST(ListedValuesTest, ALinuxHostGetsARegularFileReadableByAll) {
  const std::int32_t mode = platform::ListedFileAttr();
  EXPECT_TRUE(S_ISREG(mode));
  EXPECT_FALSE(S_ISDIR(mode));
  EXPECT_EQ(mode, 0100644);
}

#endif

}  // namespace
