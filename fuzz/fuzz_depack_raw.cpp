// aP_depack_asm_safe on any bytes into any output size. The first four bytes choose the
// output size; source and output are heap blocks of exactly their sizes, so a single byte
// read or written past either is a finding.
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
  const std::uint32_t dst_len = wanted % (1u << 20);  // any size up to 1 MiB
  std::vector<std::uint8_t> src(data + 4, data + size);
  std::vector<std::uint8_t> dst(dst_len);
  const std::uint32_t got =
      aP_depack_asm_safe(src.data(), static_cast<std::uint32_t>(src.size()), dst.data(), dst_len);
  if (got != APLIB_ERROR && got > dst_len) fuzz::Fail("answered more bytes than the output holds");
  return 0;
}
