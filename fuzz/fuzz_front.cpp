// The archive front reader on any first bytes of a file, and the recognition of the file.
#include <cstddef>
#include <cstdint>
#include <string>

#include "archive_info.h"
#include "failure.h"
#include "fuzz_support.h"
#include "listing.h"
#include "metadata.h"
#include "platform.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const std::string path = fuzz::ScratchDir() + "/front.apl";
  fuzz::WriteWholeFile(path, data, size);
  (void)CanYouHandleThisFile(path);
  TArchiveInfo info;
  try {
    ReadArchiveFront(platform::AnsiToUtf16(path), info);
  } catch (const TFailure&) {
    return 0;
  }
  if (info.metadata_length >= 0 &&
      info.metadata_text.size() != static_cast<std::size_t>(info.metadata_length) + 1)
    fuzz::Fail("the metadata text is not the length its field gives");
  return 0;
}
