#include "diagnosis.h"

#include <algorithm>
#include <optional>

#include "plugin_settings.h"
#include "system.h"
#include "text.h"
#include "wcxhead.h"

namespace wcxhost {
namespace {

namespace fs = std::filesystem;

// APL archives keep sizes as 32-bit signed numbers.
constexpr std::uint64_t kAplSizeLimit = 2'147'483'648;

// zorvent loads its compression library from its own folder; without it every packing and
// unpacking answers E_NOT_SUPPORTED.
std::optional<std::string> MissingCompressionLibrary(const Plugin& plugin) {
  if (!IsOurPlugin(plugin)) return std::nullopt;
#ifdef _WIN32
  const char* library = "aplib64.dll";
#else
  const char* library = "aplib64.so";
#endif
  const fs::path beside = plugin.path().parent_path() / library;
  std::error_code error;
  if (fs::is_regular_file(beside, error)) return std::nullopt;
  return std::string("the compression library ") + library + " is missing beside the plugin (" +
         text::Utf8FromPath(beside) + "); the plugin loads it from its own folder";
}

std::string TooLarge(const std::string& what, std::uint64_t bytes) {
  return what + " is " + text::GroupedNumber(bytes) +
         " bytes, and APL archives hold files below 2 GiB (" + text::GroupedNumber(kAplSizeLimit) +
         " bytes)";
}

// Our plugin answers E_NOT_SUPPORTED for a file or an archive of 2 GiB or more.
std::string SizesBeyondTheFormat(const Circumstances& circumstances) {
  std::string reasons;
  for (const fs::path& source : circumstances.sources) {
    std::error_code error;
    const std::uintmax_t size = fs::file_size(source, error);
    if (!error && size >= kAplSizeLimit)
      reasons += "; " + TooLarge(text::Utf8FromPath(source), size);
  }
  if (circumstances.input_bytes && *circumstances.input_bytes >= kAplSizeLimit)
    reasons += "; " + TooLarge("standard input", *circumstances.input_bytes);
  return reasons;
}

// On Linux our plugin keeps archive texts in the Windows code page its settings name; one it
// can't convert makes packing and listing answer E_NOT_SUPPORTED. The Windows build ignores it.
std::optional<std::string> UnusableCodePage([[maybe_unused]] const Plugin& plugin) {
#ifdef _WIN32
  return std::nullopt;
#else
  const fs::path settings = PluginSettingsPath(plugin.ini_path());
  const std::optional<std::string> value = ReadSetting(settings, "packer_options", "codepage");
  if (!value || value->empty() || system::IsSingleByteCodePage(*value)) return std::nullopt;
  return "aplib-config.ini (" + text::Utf8FromPath(settings) + ") sets codepage=" + *value +
         ", which is not a single-byte code page this build knows";
#endif
}

bool IsFileFailure(int code) {
  return code == E_ECREATE || code == E_EWRITE || code == E_EOPEN || code == E_ECLOSE ||
         code == E_EREAD;
}

bool IsWriteFailure(int code) { return code == E_ECREATE || code == E_EWRITE || code == E_ECLOSE; }

bool IsReadFailure(int code) { return code == E_EOPEN || code == E_EREAD; }

// Our plugin keeps work files in the temporary folder only while it packs standard input;
// another plugin may keep them there for anything.
bool MayUseTemporaryFolder(const Plugin& plugin, const Circumstances& circumstances) {
  return !IsOurPlugin(plugin) || circumstances.input_bytes.has_value();
}

std::string UnwritableFolders(const Plugin& plugin, const Circumstances& circumstances) {
  std::string reasons;
  if (MayUseTemporaryFolder(plugin, circumstances)) {
    const fs::path temp = system::TemporaryFolder();
    if (const std::optional<std::string> why = system::WhyNotWritable(temp)) {
      reasons += "; the temporary folder " + text::Utf8FromPath(temp) + " takes no files (" + *why +
                 "), and the plugin keeps its work files there";
    }
  }
  for (const fs::path& folder : circumstances.folders) {
    if (const std::optional<std::string> why = system::WhyNotWritable(folder)) {
      reasons += "; the folder " + text::Utf8FromPath(folder) + " takes no files (" + *why + ")";
    }
  }
  return reasons;
}

// A device with less room than the data needs; the temporary folder's too, where the plugin
// may stage the data.
std::string FullDevices(const Plugin& plugin, const Circumstances& circumstances) {
  std::vector<fs::path> folders = circumstances.folders;
  if (MayUseTemporaryFolder(plugin, circumstances)) folders.push_back(system::TemporaryFolder());
  std::string reasons;
  std::vector<std::uint64_t> devices_named;
  for (const fs::path& folder : folders) {
    const std::optional<std::uint64_t> free = system::FreeSpace(folder);
    if (!free || *free > circumstances.bytes_to_write) continue;
    const std::optional<system::FileIdentity> identity = system::IdentityOf(folder);
    const std::uint64_t device = identity ? identity->device : 0;
    if (std::find(devices_named.begin(), devices_named.end(), device) != devices_named.end())
      continue;
    devices_named.push_back(device);
    reasons += "; no space left on the device of " + text::Utf8FromPath(folder) + " (" +
               text::GroupedNumber(*free) + " bytes free, about " +
               text::GroupedNumber(circumstances.bytes_to_write) + " needed)";
  }
  return reasons;
}

std::string UnreadableSources(const Circumstances& circumstances) {
  std::string reasons;
  for (const fs::path& source : circumstances.sources) {
    if (const std::optional<std::string> why = system::WhyNotReadable(source))
      reasons += "; can't read " + text::Utf8FromPath(source) + ": " + *why;
  }
  return reasons;
}

}  // namespace

std::string ExplainFailure(const Plugin& plugin, int code, const Circumstances& circumstances) {
  std::string reasons;
  if (code == E_SUCCESS || code == E_END_ARCHIVE) return reasons;
  if (const std::optional<std::string> missing = MissingCompressionLibrary(plugin))
    reasons += "; " + *missing;
  if (code == E_NOT_SUPPORTED && IsOurPlugin(plugin)) {
    reasons += SizesBeyondTheFormat(circumstances);
    if (const std::optional<std::string> code_page = UnusableCodePage(plugin))
      reasons += "; " + *code_page;
  }
  if (IsReadFailure(code)) reasons += UnreadableSources(circumstances);
  if (IsWriteFailure(code)) reasons += FullDevices(plugin, circumstances);
  if (IsFileFailure(code)) reasons += UnwritableFolders(plugin, circumstances);
  return reasons;
}

}  // namespace wcxhost
