// ParseMetadata on any text, the number readers on the same text, and the comma text read
// back after being written out again.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "archive_info.h"
#include "fuzz_support.h"
#include "listing.h"
#include "metadata.h"
#include "platform.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  TArchiveInfo info;
  info.metadata_text = text;
  ParseMetadata(info);
  if (ListedEntryName(info.entry_name, "/archives/x.apl").size() > 259)
    fuzz::Fail("a listed name is longer than the host's field");

  const std::u16string wide = platform::AnsiToUtf16(text);
  (void)TryReadNumber32(wide);
  (void)ReadNumber64(wide);

  // Items written out and read again are the same items. The writer never writes an
  // empty item (an empty value has none), so those are left out.
  auto items = SplitItems(wide);
  std::erase_if(items, [](const std::u16string& item) { return item.empty(); });
  if (SplitItems(JoinItems(items)) != items) fuzz::Fail("comma text does not read back");
  return 0;
}
