#include "stored_text.h"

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
