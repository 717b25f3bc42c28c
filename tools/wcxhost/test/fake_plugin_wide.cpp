// A stand-in WCX packer plugin with the Unicode forms only, as some real plugins are built:
// its ANSI OpenArchive answers E_NOT_SUPPORTED and its ANSI callback setter is ignored. It
// serves entries with names outside any ANSI code page and beyond 260 units, and sizes of
// 4 GiB and more, through ReadHeaderExW, and writes every call to the file named by FAKEWCX_LOG.
// FAKEWCX_MODE=short_names leaves out the entry whose path is longer than Windows' MAX_PATH.
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "fake_log.h"
#include "text.h"
#include "wcx_host_interface.h"

#ifdef _WIN32
#define FAKE_EXPORT extern "C" __declspec(dllexport)
#else
#define FAKE_EXPORT extern "C" __attribute__((visibility("default")))
#endif

namespace {

using fake::Log;

std::string Utf8(const char16_t* text) {
  if (text == nullptr) return "null";
  return wcxhost::text::Utf8FromUtf16(text);
}

std::string ListShown(const char16_t* list) {
  std::string names;
  for (const char16_t* name = list; *name != u'\0';
       name += std::char_traits<char16_t>::length(name) + 1) {
    names.append(names.empty() ? "" : "|").append(Utf8(name));
  }
  return names;
}

std::FILE* OpenForWriting(const char16_t* path) {
#ifdef _WIN32
  return _wfopen(reinterpret_cast<const wchar_t*>(path), L"wb");
#else
  return std::fopen(Utf8(path).c_str(), "wb");
#endif
}

struct WideEntry {
  std::u16string name;
  std::string content;
  std::uint64_t claimed_size;  // what the header says
  int attributes;
};

#ifdef _WIN32
constexpr char16_t kSeparator = u'\\';
constexpr int kFileAttributes = 0x20;
#else
constexpr char16_t kSeparator = u'/';
constexpr int kFileAttributes = 0100644;
#endif

std::u16string LongName() {
  std::u16string name;
  for (int i = 0; i < 30; ++i)
    name += u"folder" + std::u16string(1, static_cast<char16_t>(u'a' + i % 26)) + kSeparator;
  return name + u"end.txt";  // 30 folders of 8 units each, 247 units
}

bool ShortNamesOnly() {
  const char* mode = std::getenv("FAKEWCX_MODE");
  return mode != nullptr && std::strstr(mode, "short_names") != nullptr;
}

std::vector<WideEntry> Entries() {
  std::vector<WideEntry> entries{
      {u"plain.txt", "plain\n", 6, kFileAttributes},
      // "Grüße, Жёлтый 日本 😀.txt": Latin, Cyrillic, CJK and a character beyond the BMP.
      {u"Gr\u00FC\u00DFe, \u0416\u0451\u043B\u0442\u044B\u0439 \u65E5\u672C \U0001F600.txt",
       "unicode\n", 8, kFileAttributes},
      {u"big.bin", "big\n", 5'000'000'000ULL, kFileAttributes}};
  if (!ShortNamesOnly())
    entries.push_back({LongName() + u"x" + std::u16string(40, u'y'), "long\n", 5, kFileAttributes});
  return entries;
}

std::vector<WideEntry> g_entries;
std::size_t g_next = 0;
int g_handle = 0;
wcxhost::tProcessDataProcW g_progress = nullptr;

// The record of a plugin built with a larger record than the host declares: the host must
// hand over at least 8 KiB, zero-filled.
constexpr std::size_t kRecordBytesUsed = 8 * 1024;

bool RecordIsZero(const unsigned char* record) {
  for (std::size_t i = 0; i < kRecordBytesUsed; ++i) {
    if (record[i] != 0) return false;
  }
  return true;
}

}  // namespace

FAKE_EXPORT int GetPackerCaps() { return PK_CAPS_NEW | PK_CAPS_MULTIPLE | PK_CAPS_DELETE; }

FAKE_EXPORT HANDLE OpenArchive(tOpenArchiveData* data) {
  Log("OpenArchive (ANSI)");
  data->OpenResult = E_NOT_SUPPORTED;
  return nullptr;
}

FAKE_EXPORT HANDLE OpenArchiveW(wcxhost::tOpenArchiveDataW* data) {
  Log("OpenArchiveW ArcName=[%s] OpenMode=%d", Utf8(data->ArcName).c_str(), data->OpenMode);
  g_entries = Entries();
  g_next = 0;
  data->OpenResult = E_SUCCESS;
  return &g_handle;
}

FAKE_EXPORT int ReadHeaderExW(HANDLE, wcxhost::tHeaderDataExWPrefix* header) {
  auto* record = reinterpret_cast<unsigned char*>(header);
  Log("ReadHeaderExW zero-filled=%s", RecordIsZero(record) ? "yes" : "no");
  if (g_next >= g_entries.size()) return E_END_ARCHIVE;
  const WideEntry& entry = g_entries[g_next++];
  std::memcpy(header->FileName, entry.name.data(), entry.name.size() * sizeof(char16_t));
  header->UnpSize = static_cast<unsigned>(entry.claimed_size & 0xFFFFFFFFu);
  header->UnpSizeHigh = static_cast<unsigned>(entry.claimed_size >> 32);
  header->PackSize = header->UnpSize;
  header->PackSizeHigh = header->UnpSizeHigh;
  header->FileAttr = entry.attributes;
  header->FileTime = -1;
  record[kRecordBytesUsed - 1] = 0xEE;  // a field of its own, far behind FileAttr
  return E_SUCCESS;
}

FAKE_EXPORT int ProcessFileW(HANDLE, int operation, char16_t* dest_path, char16_t* dest_name) {
  Log("ProcessFileW Operation=%d DestPath=%s DestName=[%s]", operation, dest_path ? "set" : "null",
      Utf8(dest_name).c_str());
  if (operation != PK_EXTRACT || g_next == 0) return E_SUCCESS;
  const WideEntry& entry = g_entries[g_next - 1];
  std::FILE* file = OpenForWriting(dest_name);
  if (file == nullptr) return E_ECREATE;
  std::fwrite(entry.content.data(), 1, entry.content.size(), file);
  std::fclose(file);
  if (g_progress) g_progress(dest_name, static_cast<int>(entry.content.size()));
  return E_SUCCESS;
}

FAKE_EXPORT int CloseArchive(HANDLE) {
  Log("CloseArchive");
  return E_SUCCESS;
}

FAKE_EXPORT int PackFilesW(char16_t* packed_file, char16_t* sub_path, char16_t* src_path,
                           char16_t* add_list, int flags) {
  Log("PackFilesW PackedFile=[%s] SubPath=%s SrcPath=[%s] AddList=[%s] Flags=%d",
      Utf8(packed_file).c_str(), sub_path ? "set" : "null", Utf8(src_path).c_str(),
      ListShown(add_list).c_str(), flags);
  std::FILE* out = OpenForWriting(packed_file);
  if (out == nullptr) return E_ECREATE;
  std::fputs(("FAKEW" + ListShown(add_list)).c_str(), out);
  std::fclose(out);
  return E_SUCCESS;
}

FAKE_EXPORT int DeleteFilesW(char16_t* packed_file, char16_t* delete_list) {
  Log("DeleteFilesW PackedFile=[%s] DeleteList=[%s]", Utf8(packed_file).c_str(),
      ListShown(delete_list).c_str());
  return E_SUCCESS;
}

FAKE_EXPORT void SetProcessDataProc(HANDLE, tProcessDataProc) {
  Log("SetProcessDataProc (ANSI, ignored)");
}

FAKE_EXPORT void SetProcessDataProcW(HANDLE handle, wcxhost::tProcessDataProcW proc) {
  Log("SetProcessDataProcW hArcData=%s", handle == wcxhost::NoArchiveHandle() ? "-1"
                                         : handle                             ? "set"
                                                                              : "null");
  g_progress = proc;
}
