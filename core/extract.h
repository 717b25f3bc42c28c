// Testing the entry of an open archive, and extracting it to a file.
#pragma once

#include <string>

#include "listing.h"
#include "state.h"

enum class TProcessResult { Ok, CrcMismatch };

// Operation: 0 skip, 1 test, 2 extract; any other value does nothing. DestPath may be null.
// An extraction writes beside its target and replaces the target only with a complete
// file whose CRC-32 matches: on any failure or mismatch the target stays as it was.
TProcessResult ProcessFile(TReadingRecord& archive, int operation, const char* dest_path,
                           const char* dest_name);

// Copies the archive's block stream to a new temporary file in TempDir and unpacks it into
// `destination`, reporting progress under `reported_name`; no temporary file is left,
// whatever happens.
void ExtractPayload(const TArchiveInfo& info, const std::u16string& destination,
                    const TProgressSink& progress, const std::u16string& reported_name);

// The file ProcessFile writes for an extraction: DestName itself when DestPath is null,
// else DestPath with a delimiter and DestName's file-name part.
std::u16string ExtractionTarget(const char* dest_path, const char* dest_name);
