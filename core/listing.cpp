/*
 * Recognises an archive by its first bytes and reports its single entry to the host. The order is
 * OpenArchive, ReadHeader until it answers EndOfArchive, then CloseArchive, with ArchiveInfo
 * carrying the path and position between calls. nextpos is 0 before the entry has been reported
 * and 1 after it.
 */
#include "listing.h"

#include <cstring>

#include "failure.h"
#include "metadata.h"
#include "platform.h"
#include "state.h"

namespace {

constexpr std::size_t kMaxListedName = 259;  // the host's field holds 260 bytes with the zero

// The part after the last "\", "/" or ":": stored names may come from any system.
std::u16string LastNamePart(const std::u16string& name) {
  // A name that ends in a separator gives an empty part, which ListedEntryName replaces with the
  // archive's own name.
  const std::size_t at = name.find_last_of(u"\\/:");
  return at == std::u16string::npos ? name : name.substr(at + 1);
}

// "data.tar.gz" becomes "data.tar", while ".profile" stays whole because its only dot comes first.
std::u16string WithoutExtension(const std::u16string& name) {
  const std::size_t dot = name.rfind(u'.');
  return (dot == std::u16string::npos || dot == 0) ? name : name.substr(0, dot);
}

// Cuts to at most `limit` bytes without splitting a UTF-8 sequence (harmless for ANSI).
std::string CutToBytes(std::string text, std::size_t limit) {
  if (text.size() <= limit) return text;
  // text[end] is the first byte to be cut. If a three-byte character covers offsets 258 to 260,
  // the loop steps back from 259 to its first byte and 258 bytes remain.
  std::size_t end = limit;
#ifndef _WIN32
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
#endif
  text.resize(end);
  return text;
}

}  // namespace

std::string ListedEntryName(const std::string& stored_name, const std::string& archive_path) {
  std::u16string name = LastNamePart(platform::AnsiToUtf16(stored_name));
  if (name.empty() || name == u"." || name == u"..")
    name = WithoutExtension(LastNamePart(platform::AnsiToUtf16(archive_path)));
  return CutToBytes(platform::Utf16ToAnsi(name), kMaxListedName);
}

bool CanYouHandleThisFile(const std::string& file_name) {
  try {
    platform::File file(platform::AnsiToUtf16(file_name), platform::Access::Read,
                        platform::Share::None, platform::Disposition::OpenExisting);
    char head[kSignatureLength] = {};
    return file.Read(head, sizeof head) == sizeof head &&
           std::memcmp(head, kSignature, kSignatureLength) == 0;
  } catch (const TFailure&) {
    return false;  // missing, locked or unreadable: not an archive we can handle
  }
}

bool OpenArchive(const std::string& arc_name) {
  // An unrecognised file leaves ArchiveInfo untouched. Only the path is remembered; later calls
  // open the archive again by name.
  if (!CanYouHandleThisFile(arc_name)) return false;
  ArchiveInfo.pos = 0;
  ArchiveInfo.nextpos = 0;
  ArchiveInfo.curfn = arc_name;
  ArchiveInfo.headerread = false;
  return true;
}

THeaderResult ReadHeader(TEntryReport& report) {
  // Resetting the position here means that a further call would report the entry again.
  if (ArchiveInfo.nextpos > 0) {
    ArchiveInfo.pos = 0;
    ArchiveInfo.nextpos = 0;
    return THeaderResult::EndOfArchive;
  }
  ArchiveInfo.pos = ArchiveInfo.nextpos;
  // Cleared before the archive is read, so if that fails ProcessFile refuses to work with
  // half-filled values.
  ArchiveInfo.headerread = false;
  ReadArchiveFront(platform::AnsiToUtf16(ArchiveInfo.curfn));
  if (ArchiveInfo.headerlen < 0)
    throw TFailure(TFailureKind::BadArchive, "The archive's metadata length is damaged.");

  report.PackSize = ArchiveInfo.csize;
  report.UnpSize = ArchiveInfo.size;
  report.FileTime = platform::ListedFileTime(ArchiveInfo.date);
  report.FileAttr = platform::ListedFileAttr();
  report.FileCRC = 0;
  report.FileName = ListedEntryName(ArchiveInfo.inarcfn, ArchiveInfo.curfn);

  ArchiveInfo.headerread = true;
  ArchiveInfo.nextpos = ArchiveInfo.pos + 1;
  return THeaderResult::Entry;
}

void CloseArchive() {
  ArchiveInfo.pos = 0;
  ArchiveInfo.nextpos = 0;
}
