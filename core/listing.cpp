#include "listing.h"

#include <cstring>

#include "archive_info.h"
#include "failure.h"
#include "metadata.h"
#include "platform.h"
#include "progress.h"

namespace {

constexpr std::size_t kMaxListedName = 259;  // the host's field holds 260 bytes with the zero

// The part after the last "\", "/" or ":": stored names may come from any system.
std::u16string LastNamePart(const std::u16string& name) {
  const std::size_t at = name.find_last_of(u"\\/:");
  return at == std::u16string::npos ? name : name.substr(at + 1);
}

std::u16string WithoutExtension(const std::u16string& name) {
  const std::size_t dot = name.rfind(u'.');
  return (dot == std::u16string::npos || dot == 0) ? name : name.substr(0, dot);
}

// The name in the host's bytes, cut to the field's room. A UTF-8 name is cut before the
// character that would not fit whole; a name of other bytes, which has no characters to
// keep whole, is cut at the limit.
std::string FittedName(const std::u16string& name) {
  std::string text = platform::Utf16ToAnsi(name);
  if (text.size() <= kMaxListedName) return text;
  std::size_t end = kMaxListedName;
#ifndef _WIN32
  if (!platform::HoldsKeptBytes(name))
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
#endif
  text.resize(end);
  return text;
}

bool NamesNoFile(const std::string& name) { return name.empty() || name == "." || name == ".."; }

}  // namespace

std::string ListedEntryName(const std::string& stored_name, const std::string& archive_path) {
  const std::string listed = FittedName(LastNamePart(platform::AnsiToUtf16(stored_name)));
  if (!NamesNoFile(listed)) return listed;
  return FittedName(WithoutExtension(LastNamePart(platform::AnsiToUtf16(archive_path))));
}

bool CanYouHandleThisFile(const std::string& file_name) {
  try {
    platform::File file(platform::AnsiToUtf16(file_name), platform::Access::Read,
                        platform::Share::Read, platform::Disposition::OpenExisting);
    char head[kSignatureLength] = {};
    return file.Read(head, sizeof head) == sizeof head &&
           std::memcmp(head, kSignature, kSignatureLength) == 0;
  } catch (const TFailure&) {
    return false;  // missing, locked or unreadable: not an archive we can handle
  }
}

std::unique_ptr<TReadingRecord> OpenArchive(const std::string& arc_name) {
  if (!CanYouHandleThisFile(arc_name)) return nullptr;
  auto archive = std::make_unique<TReadingRecord>();
  archive->info.curfn = arc_name;
  archive->progress.store(DefaultProgress().callback);
  return archive;
}

THeaderResult ReadHeader(TReadingRecord& archive, TEntryReport& report) {
  TArchiveInfo& info = archive.info;
  if (info.nextpos > 0) {
    info.pos = 0;
    info.nextpos = 0;
    return THeaderResult::EndOfArchive;
  }
  info.pos = info.nextpos;
  info.headerread = false;
  // Read into a fresh record: a failed read leaves no values of an earlier one behind.
  TArchiveInfo front;
  ReadArchiveFront(platform::AnsiToUtf16(info.curfn), front);
  if (front.headerlen < 0)
    throw TFailure(TFailureKind::BadArchive, "The archive's metadata length is damaged.");
  front.curfn = info.curfn;
  front.pos = info.pos;
  info = std::move(front);

  report.PackSize = info.csize;
  report.UnpSize = info.size;
  report.FileTime = platform::ListedFileTime(info.date);
  report.FileAttr = platform::ListedFileAttr();
  report.FileCRC = 0;
  report.FileName = ListedEntryName(info.inarcfn, info.curfn);

  info.headerread = true;
  info.nextpos = info.pos + 1;
  return THeaderResult::Entry;
}

void CloseArchive(TReadingRecord& archive) {
  archive.info.pos = 0;
  archive.info.nextpos = 0;
}
