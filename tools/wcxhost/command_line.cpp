/*
 * Turns the program's words into a CommandLine and builds the help text, both from the one table
 * in AllCommands, so a command added there is parsed, checked for its argument count and listed in
 * the help. ParseCommandLine works left to right with a single index: options first, then an
 * optional plugin word, the command, and the rest as its arguments. Nothing is loaded or run here;
 * a bad line leaves through UsageError as a HostError with kExitUsage.
 */
#include "command_line.h"

#include <algorithm>
#include <cctype>

#include "host_error.h"

namespace wcxhost {
namespace {

// Each inner list is one step, with its exports in order of preference. AllCommands copies this
// list on its first call, so it must not be called from another file's static initialiser, which
// could run before this one is built.
const std::vector<Alternatives> kReadSteps{{"OpenArchiveW", "OpenArchive"},
                                           {"ReadHeaderExW", "ReadHeaderEx", "ReadHeader"},
                                           {"ProcessFileW", "ProcessFile"},
                                           {"CloseArchive"}};

// The length check keeps the subtraction from text.end() inside the string.
bool EndsWithNoCase(std::string_view text, std::string_view suffix) {
  if (text.size() < suffix.size()) return false;
  return std::equal(suffix.begin(), suffix.end(),
                    text.end() - static_cast<std::ptrdiff_t>(suffix.size()), [](char a, char b) {
                      // std::tolower is undefined for negative values other than EOF, which a
                      // plain char above 127 can be, as in UTF-8 paths; hence the casts.
                      return std::tolower(static_cast<unsigned char>(a)) ==
                             std::tolower(static_cast<unsigned char>(b));
                    });
}

// Only the end of the word is compared, so ".wcx" does not cover "a.wcx64" and the longer suffix
// needs its own entry.
bool LooksLikePlugin(std::string_view word) {
  for (std::string_view suffix : {".wcx", ".wcx64", ".so", ".dll"}) {
    if (EndsWithNoCase(word, suffix)) return true;
  }
  return false;
}

// Matches the exact name, case included. The pointer stays good for the whole run because the
// table is a function-local static that is never changed.
const CommandInfo* FindCommand(std::string_view name) {
  for (const CommandInfo& command : AllCommands()) {
    if (command.name == name) return &command;
  }
  return nullptr;
}

bool IsKeepOption(std::string_view word) { return word == "-k" || word == "--keep"; }

// Being noreturn, it lets ProgressMode and TimeFormatOf end on this call without a return value.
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
    // The next word is taken whatever it looks like: "--plugin --keep" makes "--keep" the plugin
    // path.
    if (index + 1 >= arguments.size()) UsageError(std::string(name) + " needs a value");
    // The index is left on the value, and the caller's loop then steps past it.
    value = arguments[++index];
    return true;
  }
  // The size test keeps word[name.size()] in range, and the '=' test stops "--timer" from passing
  // for "--time". For "--time=dos" the name has 6 characters, so the value starts at 7: "dos".
  // "--time=" gives an empty value, which is still taken.
  if (word.size() > name.size() && word.compare(0, name.size(), name) == 0 &&
      word[name.size()] == '=') {
    value = word.substr(name.size() + 1);
    return true;
  }
  return false;
}

}  // namespace

const std::vector<CommandInfo>& AllCommands() {
  // The two numbers are the fewest and most arguments allowed. The order here is the order in the
  // help, and each '\n' in a summary starts a line that UsageText indents.
  static const std::vector<CommandInfo> commands{
      {"info", "", "show exports, capabilities and what each command calls", 0, 0, {}},
      {"list", "ARCHIVE", "list the entries of ARCHIVE", 1, 1, kReadSteps},
      {"test", "ARCHIVE", "test every entry of ARCHIVE", 1, 1, kReadSteps},
      {"extract", "[-k] ARCHIVE [DIR]",
       "extract ARCHIVE into DIR (default: the current\n"
       "directory), creating its folders; existing files are\n"
       "replaced, or kept with -k; entries that would land\n"
       "outside DIR are refused",
       1, 2, kReadSteps},
      {"pack",
       "ARCHIVE PATH...",
       "pack files and folders into a new ARCHIVE, named\n"
       "relative to the folder that holds them all; an\n"
       "existing ARCHIVE is replaced once the plugin succeeded",
       2,
       kAnyNumber,
       {{"PackFilesW", "PackFiles"}}},
      {"delete",
       "ARCHIVE NAME...",
       "delete entries, named as list shows them; NAME/ is a\n"
       "folder with everything in it (sent as NAME/*.*)",
       2,
       kAnyNumber,
       {{"DeleteFilesW", "DeleteFiles"}}},
      {"mempack",
       "ARCHIVE < DATA",
       "pack standard input in memory into ARCHIVE; the plugin\n"
       "names the entry (zorvent: ARCHIVE's name less its last\n"
       "extension, with .tar for the one before: x.tar.apl and\n"
       "x.apl hold x.tar, a.b.c.apl holds a.b.tar)",
       1,
       1,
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
    // Returns at once, so later words are not checked, while a bad option before it has already
    // thrown.
    if (word == "--help" || word == "-h") {
      line.action = CommandLine::Action::kHelp;
      return line;
    }
    if (word == "--version") {
      line.action = CommandLine::Action::kVersion;
      return line;
    }
    if (IsKeepOption(word)) {
      line.keep = true;
    } else if (TakeValue(arguments, index, "--plugin", value)) {
      line.plugin = value;
    } else if (TakeValue(arguments, index, "--ini", value)) {
      line.ini = value;
    } else if (TakeValue(arguments, index, "--progress", value)) {
      line.progress = ProgressMode(value);
    } else if (TakeValue(arguments, index, "--time", value)) {
      // A lone "-" is not treated as an option; it ends the loop and is then looked up as a
      // command.
      line.time_format = TimeFormatOf(value);
    } else if (word.size() > 1 && word[0] == '-') {
      UsageError("unknown option '" + word + "'");
    } else {
      break;
    }
  }
  // A known command name wins over the plugin reading, and the word after must be a command.
  // "x.wcx list a.apl" sets the plugin to x.wcx and leaves the index on "list"; "x.wcx --keep
  // list" fails as unknown command 'x.wcx'.
  if (index < arguments.size() && !FindCommand(arguments[index]) &&
      LooksLikePlugin(arguments[index]) && index + 1 < arguments.size() &&
      FindCommand(arguments[index + 1])) {
    if (line.plugin) UsageError("the plugin is given twice");
    line.plugin = arguments[index++];
  }
  if (index >= arguments.size()) UsageError("no command given");
  line.command = FindCommand(arguments[index]);
  if (line.command == nullptr) UsageError("unknown command '" + arguments[index] + "'");
  // extract's own option may also follow its name, as with tar and unzip.
  while (line.command->name == "extract" && index + 1 < arguments.size() &&
         IsKeepOption(arguments[index + 1])) {
    line.keep = true;
    // The index stays on the last -k, so the arguments start right after it: "extract -k a.apl
    // out" leaves "a.apl" and "out".
    ++index;
  }
  // Tested only now because -k may come before the command is known.
  if (line.keep && line.command->name != "extract")
    UsageError("-k (--keep) applies to extract only");
  line.arguments.assign(arguments.begin() + static_cast<std::ptrdiff_t>(index + 1),
                        arguments.end());
  const std::size_t count = line.arguments.size();
  // kAnyNumber is the largest size_t, so the upper test can't hold for commands that use it.
  if (count < line.command->min_arguments || count > line.command->max_arguments) {
    UsageError("usage: wcxhost " + std::string(line.command->name) +
               (line.command->arguments.empty() ? "" : " ") + std::string(line.command->arguments));
  }
  return line;
}

std::string UsageText() {
  std::string text =
      "Usage: wcxhost [OPTIONS] COMMAND ARGS...\n"
      "       wcxhost PLUGIN COMMAND ARGS...   (PLUGIN: .wcx, .wcx64, .so or .dll)\n"
      "\n"
      "Loads a WCX packer plugin and drives it as a file manager does, through its\n"
      "Unicode functions where it has them, else its ANSI ones.\n"
      "\n"
      "Commands:\n";
  // Summaries start at this column: two leading spaces plus a head padded to 24. A head of up to
  // 22 characters shares the line, so "mempack ARCHIVE < DATA" (22) just fits, while "extract [-k]
  // ARCHIVE [DIR]" (26) stands alone.
  constexpr std::size_t kColumn = 26;
  for (const CommandInfo& command : AllCommands()) {
    std::string head = std::string(command.name) + (command.arguments.empty() ? "" : " ") +
                       std::string(command.arguments);
    // A head too long for its column stands on a line of its own.
    if (head.size() + 2 > kColumn - 2) head += "\n" + std::string(kColumn, ' ');
    // The max keeps resize from cutting a long head, which already ends in its own newline and
    // indent.
    head.resize(std::max<std::size_t>(head.size(), kColumn - 2), ' ');
    std::string summary(command.summary);
    // Searching on from at + 1 lands in the spaces just inserted, which hold no newline, so each
    // break is indented once.
    for (std::size_t at = summary.find('\n'); at != std::string::npos;
         at = summary.find('\n', at + 1)) {
      summary.insert(at + 1, kColumn, ' ');
    }
    text += "  " + head + summary + "\n";
  }
  text +=
      "\n"
      "Options:\n"
#ifdef _WIN32
      "  --plugin PATH     the plugin to load (default: zorvent.wcx64 beside wcxhost.exe,\n"
      "                    else ..\\lib\\zorvent\\zorvent.wcx64 from there)\n"
      "  --ini PATH        the configuration file handed to the plugin (a PATH ending\n"
      "                    in .ini, or a file that exists), else the folder for it,\n"
      "                    with wcx.ini in it; default: %APPDATA%\\zorvent\\wcx.ini\n"
#else
      "  --plugin PATH     the plugin to load (default: zorvent.wcx beside wcxhost,\n"
      "                    else ../lib/zorvent/zorvent.wcx from there, as installed)\n"
      "  --ini PATH        the configuration file handed to the plugin (a PATH ending\n"
      "                    in .ini, or a file that exists), else the folder for it,\n"
      "                    with wcx.ini in it; default:\n"
      "                    $XDG_CONFIG_HOME/zorvent/wcx.ini,\n"
      "                    else ~/.config/zorvent/wcx.ini\n"
#endif
      "                    Its folder is the configuration folder, created when\n"
      "                    missing; the plugin keeps its settings there (zorvent:\n"
      "                    aplib-config.ini).\n"
#ifdef _WIN32
      "  --time FORMAT     read entry times as dos (the default: Windows plugins report DOS\n"
      "                    dates and times) or unix times\n"
#else
      "  --time FORMAT     entry times as unix (the default and the only one that\n"
      "                    applies: Linux plugins report Unix times; dos is refused)\n"
#endif
      "  -k, --keep        extract: leave a file that exists alone; it is reported as\n"
      "                    skipped, and the exit status is then 1\n"
      "  --progress MODE   auto, bar, lines or off (default: auto, a bar on a terminal)\n"
      "  --help            show this text\n"
      "  --version         show the version\n"
      "\n"
      "Exit status:\n"
      "  0       success\n"
      "  1       the operation failed: the plugin's code and, where known, the reason\n"
      "          behind it are printed; or, with -k, a file was skipped\n"
      "  2       a usage error, or ARCHIVE is one of the PATHs to pack or the plugin\n"
      "          being used\n"
      "  3       the plugin can't be loaded, is no packer plugin, or lacks an export\n"
      "          the command needs\n"
#ifdef _WIN32
      "  128+N   stopped by Ctrl+C (130) or Ctrl+Break (149): the plugin was asked to\n"
      "          stop, and what wcxhost made was removed; a second one ends wcxhost\n"
      "          at once\n";
#else
      "  128+N   stopped by signal N (130 SIGINT, Ctrl+C; 143 SIGTERM; 129 SIGHUP):\n"
      "          the plugin was asked to stop, and what wcxhost made was removed; a\n"
      "          second signal ends wcxhost at once\n";
#endif
  return text;
}

}  // namespace wcxhost
