// The archive writer: one file becomes a complete archive.
#pragma once

#include <cstdint>
#include <string>

#include "pack_job.h"
#include "unique_file.h"

// Packs the source in one pass (its CRC-32 and SIZE come from the very bytes packed) and
// writes the signature block, the metadata text and the block stream straight into a new
// file beside `archive`, which it answers, closed and complete; `archive` itself is not
// touched. A source whose size or last-write time changed while it was packed fails as a
// read.
TNewFile WriteNewArchive(const std::u16string& source, const std::u16string& archive,
                         const std::u16string& name_override, const TPackJob& job);
// WriteNewArchive, then the new file replaces `archive`. Until then whatever stood at
// `archive` stays; on any failure it stays as it was and nothing new is left.
void CreateArchive(const std::u16string& source, const std::u16string& archive,
                   const std::u16string& name_override, const TPackJob& job);
