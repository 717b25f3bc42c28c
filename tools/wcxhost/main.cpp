// wcxhost: loads a WCX packer plugin and lists, tests, extracts and packs with it.
#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "command_line.h"
#include "commands.h"
#include "host_error.h"
#include "host_setup.h"
#include "interrupt.h"
#include "plugin_calls.h"
#include "plugin_loader.h"
#include "system.h"
#include "text.h"

#ifndef ZORVENT_VERSION
// Used when the build defines no version, so that --version still has something to print.
#define ZORVENT_VERSION "unknown"
#endif

namespace wcxhost {
namespace {

// Indexes the arguments without checking how many there are, so their number must be settled
// before this call.
int Dispatch(const Plugin& plugin, const CommandLine& line) {
  interrupt::StopIfRequested();  // a signal while the plugin was loaded: nothing made yet
  const std::string_view name = line.command->name;
  const std::vector<std::string>& args = line.arguments;
  auto path = [&](std::size_t index) { return text::PathFromUtf8(args[index]); };
  if (name == "info") return RunInfo(plugin);
  if (name == "list")
    return RunList(plugin, path(0), line.time_format.value_or(NativeTimeFormat()));
  if (name == "test") return RunTest(plugin, path(0));
  if (name == "extract") {
    return RunExtract(plugin, path(0), args.size() > 1 ? path(1) : std::filesystem::current_path(),
                      line.keep);
  }
  if (name == "pack") {
    // The first argument is the archive and the rest are sources: "a.zip x y" packs x and y into
    // a.zip.
    std::vector<std::filesystem::path> sources;
    for (std::size_t i = 1; i < args.size(); ++i) sources.push_back(path(i));
    return RunPack(plugin, path(0), sources);
  }
  if (name == "delete")
    return RunDelete(plugin, path(0), std::vector<std::string>(args.begin() + 1, args.end()));
  // A name matched by no test above ends up here, so a new command needs its own branch before
  // this line.
  return RunMemPack(plugin, path(0));
}

// The signal handlers go in before the plugin is loaded, so that an interrupt during loading is
// remembered until Dispatch looks for it. Help and version return early and work without a plugin.
int Run(const std::vector<std::string>& arguments) {
  system::PrepareConsoleOutput();
  interrupt::Install();
  const CommandLine line = ParseCommandLine(arguments);
  if (line.action == CommandLine::Action::kHelp) {
    std::fputs(UsageText().c_str(), stdout);
    return kExitOk;
  }
  if (line.action == CommandLine::Action::kVersion) {
    std::printf("wcxhost %s\n", ZORVENT_VERSION);
    return kExitOk;
  }
  progress::SetMode(line.progress);
  if (line.time_format && *line.time_format != NativeTimeFormat() &&
      NativeTimeFormat() == TimeFormat::kUnix) {
    // A DOS reading of a Unix time shows hours like 31: refuse rather than print nonsense.
    throw HostError(
        kExitUsage,
        "--time dos does not apply on Linux: plugins here report entry times as Unix times, "
        "which wcxhost shows by default");
  }
  // The default places are searched only when no plugin was named, so a named one never fails
  // because they are empty.
  Plugin plugin =
      Plugin::Load(line.plugin ? text::PathFromUtf8(*line.plugin)
                               : FindDefaultPlugin(system::ExecutablePath().parent_path()));
  // Comes before IntroduceHost, which creates the configuration folder and calls into the plugin.
  RequireExports(plugin, line.command->name, line.command->steps);
  IntroduceHost(plugin, line.ini ? IniPathFrom(text::PathFromUtf8(*line.ini)) : DefaultIniPath());
  const int status = Dispatch(plugin, line);
  // Flushed while the plugin is still loaded, because `plugin` is destroyed only on return.
  std::fflush(stdout);
  return status;
}

// Turns exceptions into exit statuses. A HostError brings its own, such as 130 after SIGINT (128 +
// 2); other standard exceptions give kExitFailed.
int RunReportingFailures(const std::vector<std::string>& arguments) {
  try {
    return Run(arguments);
  } catch (const HostError& error) {
    // Results printed so far go out first, so that the error follows them when both streams share
    // a terminal.
    std::fflush(stdout);
    std::fprintf(stderr, "wcxhost: %s\n", error.what());
    return error.status();
  } catch (const std::exception& error) {
    std::fflush(stdout);
    std::fprintf(stderr, "wcxhost: %s\n", error.what());
    return kExitFailed;
  }
}

}  // namespace
}  // namespace wcxhost

#ifdef _WIN32
int wmain(int argc, wchar_t** argv) {
  std::vector<std::string> arguments;
  // Converted to UTF-8 here, so that the code from RunReportingFailures on handles one encoding on
  // each platform.
  for (int i = 1; i < argc; ++i) arguments.push_back(wcxhost::text::Utf8FromWide(argv[i]));
  return wcxhost::RunReportingFailures(arguments);
}
#else
int main(int argc, char** argv) {
  return wcxhost::RunReportingFailures(std::vector<std::string>(argv + 1, argv + argc));
}
#endif
