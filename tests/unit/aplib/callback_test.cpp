// The progress callback: what it is told, and that answering 0 aborts the packing.
#include <gtest/gtest.h>

#include "aplib.h"
#include "test_inputs.h"

namespace {

// Records each progress report of a packing run and can answer 0 at a chosen one. The tests hand a
// Calls object to the packer as the callback's parameter, then check that progress never runs
// backwards, that the last report matches the result, and that a 0 stops the packing at once.
struct Calls {
  std::vector<uint32_t> total, done, out;
  void* seen_param = nullptr;
  size_t abort_at = SIZE_MAX;  // index of the call that answers 0
};

uint32_t record(uint32_t w0, uint32_t w1, uint32_t w2, void* cbparam) {
  auto* calls = static_cast<Calls*>(cbparam);
  calls->seen_param = cbparam;
  calls->total.push_back(w0);
  calls->done.push_back(w1);
  calls->out.push_back(w2);
  // The report is already stored, so size minus one is its index: with abort_at 3 the fourth call
  // answers 0 and four reports remain. The default SIZE_MAX is never reached.
  return calls->total.size() - 1 == calls->abort_at ? 0 : 1;
}

uint32_t pack_with(const Bytes& in, Calls& calls) {
  Bytes out(aP_max_packed_size(uint32_t(in.size())));
  Bytes work(aP_workmem_size(uint32_t(in.size())));
  return aPsafe_pack(in.data(), out.data(), uint32_t(in.size()), work.data(), record, &calls);
}

TEST(Callback, ReportsProgressThroughTheBlock) {
  const Bytes in = text(100000, 61);
  Calls calls;
  const uint32_t packed = pack_with(in, calls);
  ASSERT_NE(packed, APLIB_ERROR);
  ASSERT_GE(calls.total.size(), 5u);
  EXPECT_EQ(calls.seen_param, &calls);
  for (size_t i = 0; i < calls.total.size(); ++i) {
    EXPECT_EQ(calls.total[i], in.size());
    EXPECT_LE(calls.done[i], in.size());
    if (i > 0) {
      EXPECT_GE(calls.done[i], calls.done[i - 1]);
    }
  }
  EXPECT_EQ(calls.done.back(), in.size());
  EXPECT_EQ(calls.out.back(), packed);
}

class CallbackAbort : public testing::TestWithParam<size_t> {};

TEST_P(CallbackAbort, ZeroAnswerAbortsWithTheErrorValue) {
  Calls calls;
  calls.abort_at = GetParam();
  EXPECT_EQ(pack_with(text(100000, 62), calls), APLIB_ERROR);
  EXPECT_EQ(calls.total.size(), GetParam() + 1) << "packing went on after the abort";
}

INSTANTIATE_TEST_SUITE_P(AtCall, CallbackAbort, testing::Values(0u, 3u));

TEST(CallbackAbortLast, AbortOnTheFinalReportIsHonoured) {
  // A first run without an abort finds how many reports this input causes; the second run packs
  // the same input and refuses the last one, when all the input is already done.
  Calls counting;
  const Bytes in = text(100000, 63);
  ASSERT_NE(pack_with(in, counting), APLIB_ERROR);
  Calls calls;
  calls.abort_at = counting.total.size() - 1;
  EXPECT_EQ(pack_with(in, calls), APLIB_ERROR);
}

TEST(CallbackNull, NullCallbackIsAllowed) {
  const Bytes in = text(10000, 64);
  EXPECT_FALSE(pack_safe(in).empty());
}

}  // namespace
