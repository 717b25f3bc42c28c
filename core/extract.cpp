#include "extract.h"

#include <cstdint>
#include <vector>

#include "blocks.h"
#include "crc32.h"
#include "failure.h"
#include "metadata.h"
#include "platform.h"
#include "state.h"
#include "temp_file.h"

namespace {

constexpr int kTest = 1;
constexpr int kExtract = 2;
constexpr std::size_t kCopyChunk = 1 << 20;

// The block stream's length: what follows the signature block and the metadata text.
std::int32_t BlockStreamLength(const platform::File& archive) {
  const std::int64_t size = archive.Size();
  if (size > INT32_MAX)
    throw TFailure(TFailureKind::Unsupported, "Archives of 2 GiB or more are not supported.");
  const std::int64_t length =
      size - static_cast<std::int64_t>(kSignatureBlockSize) - ArchiveInfo.headerlen;
  if (length <= 0)
    throw TFailure(TFailureKind::BadData, "The archive holds no block stream.");
  return static_cast<std::int32_t>(length);
}

void CopyBytes(platform::File& from, platform::File& to, std::int64_t count) {
  std::vector<std::uint8_t> buffer(static_cast<std::size_t>(
      count < static_cast<std::int64_t>(kCopyChunk) ? count : kCopyChunk));
  while (count > 0) {
    const std::size_t piece =
        static_cast<std::size_t>(count < static_cast<std::int64_t>(buffer.size()) ? count
                                                                                  : buffer.size());
    from.ReadExact(buffer.data(), piece);
    to.Write(buffer.data(), piece);
    count -= static_cast<std::int64_t>(piece);
  }
}

// Unpacks into `target` and answers whether its CRC-32 matches the stored one. The target
// is removed when the answer is no, or when unpacking fails.
bool UnpackAndVerify(const std::u16string& target) {
  ExtractPayload(platform::AnsiToUtf16(ArchiveInfo.curfn), target);
  TTempFile guard(target);
  // A file that can't be read back fails as a read, not as a damaged archive.
  if (CheckedFileCrc32(target) != ArchiveInfo.crc32) return false;
  guard.Keep();
  return true;
}

}  // namespace

std::u16string ExtractionTarget(const char* dest_path, const char* dest_name) {
  const std::u16string name = platform::AnsiToUtf16(dest_name != nullptr ? dest_name : "");
  if (dest_path == nullptr) return name;
  return IncludeTrailingPathDelimiter(platform::AnsiToUtf16(dest_path)) + ExtractFileName(name);
}

void ExtractPayload(const std::u16string& archive, const std::u16string& destination) {
  platform::File source(archive, platform::Access::Read, platform::Share::None,
                        platform::Disposition::OpenExisting);
  const std::u16string copy_path = TempPath(ExtractFileName(archive) + u".tmp");
  platform::ClearReadOnly(copy_path);
  platform::DeleteFile(copy_path);
  TTempFile copy_guard(copy_path);
  {
    platform::File copy(copy_path, platform::Access::ReadWrite, platform::Share::None,
                        platform::Disposition::CreateAlways);
    source.Seek(static_cast<std::int64_t>(kSignatureBlockSize) + ArchiveInfo.headerlen);
    CopyBytes(source, copy, BlockStreamLength(source));
    copy.Close();
    source.Close();
  }
  platform::ClearReadOnly(destination);
  platform::DeleteFile(destination);
  TTempFile partial(destination);  // a half-written destination is never left
  UnpackBlocks(copy_path, destination, ArchiveInfo.size);
  partial.Keep();
}

TProcessResult ProcessFile(int operation, const char* dest_path, const char* dest_name) {
  if (operation != kTest && operation != kExtract) return TProcessResult::Ok;
  if (!ArchiveInfo.headerread)
    throw TFailure(TFailureKind::BadData, "No entry of the open archive has been read.");
  const std::u16string target =
      operation == kTest ? TempPath(u"apl.$$$") : ExtractionTarget(dest_path, dest_name);
  bool matches = UnpackAndVerify(target);
  // The file gets the entry's stored date; one that can't be set leaves the current time.
  if (matches && operation == kExtract && ArchiveInfo.date != -1)
    platform::SetFileAgeDos(target, ArchiveInfo.date);
  if (operation == kTest) platform::DeleteFile(target);
  return matches ? TProcessResult::Ok : TProcessResult::CrcMismatch;
}
