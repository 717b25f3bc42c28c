/*
 * Turns a path that can't serve as an archive into a HostError whose message names the path. An
 * archive to be read must exist as a regular file. One to be written may be missing or already
 * there, but must not be a directory or the plugin in use.
 */
#include "archive_checks.h"

#include "host_error.h"
#include "plugin_loader.h"
#include "system.h"
#include "text.h"

namespace wcxhost {

void RequireArchiveFile(const std::filesystem::path& archive) {
  std::error_code error;
  // With an error code this doesn't throw; a missing file comes back as a status.
  const std::filesystem::file_status status = std::filesystem::status(archive, error);
  if (std::filesystem::is_directory(status)) {
    throw HostError(kExitFailed, text::Utf8FromPath(archive) + " is a directory, not an archive");
  }
  if (!std::filesystem::exists(status)) {
    throw HostError(kExitFailed, "no such archive: " + text::Utf8FromPath(archive));
  }
  if (!std::filesystem::is_regular_file(status)) {
    throw HostError(kExitFailed, text::Utf8FromPath(archive) +
                                     " is not a regular file, so it is not an archive");
  }
}

void RequireNewArchivePath(const Plugin& plugin, const std::filesystem::path& archive) {
  std::error_code error;
  if (std::filesystem::is_directory(archive, error)) {
    throw HostError(kExitFailed, text::Utf8FromPath(archive) + " is a directory, not an archive");
  }
  const auto archive_identity = system::IdentityOf(archive);
  // A missing archive has no identity, and the first test ends the check there.
  if (archive_identity && archive_identity == system::IdentityOf(plugin.path())) {
    throw HostError(kExitUsage, "can't write an archive to " + text::Utf8FromPath(archive) +
                                    ": it is the plugin being used");
  }
}

}  // namespace wcxhost
