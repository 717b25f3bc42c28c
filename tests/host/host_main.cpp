// The host test program. Before the plugin is loaded the environment's temporary folder
// is pointed at a fresh scratch folder (the plugin reads it once, at load), so every test
// can check that nothing is left there.
#include <cstdio>
#include <random>
#include <string>

#include "host_support.h"

namespace {

host::fs::path FreshRoot() {
  std::random_device seed;
  const host::fs::path base = host::fs::temp_directory_path();
  for (;;) {
    const host::fs::path root = base / ("zorvent-host-" + std::to_string(seed()));
    if (host::fs::create_directory(root)) return root;
  }
}

// The value of --NAME=VALUE among the arguments gtest left, or empty.
std::string Option(int argc, char** argv, const std::string& name) {
  const std::string prefix = "--" + name + "=";
  for (int i = 1; i < argc; ++i)
    if (std::string(argv[i]).rfind(prefix, 0) == 0)
      return std::string(argv[i]).substr(prefix.size());
  return {};
}

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  if (GTEST_FLAG_GET(list_tests)) return RUN_ALL_TESTS();

  host::THostSetup& setup = host::Host();
  setup.bin = host::ExecutablePath().parent_path();
  setup.original_cwd = host::fs::current_path();
  // A second process started by a test works in the first one's root and leaves it there.
  const std::string child_root = Option(argc, argv, "child-root");
  setup.child_dir = Option(argc, argv, "child-dir");
  setup.root = child_root.empty() ? FreshRoot() : host::fs::path(child_root);
  setup.environment_temp = setup.root / "tmp";
  host::fs::create_directories(setup.environment_temp);
  host::fs::create_directories(setup.root / "config");
  if (host::kWindows) {
    host::SetEnvironment("TMP", setup.environment_temp);
    host::SetEnvironment("TEMP", setup.environment_temp);
  } else {
    host::SetEnvironment("TMPDIR", setup.environment_temp);
  }
  setup.plugin_temp = host::PluginTempFolder(setup.environment_temp);

  setup.plugin = std::make_unique<host::TPlugin>(setup.bin / host::kPluginFileName);
  int result = 1;
  if (!setup.plugin->Problem().empty()) {
    std::fprintf(stderr, "%s\n", setup.plugin->Problem().c_str());
  } else if (!host::fs::is_directory(setup.plugin_temp)) {
    std::fprintf(stderr, "the plugin did not make its temporary folder %s\n",
                 setup.plugin_temp.string().c_str());
  } else {
    result = RUN_ALL_TESTS();
  }
  setup.plugin.reset();
  host::fs::current_path(setup.original_cwd);
  if (child_root.empty()) host::RemoveTree(setup.root);
  return result;
}
