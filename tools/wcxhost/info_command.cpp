/*
 * Prints the plugin's path, which known exports it has, and its capability bits by name. It opens
 * no archive, and a plugin without GetPackerCaps is reported as such and still ends with status 0.
 */
#include <array>
#include <cstdio>
#include <string>

#include "commands.h"
#include "text.h"

namespace wcxhost {
namespace {

struct CapsFlag {
  int bit;
  const char* name;
};

constexpr std::array kCapsFlags{
    CapsFlag{PK_CAPS_NEW, "PK_CAPS_NEW"},           CapsFlag{PK_CAPS_MODIFY, "PK_CAPS_MODIFY"},
    CapsFlag{PK_CAPS_MULTIPLE, "PK_CAPS_MULTIPLE"}, CapsFlag{PK_CAPS_DELETE, "PK_CAPS_DELETE"},
    CapsFlag{PK_CAPS_OPTIONS, "PK_CAPS_OPTIONS"},   CapsFlag{PK_CAPS_MEMPACK, "PK_CAPS_MEMPACK"},
    CapsFlag{PK_CAPS_BY_CONTENT, "PK_CAPS_BY_CONTENT"},
    CapsFlag{PK_CAPS_SEARCHTEXT, "PK_CAPS_SEARCHTEXT"},
    CapsFlag{PK_CAPS_HIDE, "PK_CAPS_HIDE"},         CapsFlag{PK_CAPS_ENCRYPT, "PK_CAPS_ENCRYPT"},
};

// Names come in table order, separated by single spaces. The loop also gathers the table's bits in
// known, so whatever is left over is shown in hex: if no row covers 0x1000, that bit reads
// "unknown bits 0x1000". A value of 0 gives "none".
std::string CapsNames(int caps) {
  std::string names;
  int known = 0;
  for (const CapsFlag& flag : kCapsFlags) {
    known |= flag.bit;
    if (caps & flag.bit) names += std::string(names.empty() ? "" : " ") + flag.name;
  }
  if (const int unknown = caps & ~known; unknown != 0) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "0x%X", static_cast<unsigned>(unknown));
    names += std::string(names.empty() ? "" : " ") + "unknown bits " + buffer;
  }
  return names.empty() ? "none" : names;
}

}  // namespace

int RunInfo(const Plugin& plugin) {
  std::printf("plugin: %s\n", text::Utf8FromPath(plugin.path()).c_str());
  std::printf("exports:\n");
  for (std::string_view name : kExportNames) {
    // The precision passes the view's length, because printf would otherwise read on to a zero the
    // view doesn't promise; 22 is the column width.
    std::printf("  %-22.*s %s\n", static_cast<int>(name.size()), name.data(),
                plugin.Has(name) ? "yes" : "no");
  }
  if (plugin.api().GetPackerCaps) {
    const int caps = plugin.api().GetPackerCaps();
    std::printf("capabilities: %d (0x%X): %s\n", caps, static_cast<unsigned>(caps),
                CapsNames(caps).c_str());
  } else {
    std::printf("capabilities: unknown (no GetPackerCaps)\n");
  }
  return 0;
}

}  // namespace wcxhost
