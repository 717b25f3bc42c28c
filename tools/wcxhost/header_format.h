// Reading what a plugin reports in tHeaderData: the entry's name, date and time, attributes.
#pragma once

#include <cstdint>
#include <string>

#include "wcxhead.h"

namespace wcxhost {

// FileTime is a DOS date and time from Windows plugins; Linux plugins report a Unix time.
enum class TimeFormat { kDos, kUnix };
TimeFormat NativeTimeFormat();

// "YYYY-MM-DD hh:mm:ss" (a Unix time in local time), or "-" for -1, the unknown date.
std::string FormatFileTime(int file_time, TimeFormat format);

// FileAttr holds DOS attributes from Windows plugins; Linux plugins report a Unix mode,
// recognised by its file-type bits.
bool AttributesAreUnixMode(int attributes);

// A Unix mode as "-rw-r--r--"; DOS attributes as six letters for read-only, hidden, system,
// volume, directory, archive, '-' where unset.
std::string FormatAttributes(int attributes);

bool IsDirectoryEntry(int attributes);

// The sizes are 32-bit fields; sizes of 2 GiB or more arrive wrapped, so they read unsigned.
inline std::uint32_t SizeOf(int field) { return static_cast<std::uint32_t>(field); }

}  // namespace wcxhost
