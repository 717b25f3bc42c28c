// The values of one archive: those its front holds, and for reading, its path and where
// its listing stands. Every archive being read or written has its own.
#pragma once

#include <cstdint>
#include <string>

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
