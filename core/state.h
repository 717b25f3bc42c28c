// What the module keeps between calls: the block size, the module's directories and the
// host's default progress callback, each with the lock that guards it; the progress
// forwarder and the path helpers. An archive being read or written and an in-memory job
// have records of their own (listing.h, mempack.h, writer.cpp), not module state.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "failure.h"
#include "platform.h"

// The host's progress callback: a file name and a byte count.
using TProcessDataProc = int (*)(char* FileName, int Size);

// The values of one archive: those its front holds, and for reading, its path and where
// its listing stands.
struct TArchiveInfo {
  std::string cmt;
  std::string url;
  std::string origname;
  std::int32_t nextpos = 0;
  std::int32_t pos = 0;
  std::string curfn;
  std::string inarcfn;
  std::uint32_t crc32 = 0;
  std::int32_t csize = 0;
  std::int32_t size = 0;
  std::int32_t date = 0;
  std::string recdata;
  std::int32_t headerlen = 0;
  // True once ReadHeader has read the front of the archive `curfn` names; extraction
  // relies on it instead of on values left by another archive.
  bool headerread = false;
};

// Set once at load.
extern std::u16string PluginDir;
// The temporary directory wanted: set at load, checked again at each use (UsableTempDir).
// Written only while no call runs, at load and unload, so it needs no lock.
extern std::u16string TempDir;

// The module's once-only start: the locks, TempDir, then PluginDir. A second call does
// nothing.
void InitializeModule();
// Releases the module's strings at unload; closes and deletes nothing else.
void FinalizeModule();

// The host's progress callback as one operation holds it: taken when the operation starts,
// so a callback set meanwhile for another operation never reaches it.
struct TProgressSink {
  TProcessDataProc callback = nullptr;
};

// The callback for packing, in-memory packing and newly opened archives, each taking it
// when it starts: the one the host set last.
void SetDefaultProgress(TProcessDataProc callback);
TProgressSink DefaultProgress();

// Passes a text and a count to the sink's callback; 1 when there is none.
std::int32_t ReportProgress(const TProgressSink& sink, const std::string& text, std::int32_t count);

std::u16string GetPluginDir();
std::u16string GetTempDir();

// Everything up to and including the last path separator; empty when there is none.
std::u16string ExtractFilePath(const std::u16string& path);
// Everything after the last path separator; the whole path when there is none.
std::u16string ExtractFileName(const std::u16string& path);
// Appends the delimiter unless the path already ends in one; "" becomes the delimiter.
std::u16string IncludeTrailingPathDelimiter(const std::u16string& path);

// The pseudo-random numbers that make temporary names unique: 0 to 2,147,483,646. The
// generator is seeded once, when the module starts; any thread may draw.
void SeedRandomNumbers();
std::uint32_t NextRandomNumber();

// TempDir, checked (and made again) now, with its trailing delimiter; while its name is
// taken by someone else, a fresh private directory instead. Fails when none can be had.
std::u16string UsableTempDir();
// A path in the usable TempDir.
std::u16string TempPath(const std::u16string& name);
