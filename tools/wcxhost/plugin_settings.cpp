/*
 * Looks up one key by scanning the settings file line by line, remembering whether the last header
 * named the wanted section. A file that can't be opened yields no lines and so no value.
 */
#include "plugin_settings.h"

#include <fstream>

#include "text.h"

namespace wcxhost {
namespace {

std::string Trimmed(const std::string& text) {
  const std::size_t first = text.find_first_not_of(" \t\r");
  if (first == std::string::npos) return {};
  return text.substr(first, text.find_last_not_of(" \t\r") - first + 1);
}

}  // namespace

std::filesystem::path PluginSettingsPath(const std::filesystem::path& ini_path) {
  return ini_path.parent_path() / "aplib-config.ini";
}

std::optional<std::string> ReadSetting(const std::filesystem::path& file,
                                       const std::string& section, const std::string& key) {
  std::ifstream in(file, std::ios::binary);
  bool in_section = false;
  for (std::string line; std::getline(in, line);) {
    line = Trimmed(line);
    if (!line.empty() && line.front() == '[') {
      const std::size_t end = line.find(']');
      // A header without its closing bracket matches nothing, and so ends the section before it.
      in_section = end != std::string::npos &&
                   text::LowerCase(Trimmed(line.substr(1, end - 1))) == text::LowerCase(section);
      continue;
    }
    const std::size_t equals = line.find('=');
    if (in_section && equals != std::string::npos &&
        text::LowerCase(Trimmed(line.substr(0, equals))) == text::LowerCase(key)) {
      // The first match wins, and the split is at the first equals sign: "a = b=c" gives "b=c".
      return Trimmed(line.substr(equals + 1));
    }
  }
  return std::nullopt;
}

}  // namespace wcxhost
