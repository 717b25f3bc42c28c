// Splitting and joining paths at the system's separators.
#pragma once

#include <string>

// Everything up to and including the last path separator; empty when there is none.
std::u16string ExtractFilePath(const std::u16string& path);
// Everything after the last path separator; the whole path when there is none.
std::u16string ExtractFileName(const std::u16string& path);
// Appends the delimiter unless the path already ends in one; "" becomes the delimiter.
std::u16string IncludeTrailingPathDelimiter(const std::u16string& path);
