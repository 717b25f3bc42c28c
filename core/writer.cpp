#include "writer.h"

#include <cstring>

#include "archive_info.h"
#include "blocks.h"
#include "failure.h"
#include "metadata.h"
#include "paths.h"
#include "platform.h"

namespace {

constexpr std::int64_t kMaxEntrySize = 0x7FFFFFFF;  // sizes are 32-bit signed

// The new archive takes the place of whatever stands at its path: that may not be the file
// we are about to pack, however the paths are spelt.
void RefuseToOverwriteSource(const std::u16string& source, const std::u16string& archive) {
  if (platform::SameFile(source, archive))
    throw TFailure(TFailureKind::Create, "The archive \"" + platform::Utf16ToAnsi(archive) +
                                             "\" would replace the file being packed.");
}

void RefuseLargeSource(std::int64_t size) {
  if (size > kMaxEntrySize)
    throw TFailure(TFailureKind::Unsupported, "Files of 2 GiB or more can't be packed.");
}

// The length goes into two bytes that ReadArchiveFront reads as a signed 16-bit number: 32767
// still fits, 32768 would come back negative.
void RefuseLongMetadata(std::size_t length) {
  if (length > static_cast<std::size_t>(kMaxMetadataLength))
    throw TFailure(TFailureKind::Unsupported,
                   "The archive's metadata text would be longer than 32767 bytes.");
}

// The source as packing found it when it opened it. Another size or last-write time at the
// end means someone wrote it meanwhile: what was packed need not be what was measured.
struct TSourceState {
  std::int64_t size = 0;
  std::int64_t written = 0;
  bool operator==(const TSourceState&) const = default;
};

TSourceState StateOf(const platform::File& file) { return {file.Size(), file.LastWriteTime()}; }

void RefuseChangedSource(const platform::File& source, const TSourceState& at_start) {
  if (StateOf(source) != at_start)
    throw TFailure(TFailureKind::Read,
                   "The file \"" + platform::Utf16ToAnsi(platform::FullPath(source.Path())) +
                       "\" changed while it was packed.");
}

// Everything but the CRC-32 and CSIZE, which the packing fills in: their numbers have a
// fixed width, so the text keeps its length.
void FillMeasuredFields(TArchiveInfo& info, const std::u16string& source, std::int32_t size) {
  info.size = size;
  info.date = platform::FileAgeDos(source).value_or(-1);
  info.crc32 = 0;
  info.entry_name = platform::Utf16ToAnsi(ExtractFileName(source));
  info.packed_size = 0;
  info.comment = FixedComment();
  info.url = FixedUrl();
  info.original_path = platform::Utf16ToAnsi(source);
}

void WriteFront(platform::File& file, const TArchiveInfo& info,
                const unsigned char (&signature)[kSignatureBlockSize]) {
  file.Seek(0);
  file.Write(signature, sizeof signature);
  file.Write(info.metadata_text.data(), info.metadata_text.size());
}

}  // namespace

TNewFile WriteNewArchive(const std::u16string& source, const std::u16string& archive,
                         const std::u16string& name_override, const TPackJob& job) {
  RefuseToOverwriteSource(source, archive);
  unsigned char signature[kSignatureBlockSize] = {};
  std::memcpy(signature, kSignature, kSignatureLength);

  // Others may read the source meanwhile; nobody may write it where the system enforces it.
  platform::File in(source, platform::Access::Read, platform::Share::Read,
                    platform::Disposition::OpenExisting);
  const TSourceState at_start = StateOf(in);
  RefuseLargeSource(at_start.size);

  TArchiveInfo info;
  FillMeasuredFields(info, source, static_cast<std::int32_t>(at_start.size));
  BuildMetadata(info, name_override, job.stored);
  const std::size_t length = info.metadata_text.size();
  RefuseLongMetadata(length);
  WriteTextLength(signature, length);
  const auto prefix = static_cast<std::int32_t>(length + kSignatureBlockSize);

  // The stream goes straight behind the room for the front.
  TNewFile written = CreateFileBeside(archive);
  written.file.SetSize(prefix);
  written.file.Seek(prefix);
  info.crc32 = PackToBlocks(in, info.size, written.file, job);
  RefuseChangedSource(in, at_start);
  in.Close();

  const std::int64_t stream_size = written.file.Size() - prefix;
  if (stream_size > kMaxEntrySize)
    throw TFailure(TFailureKind::Unsupported, "The packed data would reach 2 GiB.");
  info.packed_size = static_cast<std::int32_t>(stream_size);
  BuildMetadata(info, name_override, job.stored);
  if (info.metadata_text.size() != length)  // fixed-width numbers keep the builds equal
    throw TFailure(TFailureKind::Unsupported, "The archive's metadata text changed its length.");
  WriteFront(written.file, info, signature);
  written.file.Close();
  return written;
}

void CreateArchive(const std::u16string& source, const std::u16string& archive,
                   const std::u16string& name_override, const TPackJob& job) {
  TNewFile written = WriteNewArchive(source, archive, name_override, job);
  ReplaceTarget(written, archive);
}
