/*
 * Turns an entry name from an archive into a relative path, or gives the reason why it is refused.
 * CheckEntryPath first looks at how the whole name starts, then splits it and tests the components
 * one by one while it builds the path.
 */
#include "extract_paths.h"

#include <vector>

namespace wcxhost {
namespace {

using Char = std::filesystem::path::value_type;
using String = std::filesystem::path::string_type;

bool IsSeparator(Char c) { return c == Char('/') || c == Char('\\'); }

bool IsAsciiLetter(Char c) {
  return (c >= Char('a') && c <= Char('z')) || (c >= Char('A') && c <= Char('Z'));
}

// Keeps empty components: "a//b/" gives "a", "", "b" and "". The caller drops them.
std::vector<String> SplitComponents(const String& entry) {
  std::vector<String> components(1);
  for (Char c : entry) {
    if (IsSeparator(c)) {
      components.emplace_back();
    } else {
      components.back().push_back(c);
    }
  }
  return components;
}

#ifdef _WIN32
// Windows drops trailing dots and spaces from a name, so "..." or ". ." would name a parent.
bool OnlyDotsAndSpaces(const String& component) {
  return component.find_first_not_of(String{Char('.'), Char(' ')}) == String::npos;
}
#endif

std::string RefusalOfComponent(const String& component) {
  if (component == String{Char('.'), Char('.')}) return "it contains a '..' component";
#ifdef _WIN32
  // This must be refused before the component is appended: on Windows, path's /= replaces the left
  // side when the right side names another drive.
  if (component.find(Char(':')) != String::npos) return "it contains ':'";
  if (OnlyDotsAndSpaces(component)) return "it contains a component of dots and spaces only";
#endif
  return {};
}

}  // namespace

EntryPath CheckEntryPath(const String& entry) {
  if (entry.empty()) return {{}, "the name is empty"};
  if (IsSeparator(entry.front())) return {{}, "it is an absolute path"};
  // Tested on non-Windows systems too, so "c:x" is refused there as well, while a later ':' as in
  // "ab:x" is accepted.
  if (entry.size() >= 2 && IsAsciiLetter(entry[0]) && entry[1] == Char(':')) {
    return {{}, "it starts with a drive letter"};
  }
  std::filesystem::path relative;
  for (const String& component : SplitComponents(entry)) {
    // Skipping these makes "a//b/./c" come out as a/b/c.
    if (component.empty() || component == String{Char('.')}) continue;
    if (std::string refusal = RefusalOfComponent(component); !refusal.empty()) return {{}, refusal};
    relative /= component;
  }
  // Reached by names such as "./", whose components were all skipped.
  if (relative.empty()) return {{}, "it names no file"};
  return {relative, {}};
}

}  // namespace wcxhost
