// Any bytes packed with aPsafe_pack, then unpacked with aPsafe_depack and with
// aP_depack_asm_safe, give the same bytes. Work memory and output are heap blocks of
// exactly the sizes the library asks for, so packing past them is a finding.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "aplib.h"
#include "fuzz_support.h"

namespace {

// The packer calls this as it goes; a zero answer would make it stop, so 1 lets it run to the end.
std::uint32_t Progress(std::uint32_t total, std::uint32_t done, std::uint32_t, void*) {
  if (done > total) fuzz::Fail("progress beyond the input");
  return 1;
}

// Reads in the host's byte order and checks no bounds: the caller ensures that `at` + 4 stays
// within the block.
std::uint32_t HeaderField(const std::vector<std::uint8_t>& block, std::size_t at) {
  std::uint32_t value;
  std::memcpy(&value, block.data() + at, 4);
  return value;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto n = static_cast<std::uint32_t>(size);
  const std::vector<std::uint8_t> input(data, data + size);
  std::vector<std::uint8_t> workmem(aP_workmem_size(n));
  const std::uint32_t bound = aP_max_packed_size(n);
  std::vector<std::uint8_t> packed(bound);
  const std::uint32_t packed_size =
      aPsafe_pack(input.data(), packed.data(), n, workmem.data(), Progress, nullptr);
  if (packed_size == APLIB_ERROR) fuzz::Fail("packing failed");
  if (packed_size > bound) fuzz::Fail("packed more than aP_max_packed_size");
  packed.resize(packed_size);
  // resize alone keeps the larger allocation, where a read past the packed bytes would go
  // unnoticed.
  packed.shrink_to_fit();
  // The length is tested first because aPsafe_get_orig_size gets no length and reads the header
  // regardless.
  if (packed_size < 24 || aPsafe_get_orig_size(packed.data()) != n)
    fuzz::Fail("the header does not name the input's size");

  std::vector<std::uint8_t> out(n);
  if (aPsafe_depack(packed.data(), packed_size, out.data(), n) != n || out != input)
    fuzz::Fail("aPsafe_depack does not give the input back");

  const std::uint32_t header_size = HeaderField(packed, 4);
  // The upper bound keeps the iterator below inside `packed`: of 40 packed bytes, a 24-byte header
  // leaves 16 raw ones.
  if (header_size < 24 || header_size > packed_size) fuzz::Fail("the header size is wrong");
  // For empty input the vectors' data() may be null, so only the header checks and aPsafe_depack
  // cover it.
  if (n > 0) {
    const std::vector<std::uint8_t> raw(packed.begin() + header_size, packed.end());
    std::vector<std::uint8_t> out_raw(n);
    if (aP_depack_asm_safe(raw.data(), static_cast<std::uint32_t>(raw.size()), out_raw.data(), n) !=
            n ||
        out_raw != input)
      fuzz::Fail("aP_depack_asm_safe does not give the input back");
  }
  return 0;
}
