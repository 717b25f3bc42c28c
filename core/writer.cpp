#include "writer.h"

#include <cstring>
#include <vector>

#include "blocks.h"
#include "crc32.h"
#include "failure.h"
#include "metadata.h"
#include "platform.h"
#include "state.h"
#include "temp_file.h"

namespace {

constexpr std::int64_t kMaxEntrySize = 0x7FFFFFFF;  // sizes are 32-bit signed
constexpr std::size_t kCopyChunk = 65536;

std::u16string TempPathOf(const std::u16string& archive) { return archive + u".tmp"; }

// Writing the archive deletes whatever stands at its path and at its temporary companion:
// neither may be the file we are about to pack, however the paths are spelt.
void RefuseToOverwriteSource(const std::u16string& source, const std::u16string& archive) {
  if (platform::SameFile(source, archive) || platform::SameFile(source, TempPathOf(archive)))
    throw TFailure(TFailureKind::Create,
                   "The archive \"" + platform::Utf16ToAnsi(archive) +
                       "\" would replace the file being packed.");
}

void RefuseLargeSource(std::int64_t size) {
  if (size > kMaxEntrySize)
    throw TFailure(TFailureKind::Unsupported, "Files of 2 GiB or more can't be packed.");
}

void RefuseLongMetadata(std::size_t length) {
  if (length > static_cast<std::size_t>(kMaxMetadataLength))
    throw TFailure(TFailureKind::Unsupported,
                   "The archive's metadata text would be longer than 32767 bytes.");
}

void RemoveFile(const std::u16string& path) {
  platform::ClearReadOnly(path);
  platform::DeleteFile(path);
}

// Copies the whole of `from` to the current position of `to`, a bounded chunk at a time.
void CopyWhole(platform::File& from, platform::File& to) {
  std::vector<unsigned char> chunk(kCopyChunk);
  for (std::int64_t left = from.Size(); left > 0;) {
    const std::size_t count = left < static_cast<std::int64_t>(kCopyChunk)
                                  ? static_cast<std::size_t>(left)
                                  : kCopyChunk;
    from.ReadExact(chunk.data(), count);
    to.Write(chunk.data(), count);
    left -= static_cast<std::int64_t>(count);
  }
}

void FillMeasuredFields(const std::u16string& source) {
  const std::int64_t size = FileSizeOf(source);
  RefuseLargeSource(size);
  ArchiveInfo.size = static_cast<std::int32_t>(size);
  ArchiveInfo.date = platform::FileAgeDos(source).value_or(-1);
  ArchiveInfo.crc32 = CheckedFileCrc32(source);  // never a value from half a read
  ArchiveInfo.inarcfn = platform::Utf16ToAnsi(ExtractFileName(source));
  ArchiveInfo.csize = 0;
  ArchiveInfo.cmt = FixedComment();
  ArchiveInfo.url = FixedUrl();
  ArchiveInfo.origname = platform::Utf16ToAnsi(source);
}

void WriteFront(const std::u16string& archive, const unsigned char (&signature)[kSignatureBlockSize]) {
  platform::File file(archive, platform::Access::ReadWrite, platform::Share::None,
                      platform::Disposition::OpenExisting);
  file.Seek(0);
  file.Write(signature, sizeof signature);
  file.Write(ArchiveInfo.recdata.data(), ArchiveInfo.recdata.size());
  file.Close();
}

}  // namespace

std::int64_t FileSizeOf(const std::u16string& path) {
  const platform::File file(path, platform::Access::Read, platform::Share::ReadWrite,
                            platform::Disposition::OpenExisting);
  return file.Size();
}

void WritePayload(const std::u16string& source, const std::u16string& archive,
                  std::int32_t prefix) {
  RefuseToOverwriteSource(source, archive);
  if (platform::FileExists(archive)) RemoveFile(archive);
  platform::File out(archive, platform::Access::ReadWrite, platform::Share::None,
                     platform::Disposition::CreateAlways);
  out.SetSize(prefix);

  const TTempFile stream(TempPathOf(archive));  // removed on every way out
  RemoveFile(stream.Path());
  PackToBlocks(source, stream.Path());

  platform::File in(stream.Path(), platform::Access::Read, platform::Share::None,
                    platform::Disposition::OpenExisting);
  out.Seek(prefix);
  CopyWhole(in, out);
  in.Close();
  out.Close();
}

void CreateArchive(const std::u16string& source, const std::u16string& archive,
                   const std::u16string& name_override) {
  RefuseToOverwriteSource(source, archive);
  unsigned char signature[kSignatureBlockSize] = {};
  std::memcpy(signature, kSignature, kSignatureLength);

  const TStoredText stored = TStoredText::FromSetting();
  FillMeasuredFields(source);
  BuildMetadata(name_override, stored);
  const std::size_t length = ArchiveInfo.recdata.size();
  RefuseLongMetadata(length);
  WriteTextLength(signature, length);
  const auto prefix = static_cast<std::int32_t>(length + kSignatureBlockSize);

  // From here on the archive path holds our own partial file; it goes if we fail.
  TTempFile partial(archive);
  WritePayload(source, archive, prefix);

  const std::int64_t stream_size = FileSizeOf(archive) - prefix;
  if (stream_size > kMaxEntrySize)
    throw TFailure(TFailureKind::Unsupported, "The packed data would reach 2 GiB.");
  ArchiveInfo.csize = static_cast<std::int32_t>(stream_size);
  BuildMetadata(name_override, stored);
  if (ArchiveInfo.recdata.size() != length)  // fixed-width numbers keep the builds equal
    throw TFailure(TFailureKind::Unsupported, "The archive's metadata text changed its length.");
  WriteFront(archive, signature);
  partial.Keep();
}
