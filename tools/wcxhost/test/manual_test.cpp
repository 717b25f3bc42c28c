// The manual page and the README's command-line section say what `wcxhost --help` says: every
// command and option it prints is in both, and neither names an option it lacks.
#include <gtest/gtest.h>

#include <cctype>
#include <set>

#include "wcxhost_run.h"

namespace wcxhost::test {
namespace {

void ReplaceAll(std::string& text, const std::string& from, const std::string& to) {
  for (std::size_t at = text.find(from); at != std::string::npos;
       at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
}

// The manual's roff as plain words: "\-" is a hyphen, font changes and font macros go.
std::string ManualText() {
  std::string text = ReadFile(WCXHOST_MANUAL_PATH);
  ReplaceAll(text, "\\-", "-");
  for (const char* font : {"\\fB", "\\fI", "\\fR", "\\fP"}) ReplaceAll(text, font, "");
  for (const char* macro : {".B ", ".I ", ".BI ", ".IB ", ".BR ", ".RB ", ".IR ", ".RI "})
    ReplaceAll(text, std::string("\n") + macro, "\n");
  return text;
}

// README.md from "## Command line" up to the next section.
std::string ReadmeCommandLine() {
  const std::string readme = ReadFile(README_PATH);
  const std::size_t start = readme.find("\n## Command line\n");
  if (start == std::string::npos) return {};
  return readme.substr(start, readme.find("\n## ", start + 1) - start);
}

bool IsNameChar(char c) { return (c >= 'a' && c <= 'z') || c == '-'; }

// The options a text names: "--word" anywhere, and "-x" (one letter) when `short_too`.
std::set<std::string> OptionsIn(const std::string& text, bool short_too) {
  std::set<std::string> found;
  for (std::size_t at = text.find('-'); at != std::string::npos; at = text.find('-', at + 1)) {
    if (at > 0 &&
        (IsNameChar(text[at - 1]) || std::isalnum(static_cast<unsigned char>(text[at - 1]))))
      continue;
    std::size_t end = at + 1;
    while (end < text.size() && IsNameChar(text[end])) ++end;
    const std::string word = text.substr(at, end - at);
    const bool long_option = word.size() > 3 && word[1] == '-' && word[2] != '-';
    const bool short_option = short_too && word.size() == 2 && word[1] != '-';
    if (long_option || short_option) found.insert(word);
    at = end - 1;
  }
  return found;
}

// The commands of the usage text: the first word of each line of its Commands section.
std::set<std::string> CommandsIn(const std::string& usage) {
  std::set<std::string> found;
  std::istringstream lines(
      usage.substr(usage.find("Commands:"), usage.find("Options:") - usage.find("Commands:")));
  for (std::string line; std::getline(lines, line);) {
    if (line.size() > 2 && line.compare(0, 2, "  ") == 0 && line[2] >= 'a' && line[2] <= 'z')
      found.insert(line.substr(2, line.find(' ', 2) - 2));
  }
  return found;
}

TEST_F(WcxhostRun, ManualAndReadmeNameEveryCommandAndOptionOfHelp) {
  const ProcessResult help = RunRaw({"--help"});
  ASSERT_EQ(help.status, 0);
  const std::string usage = help.out;
  const std::set<std::string> commands = CommandsIn(usage);
  const std::set<std::string> options = OptionsIn(usage.substr(usage.find("Options:")), true);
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
    for (const std::string& named : OptionsIn(text, false)) {
      EXPECT_TRUE(options.count(named)) << named << " is documented but not in --help";
    }
  }
}

}  // namespace
}  // namespace wcxhost::test
