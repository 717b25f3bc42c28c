#include "state.h"

#include <mutex>
#include <random>

#include "failure.h"
#include "settings.h"

// Constant-initialised, so the module's start code, which runs among the dynamic
// initialisers, always finds them ready.
constinit std::u16string PluginDir;
constinit std::u16string TempDir;

namespace {

int g_initialized = 0;
std::atomic<TProcessDataProc> g_default_progress{nullptr};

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

void SetDefaultProgress(TProcessDataProc callback) { g_default_progress.store(callback); }

TProgressSink DefaultProgress() { return TProgressSink{g_default_progress.load()}; }

std::int32_t ReportProgress(const TProgressSink& sink, const std::string& text,
                            std::int32_t count) {
  if (sink.callback == nullptr) return 1;
  std::string copy = text;  // the host gets a writable, zero-terminated text
  return sink.callback(copy.data(), count);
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

namespace {

// i stands one past the character tested, so the unsigned counter stops at 0 without wrapping and
// an empty path gives npos.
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

namespace {

// Any thread may draw, so the generator is shared under a lock of its own. The module's
// start seeds it from among the dynamic initialisers, so it is made on first use.
constinit std::mutex g_random_mutex;

std::mt19937_64& RandomGenerator() {
  // Built on first use, so it is ready even when InitializeModule runs before this file's own
  // dynamic initialisers.
  static std::mt19937_64 generator;
  return generator;
}

}  // namespace

void SeedRandomNumbers() {
  std::lock_guard<std::mutex> hold(g_random_mutex);
  RandomGenerator().seed(platform::RandomSeed());
}

std::uint32_t NextRandomNumber() {
  std::lock_guard<std::mutex> hold(g_random_mutex);
  std::uniform_int_distribution<std::uint32_t> below_int_max(0, 2147483646u);
  return below_int_max(RandomGenerator());
}
