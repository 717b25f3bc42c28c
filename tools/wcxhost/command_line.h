// wcxhost's command line: options, the command and its arguments, and the usage text.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "header_format.h"
#include "plugin_calls.h"
#include "progress.h"

namespace wcxhost {

struct CommandInfo {
  std::string_view name;
  std::string_view arguments;  // as the usage text shows them
  std::string_view summary;
  std::size_t min_arguments;
  std::size_t max_arguments;
  // The steps the command calls, each done by the first of its exports the plugin has.
  std::vector<Alternatives> steps;
};

inline constexpr std::size_t kAnyNumber = static_cast<std::size_t>(-1);

const std::vector<CommandInfo>& AllCommands();

struct CommandLine {
  enum class Action { kRun, kHelp, kVersion };
  Action action = Action::kRun;
  std::optional<std::string> plugin;  // UTF-8, as given
  std::optional<std::string> ini;
  progress::Mode progress = progress::Mode::kAuto;
  std::optional<TimeFormat> time_format;
  bool keep = false;  // extract leaves existing files alone
  const CommandInfo* command = nullptr;
  std::vector<std::string> arguments;
};

// `arguments` without the program name, as UTF-8. Throws HostError (usage) on a bad line.
// The older form "PLUGIN COMMAND ..." (a first word ending in .wcx, .wcx64, .so or .dll)
// is taken as "--plugin PLUGIN COMMAND ...".
CommandLine ParseCommandLine(const std::vector<std::string>& arguments);

std::string UsageText();

}  // namespace wcxhost
