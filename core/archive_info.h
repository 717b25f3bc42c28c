// The values of one archive: those its front holds, and for reading, its path and where
// its listing stands. Every archive being read or written has its own.
#pragma once

#include <cstdint>
#include <string>

struct TArchiveInfo {
  // The metadata items, in the host's bytes.
  std::string comment;           // CMT
  std::string url;               // URL
  std::string original_path;     // ORIG: the path the entry was packed from
  std::string entry_name;        // NAME
  std::uint32_t crc32 = 0;       // CRC: of the unpacked bytes
  std::int32_t packed_size = 0;  // CSIZE: the block stream's length
  std::int32_t size = 0;         // SIZE: the unpacked length
  std::int32_t date = 0;         // DATE: a DOS date and time, -1 for none
  // The metadata text as stored, and the length the signature block gives it.
  std::string metadata_text;
  std::int32_t metadata_length = 0;

  // For reading: the archive's path, and whether its one entry has been listed.
  std::string archive_path;
  bool entry_listed = false;
  // True once ReadHeader has read the front of the archive `archive_path` names;
  // extraction relies on it instead of on values left by another archive.
  bool header_read = false;
};
