// The safe block's header checks: each damaged field is refused.
#include <gtest/gtest.h>

#include <functional>

#include "aplib.h"
#include "crc32.h"
#include "safe.h"
#include "test_inputs.h"

namespace {

using aplib::SafeHeader;

// Gives the same 5000 bytes on each call, so tests can build the input again for comparison and
// rely on its size.
Bytes good_input() { return text(5000, 51); }

struct HeaderCase {
  const char* name;
  // Can change the block's bytes, the parsed header and the destination length the depacker is
  // told. Header damage belongs in h, because h is written over the start of the block afterwards.
  std::function<void(Bytes& block, SafeHeader& h, uint32_t& dst_len)> damage;
  // Whether the block must still unpack after the change.
  bool sound;
};

class SafeHeaderCheck : public testing::TestWithParam<HeaderCase> {};

TEST_P(SafeHeaderCheck, DepackAnswers) {
  const Bytes in = good_input();
  Bytes block = pack_safe(in);
  // The header is read before the damage and written back after it, so a case can edit fields by
  // name and still resize the block.
  SafeHeader h = aplib::read_header(block.data());
  uint32_t dst_len = uint32_t(in.size());
  GetParam().damage(block, h, dst_len);
  aplib::write_header(block.data(), h);

  // The buffer is eight bytes larger than the length passed to the depacker.
  Bytes out(size_t(dst_len) + 8, 0);
  const uint32_t n = aPsafe_depack(block.data(), uint32_t(block.size()), out.data(), dst_len);
  // The expected count is the input's size and not dst_len: with a destination of 5100 the answer
  // is still 5000.
  if (GetParam().sound) {
    ASSERT_EQ(n, in.size());
    EXPECT_TRUE(std::equal(in.begin(), in.end(), out.begin()));
  } else {
    EXPECT_EQ(n, APLIB_ERROR);
  }
}

// Moves the stream behind a longer header.
void widen_header(Bytes& block, SafeHeader& h, uint32_t extra) {
  // The filler goes between the fixed fields and the stream, so with extra = 8 the stream starts
  // at byte 32 and header_size becomes 32. packed_size stays as it is, since the stream itself has
  // not changed.
  block.insert(block.begin() + aplib::kSafeHeaderSize, extra, 0x77);
  h.header_size += extra;
}

// The sound cases come first. A trailing byte is accepted because packed_size does not count it,
// while a truncated block has one byte fewer than packed_size claims. Byte 40 lies 16 bytes into
// the stream behind the 24-byte header, and its stored checksum is left alone, so the two
// disagree. A destination of 4999 is one short of the 5000 bytes needed.
INSTANTIATE_TEST_SUITE_P(
    Fields, SafeHeaderCheck,
    testing::Values(
        HeaderCase{"intact", [](Bytes&, SafeHeader&, uint32_t&) {}, true},
        HeaderCase{"larger_destination", [](Bytes&, SafeHeader&, uint32_t& d) { d += 100; }, true},
        HeaderCase{"longer_header",
                   [](Bytes& b, SafeHeader& h, uint32_t&) { widen_header(b, h, 8); }, true},
        HeaderCase{"trailing_bytes", [](Bytes& b, SafeHeader&, uint32_t&) { b.push_back(1); },
                   true},
        HeaderCase{"bad_tag", [](Bytes&, SafeHeader& h, uint32_t&) { h.tag ^= 0x20; }, false},
        HeaderCase{"header_size_23", [](Bytes&, SafeHeader& h, uint32_t&) { h.header_size = 23; },
                   false},
        HeaderCase{"header_size_past_end",
                   [](Bytes&, SafeHeader& h, uint32_t&) { h.header_size = 0xFFFFFFF0u; }, false},
        HeaderCase{"packed_size_past_end",
                   [](Bytes&, SafeHeader& h, uint32_t&) { h.packed_size += 1; }, false},
        HeaderCase{"truncated_block", [](Bytes& b, SafeHeader&, uint32_t&) { b.pop_back(); },
                   false},
        HeaderCase{"bad_packed_crc", [](Bytes&, SafeHeader& h, uint32_t&) { h.packed_crc ^= 1; },
                   false},
        HeaderCase{"damaged_stream", [](Bytes& b, SafeHeader&, uint32_t&) { b[40] ^= 0x10; },
                   false},
        HeaderCase{"orig_size_above_destination", [](Bytes&, SafeHeader&, uint32_t& d) { d -= 1; },
                   false},
        HeaderCase{"orig_size_too_small",
                   [](Bytes&, SafeHeader& h, uint32_t&) { h.orig_size -= 1; }, false},
        HeaderCase{"orig_size_too_large",
                   [](Bytes&, SafeHeader& h, uint32_t&) { h.orig_size += 1; }, false},
        HeaderCase{"bad_orig_crc", [](Bytes&, SafeHeader& h, uint32_t&) { h.orig_crc ^= 1; },
                   false}),
    [](const testing::TestParamInfo<HeaderCase>& info) { return info.param.name; });

TEST(SafeHeaderBlock, ShorterThanHeaderIsAnError) {
  const Bytes block = pack_safe(good_input());
  // Larger than the 5000 bytes of input, so a small destination cannot be the reason for the
  // error. The block itself is whole; just the length passed is short, up to 23, one below the
  // header size.
  Bytes out(6000);
  for (uint32_t len : {0u, 1u, 23u})
    EXPECT_EQ(aPsafe_depack(block.data(), len, out.data(), uint32_t(out.size())), APLIB_ERROR);
}

TEST(SafeHeaderEmpty, EmptyInputIsAHeaderAlone) {
  const Bytes block = pack_safe(Bytes{});
  // Also catches a failed pack, which would give an empty vector with no header to read.
  ASSERT_EQ(block.size(), 24u);
  const SafeHeader h = aplib::read_header(block.data());
  EXPECT_EQ(h.tag, aplib::kSafeTag);
  EXPECT_EQ(h.header_size, 24u);
  EXPECT_EQ(h.packed_size, 0u);
  EXPECT_EQ(h.packed_crc, 0u);
  EXPECT_EQ(h.orig_size, 0u);
  EXPECT_EQ(h.orig_crc, 0u);
  EXPECT_EQ(aPsafe_get_orig_size(block.data()), 0u);
  // Zero is the successful answer here, distinct from APLIB_ERROR, and a null destination is
  // accepted because nothing is written.
  EXPECT_EQ(aPsafe_depack(block.data(), 24, nullptr, 0), 0u);
}

TEST(SafeHeaderFields, PackWritesEveryField) {
  const Bytes in = good_input();
  const Bytes block = pack_safe(in);
  const SafeHeader h = aplib::read_header(block.data());
  // Compares the bytes in the order they lie in the block, which pins the layout independently of
  // how read_header assembles the tag.
  EXPECT_EQ(Bytes(block.begin(), block.begin() + 4), (Bytes{'A', 'P', '3', '2'}));
  EXPECT_EQ(h.header_size, 24u);
  EXPECT_EQ(h.packed_size, block.size() - 24);
  EXPECT_EQ(h.packed_crc, aplib::crc32(block.data() + 24, h.packed_size));
  EXPECT_EQ(h.orig_size, in.size());
  EXPECT_EQ(h.orig_crc, aplib::crc32(in.data(), in.size()));
}

TEST(SafeHeaderOrigSize, BadHeadersAreErrors) {
  Bytes block = pack_safe(good_input());
  EXPECT_EQ(aPsafe_get_orig_size(block.data()), 5000u);
  // The tag is damaged in a copy, so block stays good and the header size check below has one
  // thing wrong.
  Bytes bad_tag = block;
  bad_tag[3] = '3';
  EXPECT_EQ(aPsafe_get_orig_size(bad_tag.data()), APLIB_ERROR);
  SafeHeader h = aplib::read_header(block.data());
  // Below the 24 bytes the fields themselves take up.
  h.header_size = 20;
  aplib::write_header(block.data(), h);
  EXPECT_EQ(aPsafe_get_orig_size(block.data()), APLIB_ERROR);
  EXPECT_EQ(aPsafe_get_orig_size(nullptr), APLIB_ERROR);
}

}  // namespace
