#include "blocks.h"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

#include "aPLib.h"
#include "block_pipeline.h"
#include "failure.h"
#include "metadata.h"
#include "pack_job.h"
#include "platform.h"
#include "state.h"

namespace {

constexpr char16_t kSection[] = u"packer_options";
constexpr char16_t kKey[] = u"block_size";
constexpr char16_t kThreadsKey[] = u"threads";
constexpr std::int64_t kMaxStreamSize = 0x7FFFFFFF;  // sizes are 32-bit signed
constexpr auto kLengthFieldSize = static_cast<std::int32_t>(kBlockLengthSize);

std::u16string ConfigPath() { return IniDir + kConfigFileName; }

std::u16string Decimal(std::int32_t value) {
  const std::string digits = std::to_string(value);
  return std::u16string(digits.begin(), digits.end());
}

[[noreturn]] void FailBadStream(const char* what) {
  throw TFailure(TFailureKind::BadData, std::string("The block stream is damaged: ") + what + ".");
}

void WriteLength(platform::File& file, std::uint32_t length) {
  const unsigned char bytes[kLengthFieldSize] = {
      static_cast<unsigned char>(length), static_cast<unsigned char>(length >> 8),
      static_cast<unsigned char>(length >> 16), static_cast<unsigned char>(length >> 24)};
  file.Write(bytes, sizeof bytes);
}

std::int32_t ReadLength(platform::File& file) {
  unsigned char bytes[kLengthFieldSize];
  file.ReadExact(bytes, sizeof bytes);
  return static_cast<std::int32_t>(
      static_cast<std::uint32_t>(bytes[0]) | (static_cast<std::uint32_t>(bytes[1]) << 8) |
      (static_cast<std::uint32_t>(bytes[2]) << 16) | (static_cast<std::uint32_t>(bytes[3]) << 24));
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

platform::File OpenSource(const std::u16string& path) {
  return platform::File(path, platform::Access::Read, platform::Share::Read,
                        platform::Disposition::OpenExisting);
}

platform::File CreateTarget(const std::u16string& path) {
  return platform::File(path, platform::Access::ReadWrite, platform::Share::None,
                        platform::Disposition::CreateAlways);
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

[[noreturn]] void FailAborted() {
  throw TFailure(TFailureKind::Aborted, "Packing was stopped by the user.");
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

TPackThreads ThreadsFromValue(const std::optional<std::u16string>& text, int processors) {
  const auto value = text ? TryReadNumber32(*text) : std::nullopt;
  if (!value || *value == 1 || *value < 0) return TPackThreads{};  // one thread, as always
  const std::int32_t wanted = *value == 0 ? std::max(processors, 1) : *value;
  return TPackThreads{std::min(wanted, kMaxPackThreads), true};
}

TPackThreads LoadPackThreads() {
  platform::LockGuard hold(SettingsLock());
  return ThreadsFromValue(platform::IniRead(ConfigPath(), kSection, kThreadsKey),
                          platform::AvailableProcessors());
}

std::optional<std::int32_t> ParseBlockSizeValue(const std::u16string& text) {
  return TryReadNumber32(text);
}

std::int32_t LoadBlockSize() {
  platform::LockGuard hold(SettingsLock());
  const std::u16string path = ConfigPath();
  if (const auto text = platform::IniRead(path, kSection, kKey)) {
    const auto value = ParseBlockSizeValue(*text);
    if (value && *value >= 1) BlockSize = *value;  // anything else keeps the current size
  }
  if (BlockSize < 1) BlockSize = kDefaultBlockSize;
  if (!platform::IniWrite(path, kSection, kKey, Decimal(BlockSize)))
    throw TFailure(TFailureKind::Create, "Unable to write to " + platform::Utf16ToAnsi(path));
  return BlockSize;
}

void PackToBlocks(const std::u16string& source, const std::u16string& target, const TPackJob& job) {
  const TPackThreads& threads = job.threads;
  const std::u16string name = ExtractFileName(source);
  const char16_t separator = platform::DecimalSeparator();
  // One codec per worker, each with its work memory for the whole file, and buffers for
  // each block in flight; the first codec is made before the files are opened, as always.
  std::vector<std::unique_ptr<TaPLib>> codecs;
  codecs.push_back(std::make_unique<TaPLib>(PluginDir));
  platform::File in = OpenSource(source);
  const std::int64_t size = in.Size();
  if (size > kMaxStreamSize)
    throw TFailure(TFailureKind::Unsupported, "Files of 2 GiB or more can't be packed.");
  platform::File out = CreateTarget(target);

  auto remaining = static_cast<std::int32_t>(size);
  // The setting stays as written; the library takes no longer slice than this.
  const std::int32_t block_size =
      std::min(job.block_size, static_cast<std::int32_t>(kMaxBlockLength));
  const std::int64_t blocks = size == 0 ? 1 : (size + block_size - 1) / block_size;
  const auto workers = static_cast<std::size_t>(std::min<std::int64_t>(threads.count, blocks));
  while (codecs.size() < workers) codecs.push_back(std::make_unique<TaPLib>(PluginDir));
  std::vector<TBlockSlot> slots(PipelineSlots(workers, workers + SpareSlots(block_size), blocks));

  TBlockSteps steps;
  steps.read = [&](std::size_t slot, std::int64_t) {
    ReadSlice(in, remaining, block_size, slots[slot]);
  };
  steps.pack = [&](std::size_t slot, std::size_t worker, const TStopSignal& stop) {
    PackSlice(*codecs[worker], slots[slot], stop);
  };
  steps.write = [&](std::size_t slot, std::int64_t) {
    const TBlockSlot& block = slots[slot];
    WriteBlock(out, block);
    const std::int32_t answer = ReportProgress(
        job.progress, PackProgressText(name, block.packed_length, block.length, separator),
        block.length);
    // Packing on one thread keeps its old rule: the answer is not looked at.
    if (answer == 0 && threads.honour_abort) FailAborted();
  };
  RunBlockPipeline(workers, slots.size(), blocks, steps);
  in.Close();
  out.Close();
}

void UnpackBlocks(const std::u16string& source, const std::u16string& target,
                  std::int32_t entry_size, const TProgressSink& progress,
                  const std::u16string& reported_name) {
  TaPLib codec(PluginDir);
  platform::File in = OpenSource(source);
  const std::int64_t size = in.Size();
  if (size == 0) FailBadStream("it is empty");
  if (size > kMaxStreamSize)
    throw TFailure(TFailureKind::Unsupported, "Block streams of 2 GiB or more are not supported.");
  platform::File out = CreateTarget(target);
  const std::string progress_text = platform::Utf16ToAnsi(reported_name);

  std::vector<unsigned char> block;  // grows to the largest block, never shrinks
  std::int64_t remaining = size;
  std::int64_t entry_left = entry_size;
  do {
    if (remaining < kLengthFieldSize) FailBadStream("it ends inside a block length");
    const std::int32_t n = ReadLength(in);
    remaining -= kLengthFieldSize;
    CheckBlockLength(n, remaining);
    if (block.size() < static_cast<std::size_t>(n)) block.resize(static_cast<std::size_t>(n));
    in.ReadExact(block.data(), static_cast<std::size_t>(n));
    codec.SetSource(block.data());
    codec.SetLength(static_cast<std::uint32_t>(n));
    codec.DePack(ClaimLimit(entry_left));
    out.Write(codec.Destination(), codec.Length());
    entry_left -= codec.Length();
    remaining -= n;
    ReportProgress(progress, progress_text, n + kLengthFieldSize);
  } while (remaining > 0);
  if (entry_left != 0) FailBadStream("its blocks unpack to another length than the entry's size");
  in.Close();
  out.Close();
}
