// Testing the entry of the open archive, and extracting it to a file.
#pragma once

#include <string>

enum class TProcessResult { Ok, CrcMismatch };

// Operation: 0 skip, 1 test, 2 extract; any other value does nothing. DestPath may be null.
TProcessResult ProcessFile(int operation, const char* dest_path, const char* dest_name);

// Copies the archive's block stream to a temporary file in TempDir and unpacks it into
// `destination`; no temporary file is left, whatever happens.
void ExtractPayload(const std::u16string& archive, const std::u16string& destination);

// The file ProcessFile writes for an extraction: DestName itself when DestPath is null,
// else DestPath with a delimiter and DestName's file-name part.
std::u16string ExtractionTarget(const char* dest_path, const char* dest_name);
