// The fixture of the tests that run wcxhost as a program: a folder of the test's own, an
// archive the fake plugin serves, and wcxhost run with the fake plugin, a configuration file in
// that folder and plain progress lines.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "run_process.h"
#include "system.h"
#include "test_files.h"

namespace wcxhost::test {

namespace fs = std::filesystem;

inline fs::path Full(const fs::path& path) {
  fs::path full = fs::absolute(path).lexically_normal();
  full.make_preferred();
  return full;
}

class WcxhostRun : public ::testing::Test {
 protected:
  void SetUp() override {
    // Parameterised names hold a '/': one folder per test, none left behind.
    const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string(test->test_suite_name()) + "-" + test->name();
    std::replace(name.begin(), name.end(), '/', '-');
    // The process id keeps runs of other build trees on the machine out of this folder.
    dir_ = Full(fs::temp_directory_path() /
                ("wcxhost-test-" + std::to_string(system::ProcessId()) + "-" + name));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    archive_ = dir_ / "sample.fake";
    WriteFile(archive_, "any bytes: the fake plugin serves its entries from memory");
  }
  void TearDown() override {
    std::error_code ignored;
    fs::remove_all(dir_, ignored);
  }

  // wcxhost exactly as given.
  ProcessResult RunRaw(const std::vector<std::string>& arguments, const std::string& mode = "",
                       const fs::path& stdin_file = {}) {
    return RunProgram(Full(WCXHOST_PATH), arguments, mode, stdin_file);
  }

  // A copy of wcxhost elsewhere, as given.
  ProcessResult RunProgram(const fs::path& program, const std::vector<std::string>& arguments,
                           const std::string& mode = "", const fs::path& stdin_file = {}) {
    const fs::path config = dir_ / "config";
    return RunProcess(program, arguments,
                      {{"FAKEWCX_LOG", log_().string()},
                       {"FAKEWCX_MODE", mode},
                       {"TZ", "UTC0"},
                       {"XDG_CONFIG_HOME", config.string()},
                       {"APPDATA", config.string()}},
                      stdin_file, dir_);
  }

  // wcxhost with the fake plugin, a configuration file in the test's directory and plain
  // progress lines.
  ProcessResult Run(std::vector<std::string> arguments, const std::string& mode = "",
                    const fs::path& stdin_file = {}) {
    return RunWith(Full(FAKE_PLUGIN_PATH), std::move(arguments), mode, stdin_file);
  }

  ProcessResult RunWith(const fs::path& plugin, std::vector<std::string> arguments,
                        const std::string& mode = "", const fs::path& stdin_file = {}) {
    arguments.insert(arguments.begin(), {"--plugin", plugin.string(), "--ini", ini_().string(),
                                         "--progress", "lines"});
    return RunRaw(arguments, mode, stdin_file);
  }

  // A copy of a fake plugin under our own plugin's name, alone in a folder.
  fs::path AsZorvent(const fs::path& plugin) {
    const fs::path copy = dir_ / "alone" / ("zorvent" + plugin.extension().string());
    fs::create_directories(copy.parent_path());
    fs::copy_file(plugin, copy, fs::copy_options::overwrite_existing);
    return copy;
  }

  std::vector<std::string> Calls() const {
    std::vector<std::string> calls;
    std::istringstream log(ReadFile(log_()));
    for (std::string line; std::getline(log, line);) calls.push_back(line);
    return calls;
  }

  std::vector<std::string> CallsStartingWith(const std::string& prefix) const {
    std::vector<std::string> found;
    for (const std::string& call : Calls()) {
      if (call.rfind(prefix, 0) == 0) found.push_back(call);
    }
    return found;
  }

  // wcxhost's partial archives, named "<stem>.wcxhost-<pid><extension>", are all gone.
  void ExpectNoPartialArchive() const {
    for (const fs::directory_entry& entry : fs::directory_iterator(dir_)) {
      EXPECT_FALSE(Contains(entry.path().filename().string(), "wcxhost-"))
          << "left behind: " << entry.path();
    }
  }

  fs::path log_() const { return dir_ / "calls.log"; }
  fs::path ini_() const { return dir_ / "cfg" / "wcx.ini"; }

  fs::path dir_;
  fs::path archive_;
};

}  // namespace wcxhost::test
