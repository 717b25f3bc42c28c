#include "settings.h"

#include <algorithm>
#include <mutex>

#include "failure.h"
#include "metadata.h"
#include "platform.h"

namespace {

constexpr char16_t kSection[] = u"packer_options";
constexpr char16_t kBlockSizeKey[] = u"block_size";
constexpr char16_t kThreadsKey[] = u"threads";

// Guards both values, and keeps a reader of the file from meeting a writer of block_size.
// Made on first use, so it is ready whatever order the dynamic initialisers run in: the
// Windows run-time's std::mutex can't be constant-initialised.
std::mutex& SettingsMutex() {
  static std::mutex mutex;
  return mutex;
}

// Constant-initialised, so they are ready before any initialiser runs.
constinit std::u16string g_config_folder;
constinit std::int32_t g_block_size = kDefaultBlockSize;

std::u16string ConfigPath() { return g_config_folder + kConfigFileName; }

std::u16string Decimal(std::int32_t value) {
  const std::string digits = std::to_string(value);
  return std::u16string(digits.begin(), digits.end());
}

// The readers below run with the mutex held.

std::int32_t ReadBlockSize() {
  const std::u16string path = ConfigPath();
  if (const auto text = platform::IniRead(path, kSection, kBlockSizeKey)) {
    // block_size reads as a number of the metadata text does.
    const auto value = TryReadNumber32(*text);
    if (value && *value >= 1) g_block_size = *value;
  }
  if (!platform::IniWrite(path, kSection, kBlockSizeKey, Decimal(g_block_size)))
    throw TFailure(TFailureKind::Create, "Unable to write to " + platform::Utf16ToAnsi(path));
  return g_block_size;
}

TThreadsSetting ReadThreadsSetting() {
  return ThreadsFromValue(platform::IniRead(ConfigPath(), kSection, kThreadsKey),
                          platform::AvailableProcessors());
}

#ifndef _WIN32
constexpr char16_t kCodePageKey[] = u"codepage";
constexpr unsigned kUtf8 = 65001;

// A code page number of one to five decimal digits.
std::optional<unsigned> CodePageNumber(const std::u16string& text) {
  if (text.empty() || text.size() > 5) return std::nullopt;
  unsigned number = 0;
  for (char16_t c : text) {
    if (c < u'0' || c > u'9') return std::nullopt;
    number = number * 10 + (c - u'0');
  }
  return number;
}

TStoredText ReadStoredText() {
  const auto value = platform::IniRead(ConfigPath(), kSection, kCodePageKey);
  if (!value || value->empty()) return TStoredText();
  const auto number = CodePageNumber(*value);
  if (number == kUtf8) return TStoredText();
  if (const auto page = number ? platform::CodePage::Find(*number) : std::nullopt)
    return TStoredText(*page);
  throw TFailure(TFailureKind::Unsupported,
                 "The code page \"" + platform::Utf16ToAnsi(*value) + "\" that " +
                     platform::Utf16ToAnsi(kConfigFileName) + " sets is not supported.");
}
#else
TStoredText ReadStoredText() { return TStoredText(); }
#endif

}  // namespace

void SetConfigFolder(const std::u16string& folder) {
  std::lock_guard<std::mutex> hold(SettingsMutex());
  g_config_folder = folder;
}

void ResetSettings() {
  std::lock_guard<std::mutex> hold(SettingsMutex());
  g_config_folder.clear();
  g_block_size = kDefaultBlockSize;
}

TThreadsSetting ThreadsFromValue(const std::optional<std::u16string>& text, int processors) {
  const auto value = text ? TryReadNumber32(*text) : std::nullopt;
  if (!value || *value == 1 || *value < 0) return TThreadsSetting{};
  const std::int32_t wanted = *value == 0 ? std::max(processors, 1) : *value;
  return TThreadsSetting{std::min(wanted, kMaxThreads)};
}

TThreadsSetting LoadThreadsSetting() {
  std::lock_guard<std::mutex> hold(SettingsMutex());
  return ReadThreadsSetting();
}

TStoredText LoadStoredText() {
  std::lock_guard<std::mutex> hold(SettingsMutex());
  return ReadStoredText();
}

TPackSettings LoadPackSettings() {
  std::lock_guard<std::mutex> hold(SettingsMutex());
  TPackSettings settings;
  settings.block_size = ReadBlockSize();
  settings.threads = ReadThreadsSetting();
  settings.stored = ReadStoredText();
  return settings;
}
