#include "blocks.h"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

#include "aPLib.h"
#include "block_pipeline.h"
#include "crc32.h"
#include "failure.h"
#include "metadata.h"
#include "module_start.h"
#include "pack_job.h"
#include "paths.h"
#include "platform.h"
#include "progress.h"

namespace {

constexpr auto kLengthFieldSize = static_cast<std::int32_t>(kBlockLengthSize);

void WriteLength(platform::File& file, std::uint32_t length) {
  const unsigned char bytes[kLengthFieldSize] = {
      static_cast<unsigned char>(length), static_cast<unsigned char>(length >> 8),
      static_cast<unsigned char>(length >> 16), static_cast<unsigned char>(length >> 24)};
  file.Write(bytes, sizeof bytes);
}

// "12.34" with the locale's separator in place of whatever the C library put there.
std::u16string Percentage(double value, char16_t separator) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%.2f", value);
  const std::string text = buffer;
  std::size_t whole = 0;
  while (whole < text.size() && ((text[whole] >= '0' && text[whole] <= '9') || text[whole] == '-'))
    ++whole;
  const std::string fraction = text.substr(text.size() - 2);
  return std::u16string(text.begin(), text.begin() + whole) + separator +
         std::u16string(fraction.begin(), fraction.end());
}

// The name, " - ", the packed size over the source size in percent, " %". An empty block
// has no ratio and shows 0.
std::string PackProgressText(const std::u16string& name, std::uint32_t packed, std::int32_t b,
                             char16_t separator) {
  const double percent = b == 0 ? 0.0 : static_cast<double>(packed) / b * 100.0;
  return platform::Utf16ToAnsi(name + u" - " + Percentage(percent, separator) + u" %");
}

// Blocks in flight beyond one per worker, so that a worker that is done while the block
// before its own is still being packed can go on with the next. A block in flight holds
// its input and its output, about 2.13 blocks. Packing on N workers may take N times a
// worker's memory (work memory and two blocks) more than on one thread; with blocks of
// up to 1 MiB the work memory is more than 16 blocks, which leaves room for 4 spare
// blocks on up to 64 workers. Larger blocks get none.
std::size_t SpareSlots(std::int32_t block_size) { return block_size <= (1 << 20) ? 4 : 0; }

// One block in flight: its source bytes and what they packed to, kept for the whole file.
struct TBlockSlot {
  std::vector<unsigned char> slice;
  std::int32_t length = 0;
  TaPLib::TBuffer packed;
  std::uint32_t packed_length = 0;
};

// The codec's progress callback while packing: it gives up the block once the run stops.
std::uint32_t PackUntilStopped(std::uint32_t, std::uint32_t, std::uint32_t, void* cbparam) {
  return static_cast<const TStopSignal*>(cbparam)->load(std::memory_order_relaxed) ? 0 : 1;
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

}  // namespace

void StopOnCancel(std::int32_t answer) {
  if (answer == 0) throw TFailure(TFailureKind::Aborted, "The operation was stopped by the user.");
}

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
