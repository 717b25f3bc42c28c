// The archive's front: the signature block and the metadata text of comma-separated
// key=value items, moved between an archive's TArchiveInfo and its stored form.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "archive_layout.h"
#include "stored_text.h"

struct TArchiveInfo;

// The fixed texts every archive written here carries: the comment in code page 1251, the
// web address in ASCII.
const std::string& FixedComment();
const std::string& FixedUrl();

// Numbers are "$" and 12 upper-case hexadecimal digits of the value's 32 bits.
std::u16string FormatNumber(std::uint32_t value);
// Numbers as texts hold them: leading spaces, then decimal digits with an optional sign, or
// "$", "x" or "0x" and hexadecimal digits taken as the value's bits. Anything else reads
// as 0 (nullopt for Try).
std::optional<std::int32_t> TryReadNumber32(const std::u16string& text);
std::int32_t ReadNumber32(const std::u16string& text);
std::int64_t ReadNumber64(const std::u16string& text);

// The comma text: items quoted when they hold a quote, a comma or a code 1..32.
std::u16string JoinItems(const std::vector<std::u16string>& items);
std::vector<std::u16string> SplitItems(const std::u16string& text);
// The value of the first item whose key matches without regard to case; empty if none.
std::u16string ValueOf(const std::vector<std::u16string>& items, const std::u16string& key);

// Builds info.metadata_text from the other fields; a non-empty override names the entry.
void BuildMetadata(TArchiveInfo& info, const std::u16string& name_override,
                   const TStoredText& stored = {});
// Sets the fields of `info` from info.metadata_text.
void ParseMetadata(TArchiveInfo& info, const TStoredText& stored = {});

// Reads the signature block and the metadata text of an archive into metadata_length and
// metadata_text (then ParseMetadata, in the code page the configuration sets). The file is
// opened sharing reads only and closed again.
void ReadArchiveFront(const std::u16string& path, TArchiveInfo& info);
