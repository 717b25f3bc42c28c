#include "blocks.h"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <optional>
#include <vector>

#include "aPLib.h"
#include "block_pipeline.h"
#include "crc32.h"
#include "failure.h"
#include "little_endian.h"
#include "metadata.h"
#include "module_start.h"
#include "pack_job.h"
#include "paths.h"
#include "platform.h"
#include "progress.h"

namespace {

constexpr std::int64_t kMaxStreamSize = 0x7FFFFFFF;  // sizes are 32-bit signed
constexpr auto kLengthFieldSize = static_cast<std::int32_t>(kBlockLengthSize);

[[noreturn]] void FailBadStream(const char* what) {
  throw TFailure(TFailureKind::BadData, std::string("The block stream is damaged: ") + what + ".");
}

// Shifting fixes the byte order whatever the machine's own is: 300 is written as 2C 01 00 00.
void WriteLength(platform::File& file, std::uint32_t length) {
  const unsigned char bytes[kLengthFieldSize] = {
      static_cast<unsigned char>(length), static_cast<unsigned char>(length >> 8),
      static_cast<unsigned char>(length >> 16), static_cast<unsigned char>(length >> 24)};
  file.Write(bytes, sizeof bytes);
}

std::int32_t LengthAt(const unsigned char* bytes) {
  return static_cast<std::int32_t>(LittleEndian32(bytes));
}

std::int32_t ReadLength(platform::File& file) {
  unsigned char bytes[kLengthFieldSize];
  file.ReadExact(bytes, sizeof bytes);
  return LengthAt(bytes);
}

// "12.34" with the locale's separator in place of whatever the C library put there.
std::u16string Percentage(double value, char16_t separator) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%.2f", value);
  const std::string text = buffer;
  std::size_t whole = 0;
  // The whole part ends at the first character that is neither a digit nor a minus, and the
  // fraction is the last two characters, so a separator of any length between them drops out.
  while (whole < text.size() && ((text[whole] >= '0' && text[whole] <= '9') || text[whole] == '-'))
    ++whole;
  const std::string fraction = text.substr(text.size() - 2);
  return std::u16string(text.begin(), text.begin() + whole) + separator +
         std::u16string(fraction.begin(), fraction.end());
}

// The name, " - ", the packed size over the source size in percent, " %". An empty block
// has no ratio and shows 0.
std::string PackProgressText(const std::u16string& name, std::uint32_t packed,
                             std::int32_t source_length, char16_t separator) {
  const double percent =
      source_length == 0 ? 0.0 : static_cast<double>(packed) / source_length * 100.0;
  return platform::Utf16ToAnsi(name + u" - " + Percentage(percent, separator) + u" %");
}

// The sign is tested first: cast to unsigned, -1 would become 4294967295 and pass the header test.
// `remaining` counts the bytes behind the length field, so in a stream of 100 bytes a first length
// of 97 fails against 96.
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

// One block in flight: its source bytes and what they packed to, kept for the whole file.
struct TBlockSlot {
  std::vector<unsigned char> slice;
  std::int32_t length = 0;
  TaPLib::TBuffer packed;
  std::uint32_t packed_length = 0;
};

// The codec's progress callback while packing: it gives up the block once the run stops.
std::uint32_t PackUntilStopped(std::uint32_t, std::uint32_t, std::uint32_t, void* stop_signal) {
  return static_cast<const TStopSignal*>(stop_signal)->load(std::memory_order_relaxed) ? 0 : 1;
}

// Reads the next block of at most block_size bytes of what `remaining` says is left.
void ReadSlice(platform::File& in, std::int32_t& remaining, std::int32_t block_size,
               TBlockSlot& block) {
  block.length = std::min(remaining, block_size);
  // Never an empty buffer to point at; it keeps its size from block to block.
  if (block.slice.size() < static_cast<std::size_t>(std::max(block.length, 1)))
    block.slice.resize(static_cast<std::size_t>(std::max(block.length, 1)));
  in.ReadExact(block.slice.data(), static_cast<std::size_t>(block.length));
  remaining -= block.length;
}

// Packs the slot's block with a worker's codec, into the slot's own output buffer.
void PackSlice(TaPLib& codec, TBlockSlot& block, const TStopSignal& stop) {
  codec.SetSource(block.slice.data());
  codec.SetLength(static_cast<std::uint32_t>(block.length));
  codec.CallBack = PackUntilStopped;
  codec.CallBackParam = const_cast<TStopSignal*>(&stop);
  codec.SwapDestination(block.packed);
  struct THandBack {  // the slot gets its buffer back, with the block in it
    TaPLib& codec;
    TaPLib::TBuffer& buffer;
    ~THandBack() { codec.SwapDestination(buffer); }
  } hand_back{codec, block.packed};
  codec.Pack();
  block.packed_length = codec.Length();
}

// The block's length, then its bytes.
void WriteBlock(platform::File& out, const TBlockSlot& block) {
  WriteLength(out, block.packed_length);
  out.Write(block.packed.Data(), block.packed_length);
}

// The largest block a worker unpacks while others are in flight (the largest our writer
// makes); a larger one is unpacked on the calling thread alone.
constexpr std::uint32_t kLargestSharedBlock = kMaxBlockLength;

// One block in flight: its packed bytes as the archive holds them, and what they unpack to.
struct TUnpackSlot {
  std::vector<unsigned char> packed;  // grows to the largest block, never shrinks
  std::uint32_t packed_length = 0;
  std::uint32_t claim_limit = 0;       // the most it may unpack to, fixed when it was read
  std::optional<std::uint32_t> claim;  // what its header says; none for a damaged header
  TaPLib::TBuffer unpacked;
  std::uint32_t unpacked_length = 0;
  std::uint32_t unpacked_crc = 0;  // the CRC-32 of the unpacked bytes alone
};

// The stream's blocks, read one after another from the archive on the calling thread.
class TStreamReader {
 public:
  TStreamReader(platform::File& in, std::int64_t length, std::int32_t entry_size)
      : in_(in), remaining_(length), claimable_(entry_size) {}

  // From now on a block that claims more than `claim` is for the calling thread alone.
  void ShareBlocksUpTo(std::uint32_t claim) { shared_claim_ = claim; }

  // Loads the next block into `slot`; End when the stream is used up. The length of the
  // block after it comes with the same read.
  TBlockRead Next(TUnpackSlot& slot, const TaPLib& codec) {
    if (remaining_ == 0) return TBlockRead::End;
    if (!next_length_) {
      if (remaining_ < kLengthFieldSize) FailBadStream("it ends inside a block length");
      next_length_ = ReadLength(in_);
      remaining_ -= kLengthFieldSize;
    }
    const std::int32_t length = *next_length_;
    next_length_.reset();
    CheckBlockLength(length, remaining_);
    const bool length_follows = remaining_ - length >= kLengthFieldSize;
    const auto bytes = static_cast<std::size_t>(length) + (length_follows ? kBlockLengthSize : 0);
    if (slot.packed.size() < bytes) slot.packed.resize(bytes);
    in_.ReadExact(slot.packed.data(), bytes);
    remaining_ -= static_cast<std::int64_t>(bytes);
    if (length_follows) next_length_ = LengthAt(slot.packed.data() + length);
    slot.packed_length = static_cast<std::uint32_t>(length);
    // The blocks read so far have claimed part of the entry: this one may claim the rest.
    // A damaged header is left for the unpacking to report, in block order.
    slot.claim_limit = ClaimLimit(claimable_);
    slot.claim = codec.ClaimedSize(slot.packed.data(), slot.packed_length);
    if (!slot.claim) return TBlockRead::Loaded;
    const std::uint32_t claim = std::min(*slot.claim, slot.claim_limit);
    claimable_ -= claim;
    return shared_claim_ != 0 && claim > shared_claim_ ? TBlockRead::LoadedForCaller
                                                       : TBlockRead::Loaded;
  }

 private:
  platform::File& in_;
  std::int64_t remaining_;                   // not yet read
  std::optional<std::int32_t> next_length_;  // read with the block before
  std::int64_t claimable_;
  std::uint32_t shared_claim_ = 0;  // 0: every block is the calling thread's anyway
};

// How many workers unpack the stream: as many as the setting asks for and the blocks can
// use, judged by the first block, which in every stream the writer makes is the largest;
// one when it is larger than a worker may unpack beside others.
std::size_t UnpackWorkers(const TThreadsSetting& threads, std::int32_t entry_size,
                          std::optional<std::uint32_t> first_claim) {
  if (threads.count <= 1 || !first_claim || *first_claim == 0) return 1;
  if (*first_claim > kLargestSharedBlock) return 1;
  const std::int64_t blocks = (std::int64_t{entry_size} + *first_claim - 1) / *first_claim;
  return static_cast<std::size_t>(std::clamp<std::int64_t>(blocks, 1, threads.count));
}

// Unpacks the slot's block with a worker's codec, into the slot's own output buffer.
void UnpackSlot(TaPLib& codec, TUnpackSlot& slot) {
  codec.SetSource(slot.packed.data());
  codec.SetLength(slot.packed_length);
  codec.DePack(slot.claim_limit);
  slot.unpacked_length = codec.Length();
  // One CRC-32 pass over the bytes is enough: the library's, when it checks its own.
  const std::optional<std::uint32_t> checked = codec.CheckedCrc();
  slot.unpacked_crc =
      checked ? *checked : ~CrcUpdate(0xFFFFFFFFu, codec.Destination(), slot.unpacked_length);
  codec.SwapDestination(slot.unpacked);
}

// A progress answer of 0 is the host's Cancel: the operation fails as aborted.
void StopOnCancel(std::int32_t answer) {
  if (answer == 0) throw TFailure(TFailureKind::Aborted, "The operation was stopped by the user.");
}

}  // namespace

std::uint32_t PackToBlocks(platform::File& in, std::int32_t size, platform::File& out,
                           const TPackJob& job) {
  const std::u16string name = ExtractFileName(in.Path());
  const char16_t separator = platform::DecimalSeparator();
  // One codec per worker, each with its work memory for the whole file, and buffers for
  // each block in flight.
  std::vector<std::unique_ptr<TaPLib>> codecs;
  codecs.push_back(std::make_unique<TaPLib>(PluginDir));

  std::int32_t remaining = size;
  // The setting stays as written; the library takes no longer slice than this.
  const std::int32_t block_size =
      std::min(job.block_size, static_cast<std::int32_t>(kMaxBlockLength));
  const std::int64_t blocks = size == 0 ? 1 : (std::int64_t{size} + block_size - 1) / block_size;
  const auto workers = static_cast<std::size_t>(std::min<std::int64_t>(job.threads.count, blocks));
  while (codecs.size() < workers) codecs.push_back(std::make_unique<TaPLib>(PluginDir));
  std::vector<TBlockSlot> slots(PipelineSlots(workers, workers + SpareSlots(block_size), blocks));

  // The CRC-32 comes from the very bytes that are packed, in block order.
  std::uint32_t crc = 0xFFFFFFFFu;
  TBlockSteps steps;
  steps.read = [&](std::size_t slot, std::int64_t) {
    TBlockSlot& block = slots[slot];
    ReadSlice(in, remaining, block_size, block);
    crc = CrcUpdate(crc, block.slice.data(), static_cast<std::uint32_t>(block.length));
    return TBlockRead::Loaded;
  };
  steps.work = [&](std::size_t slot, std::size_t worker, const TStopSignal& stop) {
    PackSlice(*codecs[worker], slots[slot], stop);
  };
  steps.write = [&](std::size_t slot, std::int64_t) {
    const TBlockSlot& block = slots[slot];
    WriteBlock(out, block);
    StopOnCancel(ReportProgress(
        job.progress, PackProgressText(name, block.packed_length, block.length, separator),
        block.length));
  };
  RunBlockPipeline(workers, slots.size(), blocks, steps);
  return ~crc;
}

std::uint32_t UnpackBlocks(platform::File& in, std::int64_t length, platform::File* out,
                           const TUnpackJob& job) {
  if (length == 0) FailBadStream("it is empty");
  if (length > kMaxStreamSize)
    throw TFailure(TFailureKind::Unsupported, "Block streams of 2 GiB or more are not supported.");
  std::vector<std::unique_ptr<TaPLib>> codecs;
  codecs.push_back(std::make_unique<TaPLib>(PluginDir));
  // The first block is read before the run: what it claims sizes the run. Its failure is
  // the first one a run would raise anyway.
  TStreamReader reader(in, length, job.entry_size);
  TUnpackSlot first;
  const TBlockRead first_read = reader.Next(first, *codecs[0]);
  const std::size_t workers = UnpackWorkers(job.threads, job.entry_size, first.claim);
  while (codecs.size() < workers) codecs.push_back(std::make_unique<TaPLib>(PluginDir));
  if (workers > 1) reader.ShareBlocksUpTo(*first.claim);
  // Every block has at least its length and a header: an upper bound for the count.
  const std::int64_t most_blocks = length / (kLengthFieldSize + kSafeHeaderSize) + 1;
  std::vector<TUnpackSlot> slots(PipelineSlots(
      workers, workers + SpareUnpackSlots(workers, first.claim.value_or(0)), most_blocks));
  slots[0] = std::move(first);

  std::int64_t entry_left = job.entry_size;
  // Each block's CRC-32 comes from the worker that unpacked it; joined in block order they
  // give the entry's.
  TCrcJoin crc;
  TBlockSteps steps;
  // The claims are read on this thread while worker 0 may be unpacking with the same
  // codec: asking a block's claim touches nothing the unpacking changes.
  steps.read = [&](std::size_t slot, std::int64_t block) {
    return block == 0 ? first_read : reader.Next(slots[slot], *codecs[0]);
  };
  steps.work = [&](std::size_t slot, std::size_t worker, const TStopSignal&) {
    UnpackSlot(*codecs[worker], slots[slot]);
  };
  steps.write = [&](std::size_t slot, std::int64_t) {
    const TUnpackSlot& block = slots[slot];
    if (out != nullptr) out->Write(block.unpacked.Data(), block.unpacked_length);
    crc.Append(block.unpacked_crc, block.unpacked_length);
    entry_left -= block.unpacked_length;
    StopOnCancel(ReportProgress(job.progress, job.reported_name,
                                static_cast<std::int32_t>(block.packed_length) + kLengthFieldSize));
  };
  RunBlockPipeline(workers, slots.size(), most_blocks, steps);
  if (entry_left != 0) FailBadStream("its blocks unpack to another length than the entry's size");
  return crc.Crc();
}
