/*
 * Loads a plugin library from a full path and fills a table of function pointers by looking up its
 * exports by name. A missing export is no error at load time: it leaves a null pointer and a false
 * flag. Require turns missing exports into an error for one command, so it has to pass before that
 * command calls through the table.
 */
#include "plugin_loader.h"

#include <algorithm>
#include <bit>

#include "host_error.h"
#include "text.h"

namespace wcxhost {
namespace {

// A name that isn't in the list gives the list's size, 14. Has checks for that, but the binding
// code indexes directly, so a name bound there must also be in kExportNames.
std::size_t ExportIndex(std::string_view name) {
  return static_cast<std::size_t>(std::find(kExportNames.begin(), kExportNames.end(), name) -
                                  kExportNames.begin());
}

}  // namespace

Plugin Plugin::Load(const std::filesystem::path& given_path) {
  const std::filesystem::path path = text::FullPath(given_path);
  std::error_code error;
  // Checked before the library is opened, so a wrong path gets a plain message. A file that exists
  // but is no library passes here and fails in DynamicLibrary.
  if (!std::filesystem::is_regular_file(path, error)) {
    throw HostError(kExitNoPlugin, "can't load the plugin " + text::Utf8FromPath(path) + ": no such file");
  }
  return Plugin(path, DynamicLibrary(path));
}

// The library is moved into its member before the exports are resolved, because the lookup goes
// through that member.
Plugin::Plugin(std::filesystem::path path, DynamicLibrary library)
    : path_(std::move(path)), library_(std::move(library)) {
  ResolveExports();
}

void Plugin::ResolveExports() {
  // The pointer type is deduced from the slot, so the cast can't disagree with the field it fills.
  // The name is plain text, though: a name paired with the wrong slot would still compile.
  auto bind = [this](std::string_view name, auto& slot) {
    using Fn = std::remove_reference_t<decltype(slot)>;
    void* symbol = library_.Find(name);
    slot = symbol ? std::bit_cast<Fn>(symbol) : nullptr;
    present_[ExportIndex(name)] = symbol != nullptr;
  };
  bind("OpenArchive", api_.OpenArchive);
  bind("ReadHeader", api_.ReadHeader);
  bind("ProcessFile", api_.ProcessFile);
  bind("CloseArchive", api_.CloseArchive);
  bind("PackFiles", api_.PackFiles);
  bind("GetPackerCaps", api_.GetPackerCaps);
  bind("SetChangeVolProc", api_.SetChangeVolProc);
  bind("SetProcessDataProc", api_.SetProcessDataProc);
  bind("ConfigurePacker", api_.ConfigurePacker);
  bind("PackSetDefaultParams", api_.PackSetDefaultParams);
  bind("CanYouHandleThisFile", api_.CanYouHandleThisFile);
  bind("StartMemPack", api_.StartMemPack);
  bind("PackToMem", api_.PackToMem);
  bind("DoneMemPack", api_.DoneMemPack);
}

bool Plugin::Has(std::string_view export_name) const {
  const std::size_t index = ExportIndex(export_name);
  return index < present_.size() && present_[index];
}

void Plugin::Require(std::string_view command, const std::vector<std::string_view>& names) const {
  std::string missing;
  // Collects the missing names before throwing, for example "ReadHeader, ProcessFile,
  // CloseArchive", so one run shows what the plugin lacks.
  for (std::string_view name : names) {
    if (!Has(name)) missing.append(missing.empty() ? "" : ", ").append(name);
  }
  if (!missing.empty()) {
    throw HostError(kExitNoPlugin, "the plugin " + text::Utf8FromPath(path_) + " can't " + std::string(command) +
                                       ": it does not export " + missing);
  }
}

}  // namespace wcxhost
