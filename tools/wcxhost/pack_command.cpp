// pack: one file into a new archive through PackFiles, as a file manager packs a selection.
#include <cstdio>
#include <string>

#include "commands.h"
#include "host_error.h"
#include "progress.h"
#include "result_codes.h"
#include "text.h"

namespace wcxhost {
namespace {

// The file's directory and name, also for a path given with a trailing separator.
std::filesystem::path WithoutTrailingSeparator(std::filesystem::path path) {
  while (!path.has_filename() && path.has_relative_path()) path = path.parent_path();
  // "/a/b/" has no file name, so one step gives "/a/b". The root has no relative part, which ends
  // the loop and returns it as it is.
  return path;
}

// A directory that already ends in a separator, such as the root "/", is not given a second one. A
// forward slash counts on Windows too.
std::string WithTrailingSeparator(std::string directory) {
  const char separator = static_cast<char>(std::filesystem::path::preferred_separator);
  if (directory.empty() || (directory.back() != separator && directory.back() != '/')) {
    directory += separator;
  }
  return directory;
}

// "name\0\0": the list of names to pack, ended by an empty name.
std::vector<char> AddListOf(const std::string& name) {
  // "data.txt" gives 10 bytes: 8 for the name, its terminating zero, and the zero that stands for
  // the empty name.
  std::vector<char> list(name.begin(), name.end());
  list.push_back('\0');
  list.push_back('\0');
  return list;
}

// The size serves the progress display alone, so a directory, a missing file or a failed query
// gives no value instead of an error, and PackFiles still decides the outcome.
std::optional<std::uint64_t> SizeOfFile(const std::filesystem::path& path) {
  std::error_code error;
  if (!std::filesystem::is_regular_file(path, error)) return std::nullopt;
  const std::uintmax_t size = std::filesystem::file_size(path, error);
  if (error) return std::nullopt;
  return static_cast<std::uint64_t>(size);
}

}  // namespace

int RunPack(const Plugin& plugin, const std::filesystem::path& archive,
            const std::filesystem::path& file) {
  const std::filesystem::path archive_path = text::FullPath(archive);
  const std::filesystem::path source = WithoutTrailingSeparator(text::FullPath(file));
  // The result is dropped: the call is here for its check of the joined path, since below the
  // directory and the name are passed to the plugin separately.
  text::InterfacePath(source, "source file");
  // These buffers are writable because the interface takes char pointers. They must live until
  // PackFiles has returned.
  std::vector<char> packed_file = text::CString(text::InterfacePath(archive_path, "archive"));
  std::vector<char> src_path =
      text::CString(WithTrailingSeparator(text::InterfacePath(source.parent_path(), "source directory")));
  std::vector<char> add_list = AddListOf(text::AnsiFromPath(source.filename()));

  int result = E_SUCCESS;
  {
    // The scope closes the operation before the outcome is reported, so a progress bar's line is
    // ended before the result or the error is printed.
    progress::Operation operation(SizeOfFile(source));
    result = plugin.api().PackFiles(packed_file.data(), nullptr, src_path.data(), add_list.data(), 0);
  }
  const std::string description = DescribeResult(result);
  if (result != E_SUCCESS) {
    throw HostError(kExitFailed, "PackFiles of " + text::Utf8FromPath(source) + " into " +
                                     text::Utf8FromPath(archive_path) + " answered " + description);
  }
  std::printf("pack %s: %s\n", text::Utf8FromPath(archive_path).c_str(), description.c_str());
  return kExitOk;
}

}  // namespace wcxhost
