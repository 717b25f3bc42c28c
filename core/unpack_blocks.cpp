// The block codec's other direction: a block stream, read straight from the archive, back
// to the entry's bytes, through the same three steps as packing.
#include <algorithm>
#include <memory>
#include <vector>

#include "aPLib.h"
#include "archive_layout.h"
#include "block_pipeline.h"
#include "blocks.h"
#include "crc32.h"
#include "failure.h"
#include "module_start.h"
#include "platform.h"

namespace {

constexpr std::int64_t kMaxStreamSize = 0x7FFFFFFF;  // sizes are 32-bit signed
constexpr auto kLengthFieldSize = static_cast<std::int32_t>(kBlockLengthSize);

[[noreturn]] void FailBadStream(const char* what) {
  throw TFailure(TFailureKind::BadData, std::string("The block stream is damaged: ") + what + ".");
}

std::int32_t ReadLength(platform::File& file) {
  unsigned char bytes[kLengthFieldSize];
  file.ReadExact(bytes, sizeof bytes);
  return static_cast<std::int32_t>(
      static_cast<std::uint32_t>(bytes[0]) | (static_cast<std::uint32_t>(bytes[1]) << 8) |
      (static_cast<std::uint32_t>(bytes[2]) << 16) | (static_cast<std::uint32_t>(bytes[3]) << 24));
}

void CheckBlockLength(std::int32_t length, std::int64_t remaining) {
  if (length <= 0) FailBadStream("a block length is not positive");
  if (static_cast<std::uint32_t>(length) < kSafeHeaderSize)
    FailBadStream("a block is shorter than its header");
  if (length > remaining) FailBadStream("a block runs past the end of the stream");
}

// What the next block may claim: what the entry still has to deliver. That bounds the
// memory a damaged header can cost, whatever block size the archive's writer chose.
std::uint32_t ClaimLimit(std::int64_t entry_left) {
  return static_cast<std::uint32_t>(std::clamp<std::int64_t>(entry_left, 0, kMaxStreamSize));
}

// One block in flight: its packed bytes as the archive holds them, and what they unpack to.
struct TUnpackSlot {
  std::vector<unsigned char> packed;  // grows to the largest block, never shrinks
  std::uint32_t packed_length = 0;
  std::uint32_t claim_limit = 0;  // the most it may unpack to, fixed when it was read
  TaPLib::TBuffer unpacked;
  std::uint32_t unpacked_length = 0;
};

// The stream's blocks, read one after another from the archive on the calling thread.
class TStreamReader {
 public:
  TStreamReader(platform::File& in, std::int64_t length, std::int32_t entry_size)
      : in_(in), remaining_(length), claimable_(entry_size) {}

  // Loads the next block into `slot`; End when the stream is used up.
  TBlockRead Next(TUnpackSlot& slot, const TaPLib& codec) {
    if (remaining_ == 0) return TBlockRead::End;
    if (remaining_ < kLengthFieldSize) FailBadStream("it ends inside a block length");
    const std::int32_t n = ReadLength(in_);
    remaining_ -= kLengthFieldSize;
    CheckBlockLength(n, remaining_);
    if (slot.packed.size() < static_cast<std::size_t>(n))
      slot.packed.resize(static_cast<std::size_t>(n));
    in_.ReadExact(slot.packed.data(), static_cast<std::size_t>(n));
    remaining_ -= n;
    slot.packed_length = static_cast<std::uint32_t>(n);
    // The blocks read so far have claimed part of the entry: this one may claim the rest.
    // A damaged header is left for the unpacking to report, in block order.
    slot.claim_limit = ClaimLimit(claimable_);
    if (const auto claim = codec.ClaimedSize(slot.packed.data(), slot.packed_length))
      claimable_ -= std::min(*claim, slot.claim_limit);
    return TBlockRead::Loaded;
  }

 private:
  platform::File& in_;
  std::int64_t remaining_;
  std::int64_t claimable_;
};

// Unpacks the slot's block with a worker's codec, into the slot's own output buffer.
void UnpackSlot(TaPLib& codec, TUnpackSlot& slot) {
  codec.SetSource(slot.packed.data());
  codec.SetLength(slot.packed_length);
  codec.DePack(slot.claim_limit);
  slot.unpacked_length = codec.Length();
  codec.SwapDestination(slot.unpacked);
}

}  // namespace

std::uint32_t UnpackBlocks(platform::File& in, std::int64_t length, platform::File* out,
                           const TUnpackJob& job) {
  if (length == 0) FailBadStream("it is empty");
  if (length > kMaxStreamSize)
    throw TFailure(TFailureKind::Unsupported, "Block streams of 2 GiB or more are not supported.");
  // One worker for now: the caller's thread does every step.
  constexpr std::size_t kWorkers = 1;
  std::vector<std::unique_ptr<TaPLib>> codecs;
  while (codecs.size() < kWorkers) codecs.push_back(std::make_unique<TaPLib>(PluginDir));
  // Every block has at least its length and a header: an upper bound for the count.
  const std::int64_t most_blocks = length / (kLengthFieldSize + kSafeHeaderSize) + 1;
  std::vector<TUnpackSlot> slots(PipelineSlots(kWorkers, kWorkers, most_blocks));

  TStreamReader reader(in, length, job.entry_size);
  std::int64_t entry_left = job.entry_size;
  std::uint32_t crc = 0xFFFFFFFFu;
  TBlockSteps steps;
  steps.read = [&](std::size_t slot, std::int64_t) { return reader.Next(slots[slot], *codecs[0]); };
  steps.work = [&](std::size_t slot, std::size_t worker, const TStopSignal&) {
    UnpackSlot(*codecs[worker], slots[slot]);
  };
  steps.write = [&](std::size_t slot, std::int64_t) {
    const TUnpackSlot& block = slots[slot];
    if (out != nullptr) out->Write(block.unpacked.Data(), block.unpacked_length);
    crc = CrcUpdate(crc, block.unpacked.Data(), block.unpacked_length);
    entry_left -= block.unpacked_length;
    StopOnCancel(ReportProgress(job.progress, job.reported_name,
                                static_cast<std::int32_t>(block.packed_length) + kLengthFieldSize));
  };
  RunBlockPipeline(kWorkers, slots.size(), most_blocks, steps);
  if (entry_left != 0) FailBadStream("its blocks unpack to another length than the entry's size");
  return ~crc;
}
