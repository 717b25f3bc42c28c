/*
 * Decides in two steps whether an archive's name for an entry may be used below a target
 * directory. CheckEntryPath works on the text alone and builds a relative path from it; LinkEscape
 * takes that path and looks on the disk for links that lead outside. The second step relies on the
 * first having refused '..' and absolute names. In both, an empty reason means accepted.
 */
#include "extract_paths.h"

#include <vector>

#include "text.h"

namespace wcxhost {
namespace {

using Char = std::filesystem::path::value_type;
using String = std::filesystem::path::string_type;

bool IsSeparator(Char c) { return c == Char('/') || c == Char('\\'); }

bool IsAsciiLetter(Char c) {
  return (c >= Char('a') && c <= Char('z')) || (c >= Char('A') && c <= Char('Z'));
}

std::vector<String> SplitComponents(const String& entry) {
  // Starting with one empty component, "a//b/" gives "a", "", "b" and ""; CheckEntryPath skips the
  // empty ones.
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
  // On Windows a colon can also name an alternate data stream of a file.
  if (component.find(Char(':')) != String::npos) return "it contains ':'";
  if (OnlyDotsAndSpaces(component)) return "it contains a component of dots and spaces only";
#endif
  return {};
}

}  // namespace

EntryPath CheckEntryPath(const String& entry) {
  if (entry.empty()) return {{}, "the name is empty"};
  if (IsSeparator(entry.front())) return {{}, "it is an absolute path"};
  if (entry.size() >= 2 && IsAsciiLetter(entry[0]) && entry[1] == Char(':')) {
    return {{}, "it starts with a drive letter"};
  }
  std::filesystem::path relative;
  // For example, docs/./a//b.txt becomes docs/a/b.txt, while a/../b is refused although it would
  // stay inside.
  for (const String& component : SplitComponents(entry)) {
    if (component.empty() || component == String{Char('.')}) continue;
    if (std::string refusal = RefusalOfComponent(component); !refusal.empty()) return {{}, refusal};
    relative /= component;
  }
  if (relative.empty()) return {{}, "it names no file"};
  return {relative, {}};
}

namespace {

// Compares text only, so both paths must be resolved already. For the folder /out, /out/a gives
// "a" and is inside, /outer gives "../outer" and is not; paths on different drives give an empty
// result, which counts as outside.
bool IsInside(const std::filesystem::path& path, const std::filesystem::path& folder) {
  const std::filesystem::path relative = path.lexically_relative(folder);
  return !relative.empty() && *relative.begin() != std::filesystem::path("..");
}

}  // namespace

std::string LinkEscape(const std::filesystem::path& target, const std::filesystem::path& relative) {
  std::error_code error;
  // The target may itself be reached through a link, so it is resolved like the folders compared
  // with it.
  const std::filesystem::path real_target = std::filesystem::weakly_canonical(target, error);
  if (error) return "the target directory can't be resolved: " + error.message();
  std::filesystem::path on_the_way = target;
  std::filesystem::path shown;
  for (auto part = relative.begin(); part != relative.end(); ++part) {
    if (std::next(part) == relative.end()) break;  // the entry itself is replaced, not followed
    on_the_way /= *part;
    shown /= *part;
    if (!std::filesystem::is_symlink(on_the_way, error)) continue;
    const std::filesystem::path real = std::filesystem::weakly_canonical(on_the_way, error);
    if (error || !IsInside(real, real_target)) {
      return "the folder " + text::Utf8FromPath(shown) + " in the target directory is a link to " +
             (error ? std::string("a place that can't be resolved") : text::Utf8FromPath(real)) +
             ", outside it";
    }
  }
  return {};
}

bool NamesFolder(const String& entry) { return !entry.empty() && IsSeparator(entry.back()); }

}  // namespace wcxhost
