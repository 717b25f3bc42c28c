// delete: entries removed from an archive through DeleteFiles, names as the archive lists
// them; a name ending in a separator is a folder with its contents.
#include <cstdio>
#include <string>

#include "archive_checks.h"
#include "commands.h"
#include "diagnosis.h"
#include "host_error.h"
#include "host_setup.h"
#include "interrupt.h"
#include "plugin_calls.h"
#include "progress.h"
#include "result_codes.h"
#include "text.h"

namespace wcxhost {
namespace {

// A folder with everything in it is named as file managers name it: "dir/*.*".
std::vector<std::string> DeleteListOf(const std::vector<std::string>& names) {
  std::vector<std::string> list;
  for (const std::string& name : names) {
    const bool folder = !name.empty() && (name.back() == '/' || name.back() == '\\');
    list.push_back(folder ? name + "*.*" : name);
  }
  return list;
}

}  // namespace

int RunDelete(const Plugin& plugin, const std::filesystem::path& archive,
              const std::vector<std::string>& names) {
  const std::filesystem::path archive_path = text::FullPath(archive);
  RequireArchiveFile(archive_path);
  interrupt::StopIfRequested();
  int result = E_SUCCESS;
  {
    progress::Operation operation(std::nullopt, text::Utf8FromPath(archive_path.filename()));
    result = DeleteFilesOf(plugin, archive_path, DeleteListOf(names));
    if (result == E_SUCCESS && !interrupt::Requested()) operation.Finish();
  }
  // The plugin changes the archive in place: nothing of wcxhost's own is left to remove.
  interrupt::StopIfRequested();
  if (result != E_SUCCESS) {
    std::error_code ignored;
    throw HostError(
        kExitFailed,
        "DeleteFiles in " + text::Utf8FromPath(archive_path) + " answered " +
            DescribeResult(result) +
            ExplainFailure(plugin, result,
                           Circumstances({archive_path}, {archive_path.parent_path()},
                                         std::filesystem::file_size(archive_path, ignored))));
  }
  std::printf("delete %s: %zu name(s): %s\n", text::Utf8FromPath(archive_path).c_str(),
              names.size(), DescribeResult(result).c_str());
  return kExitOk;
}

}  // namespace wcxhost
