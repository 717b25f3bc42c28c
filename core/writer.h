// The archive writer: one file becomes a complete archive.
#pragma once

#include <cstdint>
#include <string>

// Measures the source, reserves the front, packs the block stream through a temporary
// file beside the archive, then writes the signature block and the final metadata text.
void CreateArchive(const std::u16string& source, const std::u16string& archive,
                   const std::u16string& name_override);
// Creates the archive with `prefix` bytes of room and the source's block stream behind it.
void WritePayload(const std::u16string& source, const std::u16string& archive,
                  std::int32_t prefix);
std::int64_t FileSizeOf(const std::u16string& path);
