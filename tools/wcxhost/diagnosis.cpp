#include "diagnosis.h"

#include <optional>

#include "system.h"
#include "text.h"
#include "wcxhead.h"

namespace wcxhost {
namespace {

// zorvent loads its compression library from its own folder; without it every packing and
// unpacking answers E_NOT_SUPPORTED.
std::optional<std::string> MissingCompressionLibrary(const Plugin& plugin) {
  if (!IsOurPlugin(plugin)) return std::nullopt;
#ifdef _WIN32
  const char* library = "aplib64.dll";
#else
  const char* library = "aplib64.so";
#endif
  const std::filesystem::path beside = plugin.path().parent_path() / library;
  std::error_code error;
  if (std::filesystem::is_regular_file(beside, error)) return std::nullopt;
  return std::string("the compression library ") + library + " is missing beside the plugin (" +
         text::Utf8FromPath(beside) + "); the plugin loads it from its own folder";
}

bool IsFileFailure(int code) {
  return code == E_ECREATE || code == E_EWRITE || code == E_EOPEN || code == E_ECLOSE ||
         code == E_EREAD;
}

}  // namespace

std::string ExplainFailure(const Plugin& plugin, int code,
                           const std::vector<std::filesystem::path>& folders) {
  std::string reasons;
  if (code == E_SUCCESS || code == E_END_ARCHIVE) return reasons;
  if (const std::optional<std::string> missing = MissingCompressionLibrary(plugin))
    reasons += "; " + *missing;
  if (!IsFileFailure(code)) return reasons;
  const std::filesystem::path temp = system::TemporaryFolder();
  if (const std::optional<std::string> why = system::WhyNotWritable(temp)) {
    reasons += "; the temporary folder " + text::Utf8FromPath(temp) + " takes no files (" + *why +
               "), and the plugin keeps its work files there";
  }
  for (const std::filesystem::path& folder : folders) {
    if (const std::optional<std::string> why = system::WhyNotWritable(folder)) {
      reasons += "; the folder " + text::Utf8FromPath(folder) + " takes no files (" + *why + ")";
    }
  }
  return reasons;
}

}  // namespace wcxhost
