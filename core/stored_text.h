// The code page an archive's metadata text is kept in. Windows: the system ANSI code page.
// Linux: UTF-8, unless the settings name a Windows code page (see LoadStoredText); the
// text is then kept as a Windows system of that ANSI code page keeps it, so archives
// cross between the two.
#pragma once

#include <optional>
#include <string>

#include "platform.h"

class TStoredText {
 public:
  TStoredText() = default;  // the ANSI code page
#ifndef _WIN32
  explicit TStoredText(const platform::CodePage& page) : page_(page) {}
#endif

  std::u16string ToUtf16(const std::string& stored) const;
  std::string FromUtf16(const std::u16string& text) const;
  // The text as it reads back once stored, one UTF-16 unit for each of its own: what a
  // reader's quoting rules will see.
  std::u16string AsStored(const std::u16string& text) const;

 private:
#ifndef _WIN32
  std::optional<platform::CodePage> page_;
#endif
};
