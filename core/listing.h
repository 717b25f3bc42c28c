// Recognising an archive by its signature, and listing its one entry.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "archive_info.h"
#include "platform.h"
#include "progress.h"

// One archive opened for reading: its path, the values its front holds and where its
// listing stands, and the progress callback for its extraction. Every open archive has
// its own, so reading one never disturbs another.
struct TReadingRecord {
  TArchiveInfo info;
  std::atomic<TProcessDataProc> progress{nullptr};
  // One call at a time on this archive; calls on other archives don't wait for it.
  std::mutex lock;
};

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

// True when the file exists, can be opened for reading while nobody writes it, and starts
// with "ZORVENT".
bool CanYouHandleThisFile(const std::string& file_name);
// A record for the archive, its listing at the start and the default progress callback;
// null when the file is not recognised.
std::unique_ptr<TReadingRecord> OpenArchive(const std::string& archive_name);
THeaderResult ReadHeader(TReadingRecord& archive, TEntryReport& report);

// The entry name as it is safe to list: the file-name part of the stored name, or the
// archive's own name without its extension when that part is empty, "." or "..".
std::string ListedEntryName(const std::string& stored_name, const std::string& archive_path);
