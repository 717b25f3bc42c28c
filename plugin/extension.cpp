// Double Commander's extension record (Linux): the host's own dialogs. The plugin keeps the
// record, which stays valid while the plugin is loaded, and shows its boxes through the
// host's message box instead of writing them to standard error, where nobody sees them.
#include <cstddef>

#include "entry_guard.h"
#include "platform.h"
#include "wcxhead.h"

namespace {

// The host's record, or null when no host gave one.
const tExtensionStartupInfo* g_startup_info = nullptr;

// The record's message box, when the record is long enough to hold one.
platform::HostMessageBox MessageBoxOf(const tExtensionStartupInfo* info) {
  constexpr std::size_t kNeeded =
      offsetof(tExtensionStartupInfo, MessageBox) + sizeof info->MessageBox;
  if (info == nullptr || info->StructSize < kNeeded) return nullptr;
  return info->MessageBox;
}

}  // namespace

extern "C" __attribute__((visibility("default"))) void ExtensionInitialize(
    tExtensionStartupInfo* StartupInfo) {
  Guarded([&] {
    g_startup_info = StartupInfo;
    platform::SetHostMessageBox(MessageBoxOf(g_startup_info));
  });
}
