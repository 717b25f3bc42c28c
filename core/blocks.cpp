#include "blocks.h"

#include <algorithm>
#include <cstdio>
#include <vector>

#include "aPLib.h"
#include "failure.h"
#include "metadata.h"
#include "pack_job.h"
#include "platform.h"
#include "state.h"

namespace {

constexpr char16_t kSection[] = u"packer_options";
constexpr char16_t kKey[] = u"block_size";
constexpr std::int64_t kMaxStreamSize = 0x7FFFFFFF;  // sizes are 32-bit signed
constexpr std::int32_t kLengthFieldSize = 4;  // each block's length, little-endian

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
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(bytes[0]) |
                                   (static_cast<std::uint32_t>(bytes[1]) << 8) |
                                   (static_cast<std::uint32_t>(bytes[2]) << 16) |
                                   (static_cast<std::uint32_t>(bytes[3]) << 24));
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

}  // namespace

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

void PackToBlocks(const std::u16string& source, const std::u16string& target,
                  const TPackJob& job) {
  const std::int32_t block_size = job.block_size;
  const std::u16string name = ExtractFileName(source);
  const char16_t separator = platform::DecimalSeparator();
  TaPLib codec(PluginDir);
  platform::File in = OpenSource(source);
  const std::int64_t size = in.Size();
  if (size > kMaxStreamSize)
    throw TFailure(TFailureKind::Unsupported, "Files of 2 GiB or more can't be packed.");
  platform::File out = CreateTarget(target);

  auto remaining = static_cast<std::int32_t>(size);
  // Never more than the source needs, and never an empty buffer to point at.
  std::vector<unsigned char> slice(static_cast<std::size_t>(std::clamp(remaining, 1, block_size)));
  do {
    const std::int32_t b = std::min(remaining, block_size);
    in.ReadExact(slice.data(), static_cast<std::size_t>(b));
    codec.SetSource(slice.data());
    codec.SetLength(static_cast<std::uint32_t>(b));
    codec.CallBack = job.codec_status;
    codec.Pack();
    WriteLength(out, codec.Length());
    out.Write(codec.Destination(), codec.Length());
    remaining -= b;
    ReportProgress(job.progress, PackProgressText(name, codec.Length(), b, separator), b);
  } while (remaining > 0);
  in.Close();
  out.Close();
}

void UnpackBlocks(const std::u16string& source, const std::u16string& target,
                  const TProgressSink& progress, const std::u16string& reported_name) {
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
  do {
    if (remaining < kLengthFieldSize)
      FailBadStream("it ends inside a block length");
    const std::int32_t n = ReadLength(in);
    remaining -= kLengthFieldSize;
    CheckBlockLength(n, remaining);
    if (block.size() < static_cast<std::size_t>(n)) block.resize(static_cast<std::size_t>(n));
    in.ReadExact(block.data(), static_cast<std::size_t>(n));
    codec.SetSource(block.data());
    codec.SetLength(static_cast<std::uint32_t>(n));
    codec.CallBack = PackCallback;
    codec.DePack();
    out.Write(codec.Destination(), codec.Length());
    remaining -= n;
    ReportProgress(progress, progress_text, n + kLengthFieldSize);
  } while (remaining > 0);
  in.Close();
  out.Close();
}
