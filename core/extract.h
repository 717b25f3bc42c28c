// Testing the entry of an open archive, and extracting it to a file.
#pragma once

#include <cstdint>
#include <string>

#include "archive_info.h"
#include "listing.h"
#include "platform.h"
#include "progress.h"

enum class TProcessResult { Ok, CrcMismatch };

// Operation: 0 skip, 1 test, 2 extract; any other value does nothing. DestPath may be null.
// A test unpacks in memory and writes nothing. An extraction writes beside its target and
// replaces the target only with a complete file whose CRC-32 matches: on any failure or
// mismatch the target stays as it was.
TProcessResult ProcessFile(TReadingRecord& archive, int operation, const char* dest_path,
                           const char* dest_name);

// Unpacks the archive's block stream, read straight from the archive, into `destination`
// (nowhere when it is null) on the threads the setting asks for, reporting progress under
// `reported_name`. Answers the CRC-32 of the unpacked bytes.
std::uint32_t ExtractPayload(const TArchiveInfo& info, platform::File* destination,
                             const TProgressSink& progress, const std::u16string& reported_name);

// The file ProcessFile writes for an extraction: DestName itself when DestPath is null,
// else DestPath with a delimiter and DestName's file-name part.
std::u16string ExtractionTarget(const char* dest_path, const char* dest_name);
