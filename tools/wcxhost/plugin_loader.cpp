/*
 * Loads a plugin library and records which interface functions it has. Load checks the path, opens
 * the library and hands it to the private constructor, which resolves the exports once; afterwards
 * api() and Has() answer from the stored results without asking the library again.
 */
#include "plugin_loader.h"

#include <algorithm>
#include <bit>

#include "host_error.h"
#include "text.h"

namespace wcxhost {
namespace {

std::size_t ExportIndex(std::string_view name) {
  // An unknown name gives the array's size, which Has rejects with its range test.
  return static_cast<std::size_t>(std::find(kExportNames.begin(), kExportNames.end(), name) -
                                  kExportNames.begin());
}

}  // namespace

Plugin Plugin::Load(const std::filesystem::path& given_path) {
  // Made a full path first, since a system loader may look for a bare file name along its own
  // search path instead of in the current folder.
  const std::filesystem::path path = text::FullPath(given_path);
  std::error_code error;
  if (std::filesystem::is_directory(path, error)) {
    throw HostError(kExitNoPlugin,
                    "can't load the plugin " + text::Utf8FromPath(path) + ": it is a directory");
  }
  // The error_code overload answers false instead of throwing, so a path that can't be examined
  // ends here too.
  if (!std::filesystem::is_regular_file(path, error)) {
    throw HostError(kExitNoPlugin,
                    "can't load the plugin " + text::Utf8FromPath(path) + ": no such file");
  }
  return Plugin(path, DynamicLibrary(path));
}

Plugin::Plugin(std::filesystem::path path, DynamicLibrary library)
    : path_(std::move(path)),
      extension_record_(std::make_unique<tExtensionStartupInfo>()),
      library_(std::move(library)) {
  ResolveExports();
}

void Plugin::ResolveExports() {
  for (std::size_t index = 0; index < kExportNames.size(); ++index) {
    // Covers the encryption callbacks as well, which have no slot in PluginApi, so Has can report
    // them.
    present_[index] = library_.Find(kExportNames[index]) != nullptr;
  }
  auto bind = [this](std::string_view name, auto& slot) {
    using Fn = std::remove_reference_t<decltype(slot)>;
    // The slot's type alone decides the signature. A name paired with the wrong slot still
    // compiles and would call the function with the wrong arguments, so keep both in step.
    void* symbol = library_.Find(name);
    slot = symbol ? std::bit_cast<Fn>(symbol) : nullptr;
  };
  bind("OpenArchive", api_.OpenArchive);
  bind("OpenArchiveW", api_.OpenArchiveW);
  bind("ReadHeader", api_.ReadHeader);
  bind("ReadHeaderEx", api_.ReadHeaderEx);
  bind("ReadHeaderExW", api_.ReadHeaderExW);
  bind("ProcessFile", api_.ProcessFile);
  bind("ProcessFileW", api_.ProcessFileW);
  bind("CloseArchive", api_.CloseArchive);
  bind("PackFiles", api_.PackFiles);
  bind("PackFilesW", api_.PackFilesW);
  bind("DeleteFiles", api_.DeleteFiles);
  bind("DeleteFilesW", api_.DeleteFilesW);
  bind("GetPackerCaps", api_.GetPackerCaps);
  bind("ConfigurePacker", api_.ConfigurePacker);
  bind("SetChangeVolProc", api_.SetChangeVolProc);
  bind("SetChangeVolProcW", api_.SetChangeVolProcW);
  bind("SetProcessDataProc", api_.SetProcessDataProc);
  bind("SetProcessDataProcW", api_.SetProcessDataProcW);
  bind("StartMemPack", api_.StartMemPack);
  bind("StartMemPackW", api_.StartMemPackW);
  bind("PackToMem", api_.PackToMem);
  bind("DoneMemPack", api_.DoneMemPack);
  bind("CanYouHandleThisFile", api_.CanYouHandleThisFile);
  bind("CanYouHandleThisFileW", api_.CanYouHandleThisFileW);
  bind("PackSetDefaultParams", api_.PackSetDefaultParams);
  bind("GetBackgroundFlags", api_.GetBackgroundFlags);
  bind("ExtensionInitialize", api_.ExtensionInitialize);
}

bool Plugin::Has(std::string_view export_name) const {
  const std::size_t index = ExportIndex(export_name);
  return index < present_.size() && present_[index];
}

bool IsOurPlugin(const Plugin& plugin) {
  // Goes by the file name alone, without extension or case: "ZORVENT.WCX64" matches, a renamed
  // copy doesn't.
  return text::LowerCase(text::Utf8FromPath(plugin.path().stem())) == "zorvent";
}

bool Plugin::HasAnyExport() const {
  return std::find(present_.begin(), present_.end(), true) != present_.end();
}

}  // namespace wcxhost
