// aP_depack_asm_safe on any bytes into any output size. The first four bytes choose the
// output size; source and output are heap blocks of exactly their sizes, so a single byte
// read or written past either is a finding. Every build of the fast loops this CPU runs
// must answer as the careful path does, with the same bytes.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "aplib.h"
#include "depack.h"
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
  if (src.empty() || dst_len == 0) return 0;
  std::vector<std::uint8_t> careful(dst_len);
  const std::uint32_t want = aplib::depack_raw_with(aplib::FastLoop::Careful, src.data(),
                                                    src.size(), careful.data(), dst_len);
  for (const auto loop : {aplib::FastLoop::Generic, aplib::FastLoop::Bmi2, aplib::FastLoop::Pext}) {
    if (!aplib::fast_loop_runs_here(loop)) continue;
    std::vector<std::uint8_t> fast(dst_len);
    const std::uint32_t answer =
        aplib::depack_raw_with(loop, src.data(), src.size(), fast.data(), dst_len);
    if (answer != want) fuzz::Fail("a fast build answered otherwise than the careful path");
    if (want != APLIB_ERROR && std::memcmp(fast.data(), careful.data(), want) != 0)
      fuzz::Fail("a fast build unpacked other bytes than the careful path");
  }
  return 0;
}
