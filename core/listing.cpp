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

std::unique_ptr<TReadingRecord> OpenArchive(const std::string& archive_name) {
  if (!CanYouHandleThisFile(archive_name)) return nullptr;
  auto archive = std::make_unique<TReadingRecord>();
  archive->info.archive_path = archive_name;
  archive->progress.store(DefaultProgress().callback);
  return archive;
}

THeaderResult ReadHeader(TReadingRecord& archive, TEntryReport& report) {
  TArchiveInfo& info = archive.info;
  // An archive holds one entry; after it the listing ends, and the next one starts over.
  if (info.entry_listed) {
    info.entry_listed = false;
    return THeaderResult::EndOfArchive;
  }
  info.header_read = false;
  // Read into a fresh record: a failed read leaves no values of an earlier one behind.
  TArchiveInfo front;
  ReadArchiveFront(platform::AnsiToUtf16(info.archive_path), front);
  if (front.metadata_length < 0)
    throw TFailure(TFailureKind::BadArchive, "The archive's metadata length is damaged.");
  front.archive_path = info.archive_path;
  info = std::move(front);

  report.PackSize = info.packed_size;
  report.UnpSize = info.size;
  report.FileTime = platform::ListedFileTime(info.date);
  report.FileAttr = platform::ListedFileAttr();
  report.FileCRC = 0;
  report.FileName = ListedEntryName(info.entry_name, info.archive_path);

  info.header_read = true;
  info.entry_listed = true;
  return THeaderResult::Entry;
}
