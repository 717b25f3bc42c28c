// Any file handed to the built plugin as a file manager hands it: OpenArchive, ReadHeader,
// ProcessFile with PK_TEST and PK_EXTRACT, CloseArchive. Besides crashes, a finding is a
// temporary file left behind, or an extraction that failed yet left its destination.
#include <dlfcn.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz_support.h"
#include "wcxhead.h"

namespace {

struct TPlugin {
  OpenArchiveFn OpenArchive;
  ReadHeaderFn ReadHeader;
  ProcessFileFn ProcessFile;
  CloseArchiveFn CloseArchive;
  CanYouHandleThisFileFn CanYouHandleThisFile;
};

TPlugin g_plugin;
std::string g_temp;  // the plugin's own temporary folder inside our scratch folder

template <typename T>
T Resolve(void* module, const char* name) {
  void* address = dlsym(module, name);
  if (address == nullptr) fuzz::Fail(name);
  return reinterpret_cast<T>(address);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // The plugin takes its temporary folder from TMPDIR when it loads: one of our own, so
  // parallel fuzzing processes never share it and leftovers can be seen.
  setenv("TMPDIR", fuzz::ScratchDir().c_str(), 1);
  g_temp = fuzz::ScratchDir() + "/zorvent-" + std::to_string(getuid());
  const std::string dir = fuzz::ExecutableDir();
  // Held for the whole run, as is the library beside it whose counters must stay mapped.
  static void* codec = dlopen((dir + "/aplib64.so").c_str(), RTLD_NOW);
  static void* module = dlopen((dir + "/zorvent.wcx").c_str(), RTLD_NOW);
  if (codec == nullptr || module == nullptr) fuzz::Fail("cannot load the plugin or aplib64.so");
  g_plugin = {Resolve<OpenArchiveFn>(module, "OpenArchive"),
              Resolve<ReadHeaderFn>(module, "ReadHeader"),
              Resolve<ProcessFileFn>(module, "ProcessFile"),
              Resolve<CloseArchiveFn>(module, "CloseArchive"),
              Resolve<CanYouHandleThisFileFn>(module, "CanYouHandleThisFile")};
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static std::string archive = fuzz::ScratchDir() + "/input.apl";
  static std::string target = fuzz::ScratchDir() + "/extracted.bin";
  fuzz::WriteWholeFile(archive, data, size);
  (void)g_plugin.CanYouHandleThisFile(archive.data());

  tOpenArchiveData open{};
  open.ArcName = archive.data();
  open.OpenMode = PK_OM_EXTRACT;
  HANDLE handle = g_plugin.OpenArchive(&open);
  if (handle == nullptr) return 0;
  for (int operation : {PK_TEST, PK_EXTRACT}) {
    tHeaderData header{};
    if (g_plugin.ReadHeader(handle, &header) != E_SUCCESS) continue;
    const int result = operation == PK_TEST
                           ? g_plugin.ProcessFile(handle, PK_TEST, nullptr, nullptr)
                           : g_plugin.ProcessFile(handle, PK_EXTRACT, nullptr, target.data());
    if (result != E_SUCCESS && fuzz::Exists(target))
      fuzz::Fail("a failed extraction left its destination");
    unlink(target.c_str());
    if (g_plugin.ReadHeader(handle, &header) != E_END_ARCHIVE)
      fuzz::Fail("a second entry was listed");
  }
  g_plugin.CloseArchive(handle);
  if (!fuzz::IsEmptyDir(g_temp)) fuzz::Fail("a temporary file was left behind");
  return 0;
}
