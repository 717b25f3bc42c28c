#include "module_start.h"

#include "paths.h"
#include "platform.h"
#include "random_numbers.h"
#include "settings.h"

// Constant-initialised, so the module's start code, which runs among the dynamic
// initialisers, always finds them ready.
constinit std::u16string PluginDir;
constinit std::u16string TempDir;

namespace {

int g_initialized = 0;

}  // namespace

void InitializeModule() {
  if (g_initialized++ > 0) return;
  TempDir = GetTempDir();
  PluginDir = GetPluginDir();
  SeedRandomNumbers();
}

void FinalizeModule() {
  PluginDir.clear();
  ResetSettings();
  TempDir.clear();
}

namespace {

// Cuts a fetched directory at its first zero character, as a fixed-size system buffer holds it.
std::u16string UpToFirstZero(const std::u16string& text) {
  return text.substr(0, text.find(u'\0'));
}

}  // namespace

std::u16string GetPluginDir() { return ExtractFilePath(UpToFirstZero(platform::ModulePath())); }

std::u16string GetTempDir() {
  const std::u16string dir = UpToFirstZero(platform::TempDirectory());
  if (dir.empty()) return dir;  // no safe place: temporary files are refused, see TempPath
  return IncludeTrailingPathDelimiter(dir);
}
