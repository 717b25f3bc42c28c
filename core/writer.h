// The archive writer: one file becomes a complete archive.
#pragma once

#include <cstdint>
#include <string>

#include "pack_job.h"
#include "unique_file.h"

// Measures the source, packs its block stream through a temporary file, and writes the
// signature block, the metadata text and the stream into a new file beside `archive`,
// which it answers, closed and complete; `archive` itself is not touched.
TNewFile WriteNewArchive(const std::u16string& source, const std::u16string& archive,
                         const std::u16string& name_override, const TPackJob& job);
// WriteNewArchive, then the new file replaces `archive`. Until then whatever stood at
// `archive` stays; on any failure it stays as it was and nothing new is left.
void CreateArchive(const std::u16string& source, const std::u16string& archive,
                   const std::u16string& name_override, const TPackJob& job);
// Fills the open, empty `out` with `prefix` bytes of room and the source's block stream
// behind it; the stream goes through a new temporary file beside `out`.
void WritePayload(const std::u16string& source, platform::File& out, std::int32_t prefix,
                  const TPackJob& job);
std::int64_t FileSizeOf(const std::u16string& path);
