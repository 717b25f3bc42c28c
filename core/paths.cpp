#include "paths.h"

#include "platform.h"

namespace {

std::size_t LastSeparator(const std::u16string& path) {
  for (std::size_t i = path.size(); i > 0; --i)
    if (platform::IsPathSeparator(path[i - 1])) return i - 1;
  return std::u16string::npos;
}

}  // namespace

std::u16string ExtractFilePath(const std::u16string& path) {
  const std::size_t at = LastSeparator(path);
  return at == std::u16string::npos ? std::u16string() : path.substr(0, at + 1);
}

std::u16string ExtractFileName(const std::u16string& path) {
  const std::size_t at = LastSeparator(path);
  return at == std::u16string::npos ? path : path.substr(at + 1);
}

std::u16string IncludeTrailingPathDelimiter(const std::u16string& path) {
  if (!path.empty() && platform::IsPathDelimiter(path.back())) return path;
  return path + platform::kPathDelimiter;
}
