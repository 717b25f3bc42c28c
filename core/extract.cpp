#include "extract.h"

#include <cstdint>
#include <vector>

#include "blocks.h"
#include "crc32.h"
#include "failure.h"
#include "metadata.h"
#include "platform.h"
#include "state.h"
#include "unique_file.h"

namespace {

constexpr int kTest = 1;
constexpr int kExtract = 2;
constexpr std::size_t kCopyChunk = 1 << 20;

// The block stream's length: what follows the signature block and the metadata text.
std::int32_t BlockStreamLength(const platform::File& archive, std::int32_t headerlen) {
  const std::int64_t size = archive.Size();
  if (size > INT32_MAX)
    throw TFailure(TFailureKind::Unsupported, "Archives of 2 GiB or more are not supported.");
  const std::int64_t length = size - static_cast<std::int64_t>(kSignatureBlockSize) - headerlen;
  if (length <= 0) throw TFailure(TFailureKind::BadData, "The archive holds no block stream.");
  return static_cast<std::int32_t>(length);
}

void CopyBytes(platform::File& from, platform::File& to, std::int64_t count) {
  std::vector<std::uint8_t> buffer(
      static_cast<std::size_t>(count < static_cast<std::int64_t>(kCopyChunk) ? count : kCopyChunk));
  while (count > 0) {
    const std::size_t piece = static_cast<std::size_t>(
        count < static_cast<std::int64_t>(buffer.size()) ? count : buffer.size());
    from.ReadExact(buffer.data(), piece);
    to.Write(buffer.data(), piece);
    count -= static_cast<std::int64_t>(piece);
  }
}

// Unpacks into `target` and answers whether its CRC-32 matches the stored one.
bool UnpackAndVerify(const TArchiveInfo& info, const std::u16string& target,
                     const TProgressSink& progress, const std::u16string& reported_name) {
  ExtractPayload(info, target, progress, reported_name);
  // A file that can't be read back fails as a read, not as a damaged archive.
  return CheckedFileCrc32(target) == info.crc32;
}

void RefuseFolderTarget(const std::u16string& target) {
  if (platform::IsDirectory(target))
    throw TFailure(TFailureKind::Create, "Cannot create file \"" +
                                             platform::Utf16ToAnsi(platform::FullPath(target)) +
                                             "\". It is a folder.");
}

}  // namespace

std::u16string ExtractionTarget(const char* dest_path, const char* dest_name) {
  const std::u16string name = platform::AnsiToUtf16(dest_name != nullptr ? dest_name : "");
  if (dest_path == nullptr) return name;
  return IncludeTrailingPathDelimiter(platform::AnsiToUtf16(dest_path)) + ExtractFileName(name);
}

void ExtractPayload(const TArchiveInfo& info, const std::u16string& destination,
                    const TProgressSink& progress, const std::u16string& reported_name) {
  const std::u16string archive = platform::AnsiToUtf16(info.curfn);
  // Other readers of the archive (another window, another thread) may read it meanwhile;
  // nobody may change it.
  platform::File source(archive, platform::Access::Read, platform::Share::Read,
                        platform::Disposition::OpenExisting);
  TNewFile copy =
      CreateUniqueFile(UsableTempDir(), TempNamePart(ExtractFileName(archive)) + u".", u".tmp");
  source.Seek(static_cast<std::int64_t>(kSignatureBlockSize) + info.headerlen);
  CopyBytes(source, copy.file, BlockStreamLength(source, info.headerlen));
  copy.file.Close();
  source.Close();
  UnpackBlocks(copy.Path(), destination, info.size, progress, reported_name);
}

TProcessResult ProcessFile(TReadingRecord& archive, int operation, const char* dest_path,
                           const char* dest_name) {
  if (operation != kTest && operation != kExtract) return TProcessResult::Ok;
  const TArchiveInfo& info = archive.info;
  if (!info.headerread)
    throw TFailure(TFailureKind::BadData, "No entry of the open archive has been read.");
  const TProgressSink progress{archive.progress.load()};
  if (operation == kTest) {
    TNewFile target = CreateUniqueFile(UsableTempDir(), u"apl.", u".$$$");
    target.file.Close();
    return UnpackAndVerify(info, target.Path(), progress, target.Path())
               ? TProcessResult::Ok
               : TProcessResult::CrcMismatch;
  }
  const std::u16string destination = ExtractionTarget(dest_path, dest_name);
  RefuseFolderTarget(destination);
  TNewFile beside = CreateFileBeside(destination);
  beside.file.Close();
  if (!UnpackAndVerify(info, beside.Path(), progress, destination))
    return TProcessResult::CrcMismatch;  // the target stays as it was
  // The file gets the entry's stored date; one that can't be set leaves the current time.
  if (info.date != -1) platform::SetFileAgeDos(beside.Path(), info.date);
  ReplaceTarget(beside, destination);
  return TProcessResult::Ok;
}
