// The Windows profile-file rules on a text held in memory, for the Linux build: section and
// key matched without regard to case, blanks around names and values ignored, every other
// line kept as it was.
#pragma once

#include <optional>
#include <string>

namespace platform {

std::optional<std::string> IniFindValue(const std::string& text, const std::string& section,
                                        const std::string& key);
// The text with `key` of `section` set to `value`; the section or key is added at need.
std::string IniSetValue(const std::string& text, const std::string& section, const std::string& key,
                        const std::string& value);

}  // namespace platform
