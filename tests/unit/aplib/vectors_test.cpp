// Streams made by an independent packer must unpack exactly; our own streams for the same
// inputs must come out about as short.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "aplib.h"
#include "stream_checker.h"
#include "test_inputs.h"

namespace {

std::string vectors_dir() {
  if (const char* env = std::getenv("ZORVENT_VECTORS_DIR")) return env;
  return APLIB_VECTORS_DIR;
}

std::vector<std::string> vector_names() {
  std::vector<std::string> names;
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator(vectors_dir(), ec))
    if (e.path().extension() == ".bin") names.push_back(e.path().stem().string());
  std::sort(names.begin(), names.end());
  return names;
}

TEST(Vectors, DirectoryHoldsVectors) {
  EXPECT_GE(vector_names().size(), 10u) << "no vectors found in " << vectors_dir();
}

class Vector : public testing::TestWithParam<std::string> {
 protected:
  void SetUp() override {
    const std::string base = vectors_dir() + "/" + GetParam();
    original = read_file(base + ".bin");
    raw = read_file(base + ".aplib");
    safe = read_file(base + ".safe");
    ASSERT_FALSE(raw.empty());
    ASSERT_FALSE(safe.empty());
  }
  Bytes original, raw, safe;
};

TEST_P(Vector, RawStreamUnpacksExactly) {
  Bytes out(original.size());
  ASSERT_EQ(aP_depack_asm_safe(raw.data(), uint32_t(raw.size()), out.data(), uint32_t(out.size())),
            original.size());
  EXPECT_EQ(out, original);
}

TEST_P(Vector, SafeBlockUnpacksExactly) {
  EXPECT_EQ(aPsafe_get_orig_size(safe.data()), original.size());
  Bytes out(original.size());
  ASSERT_EQ(aPsafe_depack(safe.data(), uint32_t(safe.size()), out.data(), uint32_t(out.size())),
            original.size());
  EXPECT_EQ(out, original);
}

// The test's own decoder reads the independent streams too, which vouches for it.
TEST_P(Vector, StreamCheckerReadsIt) {
  const auto decoded = decode_stream(raw);
  ASSERT_TRUE(decoded.has_value());
  EXPECT_EQ(decoded->bytes, original);
  EXPECT_EQ(decoded->consumed, raw.size());
}

// Our stream is well formed, unpacks exactly, and is at most 1 % (+2 bytes) longer than
// the independent optimal packer's.
TEST_P(Vector, OurStreamIsCloseToTheReference) {
  const Bytes ours = raw_stream(pack_safe(original));
  const auto decoded = decode_stream(ours);
  ASSERT_TRUE(decoded.has_value());
  EXPECT_EQ(decoded->bytes, original);
  EXPECT_EQ(decoded->consumed, ours.size());
  EXPECT_LE(ours.size(), raw.size() + raw.size() / 100 + 2);
}

INSTANTIATE_TEST_SUITE_P(All, Vector, testing::ValuesIn(vector_names()),
                         [](const testing::TestParamInfo<std::string>& info) {
                           std::string name = info.param;
                           for (char& c : name)
                             if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                           return name;
                         });

}  // namespace
