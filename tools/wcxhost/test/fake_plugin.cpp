// A stand-in WCX packer plugin for testing wcxhost: serves a few entries from memory, packs
// into a trivial format ("FAKE" + the data), and writes every call it gets to the file
// named by FAKEWCX_LOG. FAKEWCX_MODE picks odd behaviours: bad_crc, escape, long_name,
// not_archive, mempack_fail, read_error (E_EREAD after the entries), multiple (several files
// per archive), too_many (PackFiles answers E_TOO_MANY_FILES), dialogs (asks the host's
// dialogs of the Linux start-up record), temp_names (reports its own work file's name),
// half_progress (a test reports half the entry's bytes), unsupported and create_fail
// (ProcessFile answers E_NOT_SUPPORTED or E_ECREATE), slow (packing, testing, extracting and
// in-memory packing report progress 2000 times; an answer 0 is logged and ignored), with
// honour_cancel (they stop at the first answer 0, remove what they wrote and answer
// E_EABORTED) or deaf (they go on reporting for 30 seconds after an answer 0).
// Built with FAKEWCX_MINIMAL it exports two names only; with FAKEWCX_EX it also exports
// ReadHeaderEx, with sizes of 4 GiB and more.
#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "fake_log.h"
#include "wcx_host_interface.h"

#ifdef _WIN32
#define FAKE_EXPORT extern "C" __declspec(dllexport)
constexpr char kSeparator = '\\';
constexpr int kDirectory = 0x10;  // DOS attributes
constexpr int kGroupWritable = 0x20;
#else
#define FAKE_EXPORT extern "C" __attribute__((visibility("default")))
constexpr char kSeparator = '/';
// Unix modes, as Linux plugins report them; 0664 has the bit of the DOS directory attribute.
constexpr int kDirectory = 040775;
constexpr int kGroupWritable = 0100664;
#endif

namespace {

// The flag is looked for anywhere in the variable, so one value such as "escape,bad_crc" turns on
// both modes. It is read again at each call, and an unset variable gives false.
bool HasMode(const char* flag) {
  const char* mode = std::getenv("FAKEWCX_MODE");
  return mode != nullptr && std::strstr(mode, flag) != nullptr;
}

using fake::Log;

// The brackets keep a null pointer ("null") apart from an empty string ("[]") in the log. The
// result is a temporary, so callers use its c_str() within the same Log call.
std::string Shown(const char* text) {
  return text ? std::string("[").append(text).append("]") : std::string("null");
}

[[maybe_unused]] const char* HandleShown(HANDLE handle) {
  if (handle == nullptr) return "null";
  return handle == wcxhost::NoArchiveHandle() ? "-1" : "set";
}

// The names of a list of zero-ended names, ended by an empty one, joined by '|'.
[[maybe_unused]] std::string ListShown(const char* list) {
  std::string names;
  for (const char* name = list; *name != '\0'; name += std::strlen(name) + 1) {
    names.append(names.empty() ? "" : "|").append(name);
  }
  return names;
}

struct FakeEntry {
  std::string name;
  std::string content;
  int attributes;
};

[[maybe_unused]] std::vector<FakeEntry> Entries() {
  if (HasMode("escape")) {
    return {{"../evil1.txt", "x", 0x20},        {"..\\evil2.txt", "x", 0x20},
            {"/tmp/evil3.txt", "x", 0x20},      {"C:\\evil4.txt", "x", 0x20},
            {"sub/../../evil5.txt", "x", 0x20}, {"good.txt", "good\n", 0x20}};
  }
  if (HasMode("long_name")) return {{std::string(300, 'n'), "long\n", 0x20}};
  return {{"hello.txt", "Hello from the fake plugin.\n", 0x20},
          {"docs", "", kDirectory},
          {std::string("docs") + kSeparator + "note.txt", std::string(3000, 'z'), kGroupWritable}};
}

// 2024-03-15 12:34:56: a DOS date and time on Windows, a Unix time (UTC) on Linux.
[[maybe_unused]] int FakeFileTime() {
#ifdef _WIN32
  // DOS dates count years from 1980, and times store seconds in steps of two: 56 is kept as 28.
  // The year field is 44 here; from 64 on, the shift by 16 below would reach the sign bit.
  const int date = ((2024 - 1980) << 9) | (3 << 5) | 15;
  const int time = (12 << 11) | (34 << 5) | (56 / 2);
  return (date << 16) | time;
#else
  return 1710506096;
#endif
}

tProcessDataProc g_progress = nullptr;
// One archive is served at a time: OpenArchive replaces this list, and ReadHeader and ProcessFile
// read it whatever handle they are given.
std::vector<FakeEntry> g_entries;
// Index of the entry ReadHeader will return next, so the current entry is at g_next - 1, and 0
// means that no header has been read yet.
std::size_t g_next = 0;
// Only the address matters: it gives OpenArchive a non-null handle to return.
int g_handle = 0;

// State of the one memory-packing job. The signature waits in pending from the start, so it leaves
// ahead of the data, and a finished job has output equal to input plus 4.
struct MemPackJob {
  std::string pending = "FAKE";
  std::size_t input = 0;
  std::size_t output = 0;
  int calls = 0;
  bool done = false;
} g_job;

[[maybe_unused]] void Report(const char* name, int size) {
  if (g_progress) g_progress(const_cast<char*>(name), size);
}

// In the slow mode, many small reports: answers false when the host cancelled and the plugin
// honours that.
[[maybe_unused]] bool ReportSlowly(const char* name) {
  if (!HasMode("slow") || g_progress == nullptr) return true;
  bool cancelled = false;
  for (int i = 0; i < 2000; ++i) {
    if (g_progress(const_cast<char*>(name), 1) != 0) continue;
    if (!cancelled) Log("Progress answered 0");
    cancelled = true;
    if (HasMode("honour_cancel")) return false;
    if (HasMode("deaf")) {
      const std::time_t end = std::time(nullptr) + 30;
      while (std::time(nullptr) < end) g_progress(const_cast<char*>(name), 1);
    }
  }
  return true;
}

}  // namespace

FAKE_EXPORT int GetPackerCaps() {
  Log("GetPackerCaps");
  const int multiple = HasMode("multiple") ? PK_CAPS_MULTIPLE | PK_CAPS_DELETE : 0;
  return PK_CAPS_NEW | PK_CAPS_MEMPACK | PK_CAPS_BY_CONTENT | multiple;
}

#if !defined(_WIN32) && !defined(FAKEWCX_MINIMAL)
// Double Commander's start-up record, kept as the host must keep it alive while we are loaded.
const wcxhost::tExtensionStartupInfo* g_startup = nullptr;

bool RestIsZero(const wcxhost::tExtensionStartupInfo& info) {
  for (unsigned char byte : info.Rest) {
    if (byte != 0) return false;
  }
  return true;
}

FAKE_EXPORT void ExtensionInitialize(wcxhost::tExtensionStartupInfo* info) {
  g_startup = info;
  Log("ExtensionInitialize StructSize=%u PluginDir=[%s] PluginConfDir=[%s] InputBox=%s "
      "MessageBox=%s rest=%s",
      info->StructSize, info->PluginDir, info->PluginConfDir, info->InputBox ? "set" : "null",
      info->MessageBox ? "set" : "null", RestIsZero(*info) ? "zero" : "set");
}

void AskTheHost() {
  if (!HasMode("dialogs") || g_startup == nullptr) return;
  constexpr int kYesNoDefaultNo = 0x4 | 0x100;
  const int answer = g_startup->MessageBox(const_cast<char*>("Overwrite?"),
                                           const_cast<char*>("Fake"), kYesNoDefaultNo);
  char value[16] = "preset";
  const BOOL given = g_startup->InputBox(const_cast<char*>("Fake"), const_cast<char*>("Password:"),
                                         1, value, sizeof value);
  Log("Dialogs MessageBox=%d InputBox=%d", answer, given);
}
#else
void AskTheHost() {}
#endif

FAKE_EXPORT HANDLE OpenArchive(tOpenArchiveData* data) {
  Log("OpenArchive ArcName=%s OpenMode=%d", Shown(data->ArcName).c_str(), data->OpenMode);
  if (HasMode("not_archive")) {
    data->OpenResult = E_UNKNOWN_FORMAT;
    return nullptr;
  }
  g_entries = Entries();
  g_next = 0;
  data->OpenResult = E_SUCCESS;
  AskTheHost();
  return &g_handle;
}

#ifndef FAKEWCX_MINIMAL

FAKE_EXPORT int ReadHeader(HANDLE, tHeaderData* header) {
  Log("ReadHeader");
  if (g_next >= g_entries.size()) return HasMode("read_error") ? E_EREAD : E_END_ARCHIVE;
  const FakeEntry& entry = g_entries[g_next++];
  // The long name fills the whole field, zero and all, as a careless plugin might.
  std::memcpy(header->FileName, entry.name.data(),
              std::min(entry.name.size(), sizeof header->FileName));
  header->UnpSize = static_cast<int>(entry.content.size());
  header->PackSize = static_cast<int>(entry.content.size() / 2);
  header->FileTime = FakeFileTime();
  header->FileAttr = entry.attributes;
  return E_SUCCESS;
}

#ifdef FAKEWCX_EX
// The 64-bit record: 4 GiB more than the entry holds, in the high words.
FAKE_EXPORT int ReadHeaderEx(HANDLE, wcxhost::tHeaderDataExPrefix* header) {
  Log("ReadHeaderEx");
  if (g_next >= g_entries.size()) return E_END_ARCHIVE;
  const FakeEntry& entry = g_entries[g_next++];
  std::memcpy(header->FileName, entry.name.data(),
              std::min(entry.name.size(), sizeof header->FileName));
  header->UnpSize = static_cast<unsigned>(entry.content.size());
  header->UnpSizeHigh = 1;
  header->PackSize = static_cast<unsigned>(entry.content.size() / 2);
  header->PackSizeHigh = 1;
  header->FileTime = FakeFileTime();
  header->FileAttr = entry.attributes;
  return E_SUCCESS;
}
#endif

FAKE_EXPORT int ProcessFile(HANDLE, int operation, char* dest_path, char* dest_name) {
  Log("ProcessFile Operation=%d DestPath=%s DestName=%s", operation, Shown(dest_path).c_str(),
      Shown(dest_name).c_str());
  if (operation == PK_SKIP || g_next == 0) return E_SUCCESS;
  if (HasMode("unsupported")) return E_NOT_SUPPORTED;
  if (HasMode("create_fail")) return E_ECREATE;
  const FakeEntry& entry = g_entries[g_next - 1];
  const int size = static_cast<int>(entry.content.size());
  if (operation == PK_TEST) {
    if (!ReportSlowly(entry.name.c_str())) return E_EABORTED;
    Report(entry.name.c_str(), HasMode("half_progress") ? size / 2 : size);
    return HasMode("bad_crc") ? E_BAD_ARCHIVE : E_SUCCESS;
  }
  std::FILE* file = std::fopen(dest_name, "wb");
  if (file == nullptr) return E_ECREATE;
  std::fwrite(entry.content.data(), 1, entry.content.size(), file);
  std::fclose(file);
  if (!ReportSlowly(dest_name)) {
    std::remove(dest_name);
    return E_EABORTED;
  }
  const char* reported = HasMode("temp_names") ? "/tmp/fake-work.$$$" : dest_name;
  Report(reported, size / 2);
  Report(reported, size - size / 2);
  if (HasMode("bad_crc")) {
    std::remove(dest_name);
    return E_BAD_ARCHIVE;
  }
  return E_SUCCESS;
}

FAKE_EXPORT int CloseArchive(HANDLE) {
#if !defined(_WIN32)
  // The start-up record must still be there (the sanitizer build sees a freed one).
  if (g_startup != nullptr && g_startup->StructSize != sizeof(wcxhost::tExtensionStartupInfo))
    Log("record gone");
#endif
  Log("CloseArchive");
  return E_SUCCESS;
}

FAKE_EXPORT int DeleteFiles(char* packed_file, char* delete_list) {
  Log("DeleteFiles PackedFile=%s DeleteList=[%s]", Shown(packed_file).c_str(),
      ListShown(delete_list).c_str());
  return E_SUCCESS;
}

FAKE_EXPORT int PackFiles(char* packed_file, char* sub_path, char* src_path, char* add_list,
                          int flags) {
  Log("PackFiles PackedFile=%s SubPath=%s SrcPath=%s AddList=[%s] Flags=%d",
      Shown(packed_file).c_str(), Shown(sub_path).c_str(), Shown(src_path).c_str(),
      ListShown(add_list).c_str(), flags);
  if (HasMode("too_many")) return E_TOO_MANY_FILES;
  if (HasMode("multiple")) {
    std::FILE* out = std::fopen(packed_file, "wb");
    if (out == nullptr) return E_ECREATE;
    std::fputs(("FAKE" + ListShown(add_list)).c_str(), out);
    std::fclose(out);
    return E_SUCCESS;
  }
  const std::string source = std::string(src_path) + add_list;
  std::FILE* in = std::fopen(source.c_str(), "rb");
  if (in == nullptr) return E_NO_FILES;
  std::FILE* out = std::fopen(packed_file, "wb");
  if (out == nullptr) {
    std::fclose(in);
    return E_ECREATE;
  }
  std::fputs("FAKE", out);
  char buffer[1000];
  for (std::size_t length; (length = std::fread(buffer, 1, sizeof buffer, in)) > 0;) {
    std::fwrite(buffer, 1, length, out);
    Report(source.c_str(), static_cast<int>(length));
  }
  std::fclose(in);
  std::fclose(out);
  if (!ReportSlowly(source.c_str())) {
    std::remove(packed_file);
    return E_EABORTED;
  }
  return E_SUCCESS;
}

FAKE_EXPORT void SetChangeVolProc(HANDLE handle, tChangeVolProc proc) {
  Log("SetChangeVolProc hArcData=%s proc=%s", HandleShown(handle), proc ? "set" : "null");
}

FAKE_EXPORT void SetProcessDataProc(HANDLE handle, tProcessDataProc proc) {
  Log("SetProcessDataProc hArcData=%s proc=%s", HandleShown(handle), proc ? "set" : "null");
  g_progress = proc;
}

FAKE_EXPORT void ConfigurePacker(HWND, HINSTANCE) { Log("ConfigurePacker"); }

FAKE_EXPORT void PackSetDefaultParams(PackDefaultParamStruct* params) {
  Log("PackSetDefaultParams size=%d hi=%u low=%u DefaultIniName=%s", params->size,
      params->PluginInterfaceVersionHi, params->PluginInterfaceVersionLow,
      Shown(params->DefaultIniName).c_str());
}

FAKE_EXPORT BOOL CanYouHandleThisFile(char* name) {
  Log("CanYouHandleThisFile FileName=%s", Shown(name).c_str());
  return 0;
}

// Starts from a fresh job, so no bytes or counts of an earlier one remain. PackToMem ignores the
// handle, but DoneMemPack logs it, which shows whether the host passed the 7 back.
FAKE_EXPORT int StartMemPack(int options, char* name) {
  Log("StartMemPack Options=%d FileName=%s", options, Shown(name).c_str());
  g_job = MemPackJob{};
  return 7;
}

// Takes at most 1000 bytes a call, so the host must offer the rest again; hands out at
// most 700 bytes a call, already while input comes; answers MEMPACK_DONE with the last piece.
FAKE_EXPORT int PackToMem(int, char* in, int in_length, int* taken, char* out, int out_length,
                          int* written, int* seek_by) {
  ++g_job.calls;
  if (g_job.done) Log("PackToMem after MEMPACK_DONE");
  if (seek_by == nullptr) Log("PackToMem without SeekBy");
  *written = 0;
  if (g_job.calls == 1 && !ReportSlowly("stream")) return E_EABORTED;
  if (in_length > 0) {
    *taken = std::min(in_length, 1000);
    g_job.pending.append(in, static_cast<std::size_t>(*taken));
    g_job.input += static_cast<std::size_t>(*taken);
  } else if (HasMode("mempack_fail")) {
    return E_EWRITE;
  }
  const std::size_t piece =
      std::min<std::size_t>({g_job.pending.size(), 700, static_cast<std::size_t>(out_length)});
  std::memcpy(out, g_job.pending.data(), piece);
  g_job.pending.erase(0, piece);
  g_job.output += piece;
  *written = static_cast<int>(piece);
  if (in_length <= 0 && g_job.pending.empty()) {
    g_job.done = true;
    return MEMPACK_DONE;
  }
  return MEMPACK_OK;
}

FAKE_EXPORT int DoneMemPack(int handle) {
  Log("DoneMemPack hMemPack=%d calls=%d input=%zu output=%zu", handle, g_job.calls, g_job.input,
      g_job.output);
  return E_SUCCESS;
}

#endif  // FAKEWCX_MINIMAL
