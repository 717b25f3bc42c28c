#include "command_line.h"

#include <algorithm>
#include <cctype>

#include "host_error.h"

namespace wcxhost {
namespace {

const std::vector<Alternatives> kReadSteps{{"OpenArchiveW", "OpenArchive"},
                                            {"ReadHeaderExW", "ReadHeaderEx", "ReadHeader"},
                                            {"ProcessFileW", "ProcessFile"},
                                            {"CloseArchive"}};

bool EndsWithNoCase(std::string_view text, std::string_view suffix) {
  if (text.size() < suffix.size()) return false;
  return std::equal(suffix.begin(), suffix.end(), text.end() - static_cast<std::ptrdiff_t>(suffix.size()),
                    [](char a, char b) {
                      return std::tolower(static_cast<unsigned char>(a)) ==
                             std::tolower(static_cast<unsigned char>(b));
                    });
}

bool LooksLikePlugin(std::string_view word) {
  for (std::string_view suffix : {".wcx", ".wcx64", ".so", ".dll"}) {
    if (EndsWithNoCase(word, suffix)) return true;
  }
  return false;
}

const CommandInfo* FindCommand(std::string_view name) {
  for (const CommandInfo& command : AllCommands()) {
    if (command.name == name) return &command;
  }
  return nullptr;
}

[[noreturn]] void UsageError(const std::string& message) {
  throw HostError(kExitUsage, message + " (see wcxhost --help)");
}

progress::Mode ProgressMode(std::string_view value) {
  if (value == "auto") return progress::Mode::kAuto;
  if (value == "bar") return progress::Mode::kBar;
  if (value == "lines") return progress::Mode::kLines;
  if (value == "off") return progress::Mode::kOff;
  UsageError("--progress takes auto, bar, lines or off, not '" + std::string(value) + "'");
}

TimeFormat TimeFormatOf(std::string_view value) {
  if (value == "dos") return TimeFormat::kDos;
  if (value == "unix") return TimeFormat::kUnix;
  UsageError("--time takes dos or unix, not '" + std::string(value) + "'");
}

// Reads "--name VALUE" or "--name=VALUE" at `index`; answers whether it was that option.
bool TakeValue(const std::vector<std::string>& arguments, std::size_t& index, std::string_view name,
               std::string& value) {
  const std::string& word = arguments[index];
  if (word == name) {
    if (index + 1 >= arguments.size()) UsageError(std::string(name) + " needs a value");
    value = arguments[++index];
    return true;
  }
  if (word.size() > name.size() && word.compare(0, name.size(), name) == 0 && word[name.size()] == '=') {
    value = word.substr(name.size() + 1);
    return true;
  }
  return false;
}

}  // namespace

const std::vector<CommandInfo>& AllCommands() {
  static const std::vector<CommandInfo> commands{
      {"info", "", "show the plugin's exports and capabilities", 0, 0, {}},
      {"list", "ARCHIVE", "list the entries of ARCHIVE", 1, 1, kReadSteps},
      {"test", "ARCHIVE", "test every entry of ARCHIVE", 1, 1, kReadSteps},
      {"extract", "ARCHIVE [DIR]", "extract ARCHIVE into DIR (default: the current directory)", 1, 2, kReadSteps},
      {"pack", "ARCHIVE PATH...", "pack files and folders into a new ARCHIVE (replacing one that exists)", 2,
       kAnyNumber, {{"PackFilesW", "PackFiles"}}},
      {"delete", "ARCHIVE NAME...", "delete entries from ARCHIVE", 2, kAnyNumber, {{"DeleteFilesW", "DeleteFiles"}}},
      {"mempack", "ARCHIVE < DATA", "pack standard input in memory into ARCHIVE", 1, 1,
       {{"StartMemPackW", "StartMemPack"}, {"PackToMem"}, {"DoneMemPack"}}},
  };
  return commands;
}

CommandLine ParseCommandLine(const std::vector<std::string>& arguments) {
  CommandLine line;
  std::size_t index = 0;
  for (; index < arguments.size(); ++index) {
    const std::string& word = arguments[index];
    std::string value;
    if (word == "--help" || word == "-h") {
      line.action = CommandLine::Action::kHelp;
      return line;
    }
    if (word == "--version") {
      line.action = CommandLine::Action::kVersion;
      return line;
    }
    if (TakeValue(arguments, index, "--plugin", value)) {
      line.plugin = value;
    } else if (TakeValue(arguments, index, "--ini", value)) {
      line.ini = value;
    } else if (TakeValue(arguments, index, "--progress", value)) {
      line.progress = ProgressMode(value);
    } else if (TakeValue(arguments, index, "--time", value)) {
      line.time_format = TimeFormatOf(value);
    } else if (word.size() > 1 && word[0] == '-') {
      UsageError("unknown option '" + word + "'");
    } else {
      break;
    }
  }
  if (index < arguments.size() && !FindCommand(arguments[index]) && LooksLikePlugin(arguments[index]) &&
      index + 1 < arguments.size() && FindCommand(arguments[index + 1])) {
    if (line.plugin) UsageError("the plugin is given twice");
    line.plugin = arguments[index++];
  }
  if (index >= arguments.size()) UsageError("no command given");
  line.command = FindCommand(arguments[index]);
  if (line.command == nullptr) UsageError("unknown command '" + arguments[index] + "'");
  line.arguments.assign(arguments.begin() + static_cast<std::ptrdiff_t>(index + 1), arguments.end());
  const std::size_t count = line.arguments.size();
  if (count < line.command->min_arguments || count > line.command->max_arguments) {
    UsageError("usage: wcxhost " + std::string(line.command->name) +
               (line.command->arguments.empty() ? "" : " ") + std::string(line.command->arguments));
  }
  return line;
}

std::string UsageText() {
  std::string text =
      "Usage: wcxhost [OPTIONS] COMMAND ARGS...\n"
      "       wcxhost PLUGIN COMMAND ARGS...\n"
      "\n"
      "Loads a WCX packer plugin and drives it as a file manager does.\n"
      "\n"
      "Commands:\n";
  for (const CommandInfo& command : AllCommands()) {
    std::string head = std::string(command.name) + (command.arguments.empty() ? "" : " ") +
                       std::string(command.arguments);
    head.resize(std::max<std::size_t>(head.size() + 2, 24), ' ');
    text += "  " + head + std::string(command.summary) + "\n";
  }
  text +=
      "\n"
      "Options:\n"
#ifdef _WIN32
      "  --plugin PATH     the plugin to load (default: zorvent.wcx64 beside wcxhost.exe,\n"
      "                    else ..\\lib\\zorvent\\zorvent.wcx64 from there)\n"
      "  --ini PATH        the configuration file handed to the plugin\n"
      "                    (default: %APPDATA%\\zorvent\\wcx.ini)\n"
      "  --time FORMAT     entry times as dos or unix times (default: dos)\n"
#else
      "  --plugin PATH     the plugin to load (default: zorvent.wcx beside wcxhost,\n"
      "                    else ../lib/zorvent/zorvent.wcx from there, as installed)\n"
      "  --ini PATH        the configuration file handed to the plugin\n"
      "                    (default: $XDG_CONFIG_HOME/zorvent/wcx.ini or ~/.config/zorvent/wcx.ini)\n"
      "  --time FORMAT     entry times as dos or unix times (default: unix)\n"
#endif
      "  --progress MODE   auto, bar, lines or off (default: auto, a bar on a terminal)\n"
      "  --help            show this text\n"
      "  --version         show the version\n"
      "\n"
      "Exit status: 0 success; 1 the operation failed; 2 usage error;\n"
      "3 the plugin can't be loaded or lacks an export the command needs.\n";
  return text;
}

}  // namespace wcxhost
