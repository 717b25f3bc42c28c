#include "temp_folder.h"

#include "failure.h"
#include "module_start.h"
#include "paths.h"
#include "platform.h"

std::u16string UsableTempDir() {
  const std::u16string wanted = TempDir;
  // A cleaner may have removed it, or someone else taken its name, since the last use;
  // TempDir stays the one wanted, so it is used again once it is ours again.
  const std::u16string checked = platform::RecheckTempDirectory(wanted);
  if (checked.empty())
    throw TFailure(TFailureKind::Create, "No private temporary directory is available.");
  return IncludeTrailingPathDelimiter(checked);
}

std::u16string TempPath(const std::u16string& name) { return UsableTempDir() + name; }
