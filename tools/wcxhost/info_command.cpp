// info: what the plugin exports, what it says it can do, and which of its functions each
// command will call.
#include <array>
#include <cstdio>
#include <string>

#include "command_line.h"
#include "commands.h"
#include "host_error.h"
#include "plugin_calls.h"
#include "text.h"

namespace wcxhost {
namespace {

struct CapsFlag {
  int bit;
  const char* name;
};

// CapsNames prints names in the order of this table, and a bit with no entry here is reported as
// unknown, so a new capability needs a line of its own.
constexpr std::array kCapsFlags{
    CapsFlag{PK_CAPS_NEW, "PK_CAPS_NEW"},
    CapsFlag{PK_CAPS_MODIFY, "PK_CAPS_MODIFY"},
    CapsFlag{PK_CAPS_MULTIPLE, "PK_CAPS_MULTIPLE"},
    CapsFlag{PK_CAPS_DELETE, "PK_CAPS_DELETE"},
    CapsFlag{PK_CAPS_OPTIONS, "PK_CAPS_OPTIONS"},
    CapsFlag{PK_CAPS_MEMPACK, "PK_CAPS_MEMPACK"},
    CapsFlag{PK_CAPS_BY_CONTENT, "PK_CAPS_BY_CONTENT"},
    CapsFlag{PK_CAPS_SEARCHTEXT, "PK_CAPS_SEARCHTEXT"},
    CapsFlag{PK_CAPS_HIDE, "PK_CAPS_HIDE"},
    CapsFlag{PK_CAPS_ENCRYPT, "PK_CAPS_ENCRYPT"},
};

// Collects the bits it has names for in `known`, so that whatever remains of `caps` can be shown
// in hex instead of being dropped. With PK_CAPS_NEW 1 and PK_CAPS_MULTIPLE 4, the value 0x405
// gives "PK_CAPS_NEW PK_CAPS_MULTIPLE unknown bits 0x400", and 0 gives "none".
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

// "OpenArchiveW, ReadHeaderExW, ProcessFileW, CloseArchive", or why the command can't run.
std::string CallsOf(const Plugin& plugin, const CommandInfo& command) {
  std::string calls;
  std::string missing;
  // A step lists exports that can stand in for one another, and one of them is enough. The loop
  // goes on after a gap, so that the answer names every step the plugin can't serve.
  for (const Alternatives& step : command.steps) {
    if (const std::optional<std::string_view> chosen = ChosenExport(plugin, step)) {
      calls.append(calls.empty() ? "" : ", ").append(*chosen);
    } else {
      std::string names;
      for (std::string_view name : step) names.append(names.empty() ? "" : " or ").append(name);
      missing.append(missing.empty() ? "no " : ", no ").append(names);
    }
  }
  // One missing step hides the calls that were found. RunInfo recognises this answer by its
  // leading "not", so the two must change together.
  if (!missing.empty()) return "not available: " + missing;
  if (calls.empty()) return "-";
  return calls;
}

}  // namespace

int RunInfo(const Plugin& plugin) {
  std::printf("plugin: %s\n", text::Utf8FromPath(plugin.path()).c_str());
  std::printf("exports:\n");
  for (std::string_view name : kExportNames) {
    // A string_view need not end in a null character, so its length is passed as the precision.
    std::printf("  %-22.*s %s\n", static_cast<int>(name.size()), name.data(),
                plugin.Has(name) ? "yes" : "no");
  }
  // Stays 0 when the plugin has no GetPackerCaps, so pack is then described as taking one file,
  // which is also how RunPack treats such a plugin.
  int caps = 0;
  if (plugin.api().GetPackerCaps) {
    caps = plugin.api().GetPackerCaps();
    std::printf("capabilities: %d (0x%X): %s\n", caps, static_cast<unsigned>(caps),
                CapsNames(caps).c_str());
  } else {
    std::printf("capabilities: unknown (no GetPackerCaps)\n");
  }
  std::printf("commands call:\n");
  for (const CommandInfo& command : AllCommands()) {
    if (command.steps.empty()) continue;
    std::string calls = CallsOf(plugin, command);
    if (command.name == "pack" && calls.rfind("not", 0) != 0) {
      calls += (caps & PK_CAPS_MULTIPLE) ? " (several files and folders, PK_PACK_SAVE_PATHS)"
                                         : " (one file)";
    }
    std::printf("  %-8.*s %s\n", static_cast<int>(command.name.size()), command.name.data(),
                calls.c_str());
  }
#ifndef _WIN32
  if (plugin.api().ExtensionInitialize) {
    std::printf(
        "start-up: ExtensionInitialize, with the plugin's and the configuration folder, MessageBox "
        "and InputBox\n");
  }
#endif
  // Checked last, so the table of exports is printed even for a library that turns out to be no
  // packer plugin; the exception then sets the exit status.
  if (!plugin.HasAnyExport()) {
    throw HostError(kExitNoPlugin,
                    text::Utf8FromPath(plugin.path()) +
                        " is not a packer plugin: it exports none of the interface's functions");
  }
  return kExitOk;
}

}  // namespace wcxhost
