// The manual page and the README's command-line section say what `wcxhost --help` says: every
// command and option it prints is in both, and neither names an option it lacks.
#include <gtest/gtest.h>

#include <regex>
#include <set>

#include "wcxhost_run.h"

namespace wcxhost::test {
namespace {

// The manual's roff as plain words: "\-" is a hyphen, font changes go.
std::string ManualText() {
  std::string text = ReadFile(WCXHOST_MANUAL_PATH);
  text = std::regex_replace(text, std::regex(R"(\\-)"), "-");
  text = std::regex_replace(text, std::regex(R"(\\f[BIRP])"), "");
  return std::regex_replace(text, std::regex(R"(\n\.(B|I|BI|IB|BR|RB|IR|RI) )"), "\n");
}

// README.md from "## Command line" up to the next section.
std::string ReadmeCommandLine() {
  const std::string readme = ReadFile(README_PATH);
  const std::size_t start = readme.find("\n## Command line\n");
  if (start == std::string::npos) return {};
  return readme.substr(start, readme.find("\n## ", start + 1) - start);
}

std::set<std::string> Matches(const std::string& text, const std::string& pattern) {
  std::set<std::string> found;
  const std::regex expression(pattern);
  for (auto it = std::sregex_iterator(text.begin(), text.end(), expression);
       it != std::sregex_iterator(); ++it) {
    found.insert((*it)[1].str());
  }
  return found;
}

TEST_F(WcxhostRun, ManualAndReadmeNameEveryCommandAndOptionOfHelp) {
  const ProcessResult help = RunRaw({"--help"});
  ASSERT_EQ(help.status, 0);
  const std::string usage = help.out;
  const std::set<std::string> commands = Matches(
      usage.substr(usage.find("Commands:"), usage.find("Options:") - usage.find("Commands:")),
      R"(\n  ([a-z]+)[ \n])");
  const std::set<std::string> options = Matches(usage, R"((--[a-z][a-z-]*|-[a-z])[ ,\n])");
  ASSERT_EQ(commands.size(), 7u) << usage;
  ASSERT_GE(options.size(), 8u) << usage;

  const std::string manual = ManualText();
  const std::string readme = ReadmeCommandLine();
  ASSERT_FALSE(readme.empty()) << "README.md has no Command line section";
  for (const std::string& command : commands) {
    EXPECT_TRUE(Contains(manual, "\nwcxhost " + command)) << "the manual lacks " << command;
    EXPECT_TRUE(Contains(readme, "\nwcxhost " + command)) << "README lacks " << command;
  }
  for (const std::string& option : options) {
    EXPECT_TRUE(Contains(manual, option)) << "the manual lacks " << option;
    EXPECT_TRUE(Contains(readme, "`" + option)) << "README lacks " << option;
  }
  // And neither tells of an option wcxhost does not have.
  for (const std::string& text : {manual, readme}) {
    for (const std::string& named : Matches(text, R"((--[a-z][a-z-]*))")) {
      EXPECT_TRUE(options.count(named)) << named << " is documented but not in --help";
    }
  }
}

}  // namespace
}  // namespace wcxhost::test
