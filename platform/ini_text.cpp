/*
 * Finds or sets one key in INI text by cutting it into lines and walking them once, with a flag
 * telling whether the current line lies in the wanted section. Each section header sets that flag
 * anew. A lookup returns at the first match, while a change edits the list of lines and joins it
 * again. No state is kept between calls, and reading or storing the file is left to the caller.
 */
#include "ini_text.h"

#include <cctype>
#include <vector>

namespace platform {
namespace {

// Carriage returns go too, because SplitLines cuts at the line feed alone and leaves them at the
// end of CRLF lines.
std::string Trim(const std::string& s) {
  std::size_t b = 0, e = s.size();
  while (b < e && (s[b] == ' ' || s[b] == '\t' || s[b] == '\r')) ++b;
  while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t' || s[e - 1] == '\r')) --e;
  return s.substr(b, e - b);
}

bool SameName(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) !=
        std::tolower(static_cast<unsigned char>(b[i])))
      return false;
  return true;
}

// A final line feed yields no extra empty line: "a\nb\n" gives two lines, and empty text gives
// none.
std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

// The section name of a "[name]" line, if it is one.
std::optional<std::string> SectionOf(const std::string& line) {
  const std::string t = Trim(line);
  if (t.size() < 2 || t.front() != '[') return std::nullopt;
  // Text after the bracket is ignored, so "[a] x" opens section "a". Without a closing bracket the
  // line is no header and the current section goes on.
  const std::size_t close = t.find(']');
  if (close == std::string::npos) return std::nullopt;
  return Trim(t.substr(1, close - 1));
}

// The key of a "key=value" line, if it is one.
std::optional<std::string> KeyOf(const std::string& line) {
  // The first "=" parts key from value: "a=b=c" has the key "a" and the value "b=c".
  const std::size_t eq = line.find('=');
  if (eq == std::string::npos) return std::nullopt;
  return Trim(line.substr(0, eq));
}

std::string Unquote(const std::string& value) {
  // The size check keeps a value that is a single quote mark from counting as its own pair.
  if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
      value.back() == value.front())
    return value.substr(1, value.size() - 2);
  return value;
}

}  // namespace

std::optional<std::string> IniFindValue(const std::string& text, const std::string& section,
                                        const std::string& key) {
  bool inside = false;
  for (const std::string& line : SplitLines(text)) {
    if (auto name = SectionOf(line)) {
      // Set anew at each header, so a later section of the same name is searched as well.
      inside = SameName(*name, section);
      continue;
    }
    if (!inside) continue;
    auto k = KeyOf(line);
    if (k && SameName(*k, key)) return Unquote(Trim(line.substr(line.find('=') + 1)));
  }
  return std::nullopt;
}

std::string IniSetValue(const std::string& text, const std::string& section, const std::string& key,
                        const std::string& value) {
  std::vector<std::string> lines = SplitLines(text);
  const std::string item = key + "=" + value;
  bool inside = false;
  bool replaced = false;
  std::size_t insert_at = std::string::npos;  // after the last non-blank line of the section
  for (std::size_t i = 0; i < lines.size() && !replaced; ++i) {
    if (auto name = SectionOf(lines[i])) {
      // Only the first section of that name is changed. A key added there comes before any later
      // duplicate, so IniFindValue meets it first.
      if (inside) break;
      inside = SameName(*name, section);
      if (inside) insert_at = i + 1;
    } else if (inside) {
      auto k = KeyOf(lines[i]);
      if (k && SameName(*k, key)) {
        lines[i] = item;
        replaced = true;
      } else if (!Trim(lines[i]).empty()) {
        // Blank lines don't move the mark: for "[a]", "x=1", "", "[b]" it goes from 1 to 2, and a
        // new key lands right below "x=1".
        insert_at = i + 1;
      }
    }
  }
  if (!replaced && insert_at != std::string::npos) {
    lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(insert_at), item);
  } else if (!replaced) {
    lines.push_back("[" + section + "]");
    lines.push_back(item);
  }
  std::string out;
  // Each line gets a line feed, including a last one that had none.
  for (const std::string& line : lines) out += line + "\n";
  return out;
}

}  // namespace platform
