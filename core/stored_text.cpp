#include "stored_text.h"

#include "blocks.h"
#include "failure.h"
#include "state.h"

namespace {

#ifndef _WIN32
constexpr char16_t kSection[] = u"packer_options";
constexpr char16_t kKey[] = u"codepage";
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
#endif

}  // namespace

TStoredText TStoredText::FromSetting() {
  TStoredText stored;
#ifndef _WIN32
  platform::LockGuard hold(SettingsLock());
  const auto value = platform::IniRead(IniDir + kConfigFileName, kSection, kKey);
  if (!value || value->empty()) return stored;
  const auto number = CodePageNumber(*value);
  if (number == kUtf8) return stored;
  if (number) stored.page_ = platform::CodePage::Find(*number);
  if (!stored.page_)
    throw TFailure(TFailureKind::Unsupported,
                   "The code page \"" + platform::Utf16ToAnsi(*value) + "\" that " +
                       platform::Utf16ToAnsi(kConfigFileName) + " sets is not supported.");
#endif
  return stored;
}

std::u16string TStoredText::ToUtf16(const std::string& stored) const {
#ifndef _WIN32
  if (page_) return page_->ToUtf16(stored);
#endif
  return platform::AnsiToUtf16(stored);
}

std::string TStoredText::FromUtf16(const std::u16string& text) const {
#ifndef _WIN32
  if (page_) return page_->FromUtf16(text);
#endif
  return platform::Utf16ToAnsi(text);
}

std::u16string TStoredText::AsStored(const std::u16string& text) const {
#ifndef _WIN32
  if (page_) return page_->ToUtf16(page_->FromUtf16(text));
#endif
  return text;
}
