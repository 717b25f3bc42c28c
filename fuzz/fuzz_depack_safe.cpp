// aPsafe_depack (and aPsafe_get_orig_size) on any bytes into any output size. The first
// four bytes choose the output size; buffers are exactly their sizes.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "aplib.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 4) return 0;
  std::uint32_t wanted;
  std::memcpy(&wanted, data, 4);
  std::vector<std::uint8_t> src(data + 4, data + size);
  // Usually the size the header names, so the unpacking itself runs; else any size.
  std::uint32_t dst_len = wanted % (1u << 20);
  std::uint32_t orig = APLIB_ERROR;
  if (src.size() >= 24) {
    orig = aPsafe_get_orig_size(src.data());
    if ((wanted & 3) != 0 && orig != APLIB_ERROR && orig < (1u << 22)) dst_len = orig;
  }
  std::vector<std::uint8_t> dst(dst_len);
  const std::uint32_t got =
      aPsafe_depack(src.data(), static_cast<std::uint32_t>(src.size()), dst.data(), dst_len);
  if (got != APLIB_ERROR && (got > dst_len || got != orig))
    fuzz::Fail("answered a size other than the header's, or more than the output holds");
  return 0;
}
