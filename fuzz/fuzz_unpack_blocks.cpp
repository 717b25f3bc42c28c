// UnpackBlocks on any block stream, through the real compression library loaded from the
// fuzz program's folder as the plugin loads it from its own.
#include <dlfcn.h>

#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>

#include "blocks.h"
#include "failure.h"
#include "fuzz_support.h"
#include "module_start.h"
#include "platform.h"
#include "progress.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  InitializeModule();
  PluginDir = platform::AnsiToUtf16(fuzz::ExecutableDir() + "/");
  TempDir = platform::AnsiToUtf16(fuzz::ScratchDir() + "/");
  // Held for the whole run: the binding loads and releases the library for each stream,
  // and its coverage counters must stay mapped.
  static void* held = dlopen((fuzz::ExecutableDir() + "/aplib64.so").c_str(), RTLD_NOW);
  if (held == nullptr) fuzz::Fail("cannot load aplib64.so beside the fuzz program");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const std::string source = fuzz::ScratchDir() + "/stream.bin";
  fuzz::WriteWholeFile(source, data, size);
  try {
    // The entry's size is unknown here: the largest one lets every claim below 2 GiB
    // through (the heap refuses those above 256 MiB here, see fuzz_support.cpp), and the
    // stream then ends short of it, which fails as bad data. The bytes go nowhere, as in a
    // test.
    platform::File in(platform::AnsiToUtf16(source), platform::Access::Read, platform::Share::Read,
                      platform::Disposition::OpenExisting);
    const TUnpackJob job{TProgressSink{}, "stream.bin", std::numeric_limits<std::int32_t>::max(),
                         TThreadsSetting{}};
    UnpackBlocks(in, in.Size(), nullptr, job);
  } catch (const TFailure&) {
  }
  return 0;
}
