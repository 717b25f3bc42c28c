#include "writer.h"

#include <cstring>
#include <vector>

#include "blocks.h"
#include "crc32.h"
#include "failure.h"
#include "metadata.h"
#include "platform.h"
#include "state.h"

namespace {

constexpr std::int64_t kMaxEntrySize = 0x7FFFFFFF;  // sizes are 32-bit signed
constexpr std::size_t kCopyChunk = 65536;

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

void RefuseLongMetadata(std::size_t length) {
  if (length > static_cast<std::size_t>(kMaxMetadataLength))
    throw TFailure(TFailureKind::Unsupported,
                   "The archive's metadata text would be longer than 32767 bytes.");
}

// Copies the whole of `from` to the current position of `to`, a bounded chunk at a time.
void CopyWhole(platform::File& from, platform::File& to) {
  std::vector<unsigned char> chunk(kCopyChunk);
  for (std::int64_t left = from.Size(); left > 0;) {
    const std::size_t count =
        left < static_cast<std::int64_t>(kCopyChunk) ? static_cast<std::size_t>(left) : kCopyChunk;
    from.ReadExact(chunk.data(), count);
    to.Write(chunk.data(), count);
    left -= static_cast<std::int64_t>(count);
  }
}

void FillMeasuredFields(TArchiveInfo& info, const std::u16string& source) {
  const std::int64_t size = FileSizeOf(source);
  RefuseLargeSource(size);
  info.size = static_cast<std::int32_t>(size);
  info.date = platform::FileAgeDos(source).value_or(-1);
  info.crc32 = CheckedFileCrc32(source);  // never a value from half a read
  info.inarcfn = platform::Utf16ToAnsi(ExtractFileName(source));
  info.csize = 0;
  info.cmt = FixedComment();
  info.url = FixedUrl();
  info.origname = platform::Utf16ToAnsi(source);
}

void WriteFront(platform::File& file, const TArchiveInfo& info,
                const unsigned char (&signature)[kSignatureBlockSize]) {
  file.Seek(0);
  file.Write(signature, sizeof signature);
  file.Write(info.recdata.data(), info.recdata.size());
}

}  // namespace

std::int64_t FileSizeOf(const std::u16string& path) {
  const platform::File file(path, platform::Access::Read, platform::Share::ReadWrite,
                            platform::Disposition::OpenExisting);
  return file.Size();
}

void WritePayload(const std::u16string& source, platform::File& out, std::int32_t prefix,
                  const TPackJob& job) {
  out.SetSize(prefix);
  TNewFile stream = CreateFileBeside(out.Path());  // removed on every way out
  stream.file.Close();
  PackToBlocks(source, stream.Path(), job);

  platform::File in(stream.Path(), platform::Access::Read, platform::Share::None,
                    platform::Disposition::OpenExisting);
  out.Seek(prefix);
  CopyWhole(in, out);
  in.Close();
}

TNewFile WriteNewArchive(const std::u16string& source, const std::u16string& archive,
                         const std::u16string& name_override, const TPackJob& job) {
  RefuseToOverwriteSource(source, archive);
  unsigned char signature[kSignatureBlockSize] = {};
  std::memcpy(signature, kSignature, kSignatureLength);

  TArchiveInfo info;
  FillMeasuredFields(info, source);
  BuildMetadata(info, name_override, job.stored);
  const std::size_t length = info.recdata.size();
  RefuseLongMetadata(length);
  WriteTextLength(signature, length);
  const auto prefix = static_cast<std::int32_t>(length + kSignatureBlockSize);

  TNewFile written = CreateFileBeside(archive);
  WritePayload(source, written.file, prefix, job);

  const std::int64_t stream_size = written.file.Size() - prefix;
  if (stream_size > kMaxEntrySize)
    throw TFailure(TFailureKind::Unsupported, "The packed data would reach 2 GiB.");
  info.csize = static_cast<std::int32_t>(stream_size);
  BuildMetadata(info, name_override, job.stored);
  if (info.recdata.size() != length)  // fixed-width numbers keep the builds equal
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
