#include "extract.h"

#include <cstdint>

#include "archive_info.h"
#include "blocks.h"
#include "failure.h"
#include "metadata.h"
#include "paths.h"
#include "platform.h"
#include "progress.h"
#include "settings.h"
#include "unique_file.h"

namespace {

constexpr int kTest = 1;
constexpr int kExtract = 2;

// The block stream's length: what follows the signature block and the metadata text.
std::int32_t BlockStreamLength(const platform::File& archive, std::int32_t metadata_length) {
  const std::int64_t size = archive.Size();
  if (size > INT32_MAX)
    throw TFailure(TFailureKind::Unsupported, "Archives of 2 GiB or more are not supported.");
  const std::int64_t length =
      size - static_cast<std::int64_t>(kSignatureBlockSize) - metadata_length;
  if (length <= 0) throw TFailure(TFailureKind::BadData, "The archive holds no block stream.");
  return static_cast<std::int32_t>(length);
}

void RefuseFolderTarget(const std::u16string& target) {
  if (platform::IsDirectory(target))
    throw TFailure(TFailureKind::Create, "Cannot create file \"" +
                                             platform::Utf16ToAnsi(platform::FullPath(target)) +
                                             "\". It is a folder.");
}

}  // namespace

// "/out" with "a/b.txt" gives "/out/b.txt"; with a null path, "a/b.txt" stays as it is. A null
// name counts as empty.
std::u16string ExtractionTarget(const char* dest_path, const char* dest_name) {
  const std::u16string name = platform::AnsiToUtf16(dest_name != nullptr ? dest_name : "");
  if (dest_path == nullptr) return name;
  return IncludeTrailingPathDelimiter(platform::AnsiToUtf16(dest_path)) + ExtractFileName(name);
}

std::uint32_t ExtractPayload(const TArchiveInfo& info, platform::File* destination,
                             const TProgressSink& progress, const std::u16string& reported_name) {
  const std::u16string archive = platform::AnsiToUtf16(info.archive_path);
  // Other readers of the archive (another window, another thread) may read it meanwhile;
  // nobody may change it.
  platform::File source(archive, platform::Access::Read, platform::Share::Read,
                        platform::Disposition::OpenExisting);
  const std::int32_t length = BlockStreamLength(source, info.metadata_length);
  source.Seek(static_cast<std::int64_t>(kSignatureBlockSize) + info.metadata_length);
  // The threads setting is read, never written: a test or an extraction leaves the
  // configuration file as it is.
  const TUnpackJob job{progress, platform::Utf16ToAnsi(reported_name), info.size,
                       LoadThreadsSetting()};
  const std::uint32_t crc = UnpackBlocks(source, length, destination, job);
  source.Close();
  return crc;
}

TProcessResult ProcessFile(TReadingRecord& archive, int operation, const char* dest_path,
                           const char* dest_name) {
  if (operation != kTest && operation != kExtract) return TProcessResult::Ok;
  const TArchiveInfo& info = archive.info;
  if (!info.header_read)
    throw TFailure(TFailureKind::BadData, "No entry of the open archive has been read.");
  const TProgressSink progress{archive.progress.load()};
  if (operation == kTest) {
    // Nothing is written, so progress names the archive itself.
    const std::uint32_t crc =
        ExtractPayload(info, nullptr, progress, platform::AnsiToUtf16(info.archive_path));
    return crc == info.crc32 ? TProcessResult::Ok : TProcessResult::CrcMismatch;
  }
  const std::u16string destination = ExtractionTarget(dest_path, dest_name);
  RefuseFolderTarget(destination);
  TNewFile beside = CreateFileBeside(destination);
  // The CRC-32 is taken over the bytes as they are written, not read back.
  if (ExtractPayload(info, &beside.file, progress, destination) != info.crc32)
    return TProcessResult::CrcMismatch;  // the target stays as it was
  beside.file.Close();
  // The file gets the entry's stored date; one that can't be set leaves the current time.
  if (info.date != -1) platform::SetFileAgeDos(beside.Path(), info.date);
  ReplaceTarget(beside, destination);
  return TProcessResult::Ok;
}
