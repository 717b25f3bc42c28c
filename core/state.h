// The module-wide state every entry point shares: the archive being read or written, the
// in-memory packing job, the block size and the module's directories; the progress
// forwarder and the path helpers.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "failure.h"
#include "platform.h"

// The host's progress callback: a file name and a byte count.
using TProcessDataProc = int (*)(char* FileName, int Size);

struct TArchiveInfo {
  std::string cmt;
  std::string url;
  std::string origname;
  std::int32_t nextpos = 0;
  std::int32_t pos = 0;
  TProcessDataProc pdp = nullptr;
  std::int32_t fh = 0;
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

enum class TMemPackState : std::uint8_t { reading = 0, writting = 1, done = 2 };

struct TMemPack {
  std::u16string FN;
  std::u16string fntmp;
  std::u16string fnpack;
  platform::File han;
  std::uint32_t han2 = 0;
  // No job until the host starts one: PackToMem then answers that it is done.
  TMemPackState state = TMemPackState::done;
  // The failure that ended the job, raised again by every later call of that job.
  std::optional<TFailure> failure;
};

extern TArchiveInfo ArchiveInfo;
extern TMemPack MemPack;
extern std::int32_t BlockSize;
extern std::u16string PluginDir;
extern std::u16string IniDir;
extern std::u16string TempDir;

inline constexpr std::int32_t kDefaultBlockSize = 65536;

// The module's once-only start: TempDir, then PluginDir. A second call does nothing.
void InitializeModule();
// Releases the module's strings at unload; closes and deletes nothing else.
void FinalizeModule();

// Passes a text and a count to the host's progress callback; 1 when there is none.
std::int32_t ReportProgress(const std::string& text, std::int32_t count);

std::u16string GetPluginDir();
std::u16string GetTempDir();

// Everything up to and including the last path separator; empty when there is none.
std::u16string ExtractFilePath(const std::u16string& path);
// Everything after the last path separator; the whole path when there is none.
std::u16string ExtractFileName(const std::u16string& path);
// Appends the delimiter unless the path already ends in one; "" becomes the delimiter.
std::u16string IncludeTrailingPathDelimiter(const std::u16string& path);

// The pseudo-random numbers that name in-memory jobs' input files: 0 to 2,147,483,646.
// The generator is seeded once, when the module starts.
void SeedRandomNumbers();
std::uint32_t NextRandomNumber();

// A path in TempDir; fails when no private temporary directory could be had.
std::u16string TempPath(const std::u16string& name);
