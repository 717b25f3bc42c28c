// Recognising an archive by its signature, and listing its one entry.
#pragma once

#include <cstdint>
#include <string>

inline constexpr std::intptr_t kArchiveHandle = 100;

// What ReadHeader hands the host about the entry.
struct TEntryReport {
  std::string FileName;  // at most 259 bytes, no directory part
  std::int32_t PackSize = 0;
  std::int32_t UnpSize = 0;
  std::int32_t FileCRC = 0;
  std::int32_t FileTime = 0;
  std::int32_t FileAttr = 0;
};

enum class THeaderResult { Entry, EndOfArchive };

// True when the file exists, can be opened without sharing and starts with "ZORVENT".
bool CanYouHandleThisFile(const std::string& file_name);
// Remembers the archive and resets the listing; false when the file is not recognised.
bool OpenArchive(const std::string& arc_name);
THeaderResult ReadHeader(TEntryReport& report);
void CloseArchive();

// The entry name as it is safe to list: the file-name part of the stored name, or the
// archive's own name without its extension when that part is empty, "." or "..".
std::string ListedEntryName(const std::string& stored_name, const std::string& archive_path);
