/*
 * Calls a loaded plugin through whichever form of a function it exports, and turns its differing
 * header records into one EntryHeader. The wrappers test the preferred pointer in PluginApi and
 * otherwise call the plain ANSI one without a null test, so RequireExports has to have passed for
 * the step first. Paths and names are converted into local zero-terminated buffers before the
 * plugin is entered, and those buffers live until the call returns. The plugin's result codes go
 * back to the caller unchanged; exceptions come from the export check and from conversions.
 */
#include "plugin_calls.h"

#include <cstring>
#include <memory>

#include "header_format.h"
#include "host_error.h"
#include "text.h"

namespace wcxhost {
namespace {

// "a", "a/b", "a\0b\0\0": names, each ended by a zero, the list by a second zero.
template <typename Char>
std::vector<Char> ZeroList(const std::vector<std::basic_string<Char>>& names) {
  // The names "a" and "b" give a, 0, b, 0, 0. An empty name would put two zeros in a row and end
  // the list early for its reader, so names must not be empty.
  std::vector<Char> list;
  for (const auto& name : names) {
    list.insert(list.end(), name.begin(), name.end());
    list.push_back(Char{});
  }
  list.push_back(Char{});
  // With no names the loop has written nothing, so a second zero is added to keep the double-zero
  // ending that a reader scans for.
  if (names.empty()) list.push_back(Char{});
  return list;
}

// A name field of `capacity` units: up to its zero, or cut by one unit when it has none.
template <typename Char>
std::basic_string<Char> FieldText(const Char* field, std::size_t capacity, bool& cut) {
  std::size_t length = 0;
  while (length < capacity && field[length] != Char{}) ++length;
  // Reaching the capacity means no zero was found. A full field of 260 units then yields 259, the
  // longest name that a properly terminated field could hold, and the caller learns of it through
  // `cut`.
  cut = length == capacity;
  return std::basic_string<Char>(field, cut ? capacity - 1 : length);
}

// The buffer a header record is read into: zero-filled, large and aligned for every form.
struct HeaderBuffer {
  alignas(8) unsigned char bytes[kHeaderRecordSize];
};

std::uint64_t Wide64(unsigned high, unsigned low) {
  // The cast comes before the shift because shifting a 32-bit value by 32 is undefined. High 1 and
  // low 5 give 4294967301.
  return (static_cast<std::uint64_t>(high) << 32) | low;
}

// Overloads for the two character types let FillFromEx serve both wide and ANSI records. They
// leave `cut` alone, since FieldText has already set it while the argument was being built.
void SetName(EntryHeader& entry, const std::u16string& name) {
  entry.name = text::PathFromUtf16(name);
  entry.shown = text::Utf8FromUtf16(name);
}

void SetName(EntryHeader& entry, const std::string& name) {
  entry.name = text::PathFromAnsi(name);
  entry.shown = text::DisplayFromAnsi(name);
}

// The fields of a record with 64-bit sizes, tHeaderDataEx or tHeaderDataExW.
template <typename Header>
void FillFromEx(const Header& header, EntryHeader& entry) {
  SetName(entry, FieldText(header.FileName, std::size(header.FileName), entry.cut));
  entry.pack_size = Wide64(header.PackSizeHigh, header.PackSize);
  entry.unp_size = Wide64(header.UnpSizeHigh, header.UnpSize);
  entry.file_time = header.FileTime;
  entry.attributes = header.FileAttr;
}

}  // namespace

// The order within the step decides, and it has to agree with the order in which the wrappers
// below test their pointers; otherwise the export named here is not the one that gets called.
std::optional<std::string_view> ChosenExport(const Plugin& plugin, const Alternatives& step) {
  for (std::string_view name : step) {
    if (plugin.Has(name)) return name;
  }
  return std::nullopt;
}

// Goes through the whole list before throwing, so one message covers all the gaps.
void RequireExports(const Plugin& plugin, std::string_view command,
                    const std::vector<Alternatives>& steps) {
  std::string missing;
  std::string other_forms;
  for (const Alternatives& step : steps) {
    // A step without alternatives demands nothing and is passed over.
    if (step.empty() || ChosenExport(plugin, step)) continue;
    // The last alternative is reported as the missing one and those before it go in the
    // parentheses: {"OpenArchiveW", "OpenArchive"} reads "it does not export OpenArchive (nor
    // OpenArchiveW)".
    missing.append(missing.empty() ? "" : ", ").append(step.back());
    for (std::size_t i = 0; i + 1 < step.size(); ++i) {
      other_forms.append(other_forms.empty() ? "" : ", ").append(step[i]);
    }
  }
  if (missing.empty()) return;
  throw HostError(kExitNoPlugin, "the plugin " + text::Utf8FromPath(plugin.path()) + " can't " +
                                     std::string(command) + ": it does not export " + missing +
                                     (other_forms.empty() ? "" : " (nor " + other_forms + ")"));
}

HANDLE OpenArchiveOf(const Plugin& plugin, const std::filesystem::path& archive, int open_mode,
                     int& open_result) {
  const PluginApi& api = plugin.api();
  if (api.OpenArchiveW) {
    std::vector<char16_t> name = text::CStringW(text::InterfacePathW(archive, "archive"));
    // Zero-initialised, so OpenResult has a defined value even if the plugin returns without
    // setting it.
    tOpenArchiveDataW data{};
    data.ArcName = name.data();
    data.OpenMode = open_mode;
    HANDLE handle = api.OpenArchiveW(&data);
    open_result = data.OpenResult;
    return handle;
  }
  std::vector<char> name = text::CString(text::InterfacePath(archive, "archive"));
  tOpenArchiveData data{};
  data.ArcName = name.data();
  data.OpenMode = open_mode;
  HANDLE handle = api.OpenArchive(&data);
  open_result = data.OpenResult;
  return handle;
}

int ReadHeaderOf(const Plugin& plugin, HANDLE archive, EntryHeader& entry) {
  const PluginApi& api = plugin.api();
  const auto buffer = std::make_unique<HeaderBuffer>();  // zero-filled
  // Cleared before the plugin is asked, so any answer other than E_SUCCESS leaves a blank entry
  // instead of the previous one's name and sizes.
  entry = EntryHeader{};
  if (api.ReadHeaderExW) {
    // The record is read in place from a buffer made afresh for this call. A field the plugin
    // doesn't fill therefore reads as zero, and an unfilled name as empty, with nothing carried
    // over from the entry before.
    auto* header = reinterpret_cast<tHeaderDataExWPrefix*>(buffer->bytes);
    const int result = api.ReadHeaderExW(archive, header);
    if (result == E_SUCCESS) FillFromEx(*header, entry);
    return result;
  }
  if (api.ReadHeaderEx) {
    auto* header = reinterpret_cast<tHeaderDataExPrefix*>(buffer->bytes);
    const int result = api.ReadHeaderEx(archive, header);
    if (result == E_SUCCESS) FillFromEx(*header, entry);
    return result;
  }
  auto* header = reinterpret_cast<tHeaderData*>(buffer->bytes);
  const int result = api.ReadHeader(archive, header);
  if (result != E_SUCCESS) return result;
  // This record has a single field for each size, without high and low halves, so FillFromEx can't
  // be used for it.
  SetName(entry, FieldText(header->FileName, std::size(header->FileName), entry.cut));
  entry.pack_size = SizeOf(header->PackSize);
  entry.unp_size = SizeOf(header->UnpSize);
  entry.file_time = header->FileTime;
  entry.attributes = header->FileAttr;
  return result;
}

// The converted text is thrown away; what counts is whether the conversion throws. The test on
// ProcessFileW must stay the same as in ProcessFileOf, or a path would be checked against a form
// that isn't the one used.
void CheckDestination(const Plugin& plugin, const std::filesystem::path& dest) {
  if (plugin.api().ProcessFileW) {
    text::InterfacePathW(dest, "destination");
  } else {
    text::InterfacePath(dest, "destination");
  }
}

int ProcessFileOf(const Plugin& plugin, HANDLE archive, int operation, const Destination& dest) {
  const PluginApi& api = plugin.api();
  if (api.ProcessFileW) {
    // An empty destination and a missing one differ for the plugin: kEmpty passes a pointer to an
    // empty string, kNone a null pointer. The buffer is built in both cases, but for kNone it
    // isn't handed over.
    std::vector<char16_t> name = text::CStringW(dest.kind == Destination::Kind::kPath
                                                    ? text::InterfacePathW(dest.path, "destination")
                                                    : std::u16string());
    return api.ProcessFileW(archive, operation, nullptr,
                            dest.kind == Destination::Kind::kNone ? nullptr : name.data());
  }
  std::vector<char> name = text::CString(dest.kind == Destination::Kind::kPath
                                             ? text::InterfacePath(dest.path, "destination")
                                             : std::string());
  return api.ProcessFile(archive, operation, nullptr,
                         dest.kind == Destination::Kind::kNone ? nullptr : name.data());
}

int PackFilesOf(const Plugin& plugin, const std::filesystem::path& archive,
                const std::filesystem::path& source_dir,
                const std::vector<std::filesystem::path::string_type>& names, int flags) {
  const PluginApi& api = plugin.api();
  std::filesystem::path::string_type dir = source_dir.native();
  // The folder is passed with a separator at its end, so "/home/u" becomes "/home/u/" while
  // "/home/u/" stays as it is. The empty test has to come first, because back() on an empty string
  // is undefined.
  if (dir.empty() ||
      (dir.back() != std::filesystem::path::preferred_separator && dir.back() != '/')) {
    dir.push_back(std::filesystem::path::preferred_separator);
  }
  if (api.PackFilesW) {
    std::vector<char16_t> packed = text::CStringW(text::InterfacePathW(archive, "archive"));
    std::vector<char16_t> src =
        text::CStringW(text::InterfacePathW(std::filesystem::path(dir), "source folder"));
    std::vector<std::u16string> wide;
    // The whole list is converted before the plugin is called, so a name that can't be carried
    // throws while the archive is still untouched.
    for (const auto& name : names)
      wide.push_back(text::InterfacePathW(std::filesystem::path(name), "source"));
    std::vector<char16_t> list = ZeroList(wide);
    return api.PackFilesW(packed.data(), nullptr, src.data(), list.data(), flags);
  }
  std::vector<char> packed = text::CString(text::InterfacePath(archive, "archive"));
  std::vector<char> src =
      text::CString(text::InterfacePath(std::filesystem::path(dir), "source folder"));
  std::vector<std::string> ansi;
  for (const auto& name : names)
    ansi.push_back(text::InterfacePath(std::filesystem::path(name), "source"));
  std::vector<char> list = ZeroList(ansi);
  return api.PackFiles(packed.data(), nullptr, src.data(), list.data(), flags);
}

int DeleteFilesOf(const Plugin& plugin, const std::filesystem::path& archive,
                  const std::vector<std::string>& names) {
  const PluginApi& api = plugin.api();
  if (api.DeleteFilesW) {
    std::vector<char16_t> packed = text::CStringW(text::InterfacePathW(archive, "archive"));
    std::vector<std::u16string> wide;
    // Names inside the archive go straight from UTF-8 to UTF-16, without the InterfacePathW step
    // that the archive's own path takes.
    for (const std::string& name : names) wide.push_back(text::Utf16FromUtf8(name));
    std::vector<char16_t> list = ZeroList(wide);
    return api.DeleteFilesW(packed.data(), list.data());
  }
  std::vector<char> packed = text::CString(text::InterfacePath(archive, "archive"));
  std::vector<std::string> ansi;
  for (const std::string& name : names)
    ansi.push_back(text::AnsiFromPath(text::PathFromUtf8(name)));
  std::vector<char> list = ZeroList(ansi);
  return api.DeleteFiles(packed.data(), list.data());
}

int StartMemPackOf(const Plugin& plugin, int options, const std::filesystem::path& name) {
  const PluginApi& api = plugin.api();
  if (api.StartMemPackW) {
    std::vector<char16_t> wide = text::CStringW(text::InterfacePathW(name, "archive name"));
    return api.StartMemPackW(options, wide.data());
  }
  std::vector<char> ansi = text::CString(text::InterfacePath(name, "archive name"));
  return api.StartMemPack(options, ansi.data());
}

}  // namespace wcxhost
