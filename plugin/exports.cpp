// The plugin's 14 entry points. Each one only translates between the host's records and
// the core, inside Guarded. An open archive is named by the handle OpenArchive gave it, an
// in-memory job by the one StartMemPack gave it; calls on one archive or job take its
// lock, and nothing else waits for anybody.
#include <cstdint>
#include <cstring>
#include <mutex>
#include <string>

#include "entry_guard.h"
#include "extract.h"
#include "listing.h"
#include "mempack.h"
#include "open_archives.h"
#include "packing.h"
#include "paths.h"
#include "platform.h"
#include "progress.h"
#include "settings.h"
#include "wcxhead.h"

#ifdef _WIN32
#define WCX_EXPORT extern "C"
#else
// C linkage keeps the names unmangled, since a host looks the entry points up by name. Default
// visibility keeps them findable in the shared object even when the build hides symbols by
// default.
#define WCX_EXPORT extern "C" __attribute__((visibility("default")))
#endif

namespace {

constexpr int kCapabilities =
    PK_CAPS_NEW | PK_CAPS_OPTIONS | PK_CAPS_MEMPACK | PK_CAPS_BY_CONTENT | PK_CAPS_SEARCHTEXT;
// Stays below the 260 bytes of DefaultIniName, so a name without a terminator is never read past
// its field.
constexpr std::size_t kMaxIniNameBytes = 256;

const char16_t kAboutText[] =
    u"ZORVENT Zorvent Packer\r"
    u"Simply plugin for working with APL archives\r"
    u"Written by the zorvent authors, Millbrook, 2013";

// Cuts by bytes and always terminates: of a 300-byte name the first 259 bytes are kept and the
// '\0' lands at index 259.
void CopyName(char (&field)[260], const std::string& name) {
  const std::size_t length = name.size() < sizeof field - 1 ? name.size() : sizeof field - 1;
  std::memcpy(field, name.data(), length);
  field[length] = '\0';
}

std::intptr_t HandleValue(HANDLE handle) { return reinterpret_cast<std::intptr_t>(handle); }

// Runs `body` on the record a handle named, one call at a time per record; a handle that
// names none answers `not_open` and touches nothing.
template <typename Record, typename Body>
int OnRecord(const std::shared_ptr<Record>& record, int not_open, Body body) {
  if (record == nullptr) return not_open;
  std::lock_guard<std::mutex> hold(record->lock);
  return body(*record);
}

template <typename Body>
int OnOpenArchive(HANDLE handle, int not_open, Body body) {
  return OnRecord(FindArchive(HandleValue(handle)), not_open, body);
}

}  // namespace

WCX_EXPORT HANDLE OpenArchive(tOpenArchiveData* ArchiveData) {
  return Guarded(
      [&]() -> HANDLE {
        auto archive = ::OpenArchive(ArchiveData->ArcName != nullptr ? ArchiveData->ArcName : "");
        if (archive == nullptr) {
          ArchiveData->OpenResult = E_UNKNOWN_FORMAT;
          return nullptr;
        }
        const std::intptr_t handle = RegisterArchive(std::move(archive));
        ArchiveData->OpenResult = E_SUCCESS;
        return reinterpret_cast<HANDLE>(handle);
      },
      [&](int code) -> HANDLE {
        if (ArchiveData != nullptr) ArchiveData->OpenResult = code;
        return nullptr;
      });
}

WCX_EXPORT int ReadHeader(HANDLE hArcData, tHeaderData* HeaderData) {
  return Guarded(
      [&] {
        return OnOpenArchive(hArcData, E_NOT_SUPPORTED, [&](TReadingRecord& archive) {
          TEntryReport report;
          if (::ReadHeader(archive, report) == THeaderResult::EndOfArchive) return E_END_ARCHIVE;
          CopyName(HeaderData->FileName, report.FileName);
          HeaderData->PackSize = report.PackSize;
          HeaderData->UnpSize = report.UnpSize;
          HeaderData->FileCRC = report.FileCRC;
          HeaderData->FileTime = report.FileTime;
          HeaderData->FileAttr = report.FileAttr;
          return E_SUCCESS;
        });
      },
      [](int code) { return code; });
}

WCX_EXPORT int ProcessFile(HANDLE hArcData, int Operation, char* DestPath, char* DestName) {
  return Guarded(
      [&] {
        return OnOpenArchive(hArcData, E_NOT_SUPPORTED, [&](TReadingRecord& archive) {
          return ::ProcessFile(archive, Operation, DestPath, DestName) == TProcessResult::Ok
                     ? E_SUCCESS
                     : E_BAD_ARCHIVE;
        });
      },
      [](int code) { return code; });
}

// Always answers success: a handle under which nothing is open has nothing left to close.
WCX_EXPORT int CloseArchive(HANDLE hArcData) {
  return Guarded(
      [&] {
        // Another thread still working on the archive keeps its record until it is done.
        ReleaseArchive(HandleValue(hArcData));
        return E_SUCCESS;
      },
      [](int) { return E_SUCCESS; });
}

WCX_EXPORT int PackFiles(char* PackedFile, char*, char* SrcPath, char* AddList, int) {
  return Guarded(
      [&] {
        switch (::PackFiles(PackedFile, SrcPath, AddList)) {
          case TPackResult::Ok:
            return E_SUCCESS;
          case TPackResult::TooManyFiles:
            return E_TOO_MANY_FILES;
          case TPackResult::NoFiles:
            break;
        }
        return E_NO_FILES;
      },
      [](int code) { return code; });
}

WCX_EXPORT int GetPackerCaps() { return kCapabilities; }

WCX_EXPORT void SetChangeVolProc(HANDLE, tChangeVolProc) {}

// The callback set last, whatever the handle, is the one packing, in-memory packing and
// newly opened archives take when they start (hosts pass -1 before packing, and Double
// Commander sets none before an in-memory job). With the handle of an open archive it also
// becomes that archive's own, so that a callback set for another archive later never
// reaches it.
WCX_EXPORT void SetProcessDataProc(HANDLE hArcData, tProcessDataProc pProcessDataProc) {
  Guarded([&] {
    SetDefaultProgress(pProcessDataProc);
    if (const auto archive = FindArchive(HandleValue(hArcData)))
      archive->progress.store(pProcessDataProc);
  });
}

WCX_EXPORT void ConfigurePacker(HWND Parent, HINSTANCE) {
  Guarded([&] {
    platform::ShowMessageBox(Parent, kAboutText, u"Information", platform::kMessageBoxInformation);
  });
}

WCX_EXPORT void PackSetDefaultParams(PackDefaultParamStruct* dps) {
  Guarded([&] {
    if (dps == nullptr) return;
    const std::string name(dps->DefaultIniName, strnlen(dps->DefaultIniName, kMaxIniNameBytes));
    const std::u16string folder = ExtractFilePath(platform::AnsiToUtf16(name));
    SetConfigFolder(folder);
  });
}

WCX_EXPORT BOOL CanYouHandleThisFile(char* FileName) {
  return Guarded(
      [&]() -> BOOL {
        return ::CanYouHandleThisFile(FileName != nullptr ? FileName : "") ? -1 : 0;
      },
      [](int) -> BOOL { return 0; });
}

WCX_EXPORT int StartMemPack(int, char* FileName) {
  return Guarded([&] { return RegisterMemJob(::StartMemPack(FileName)); },
                 [](int) { return kNoMemPackJob; });
}

WCX_EXPORT int PackToMem(int hMemPack, char* BufIn, int InLen, int* Taken, char* BufOut, int OutLen,
                         int* Written, int*) {
  return Guarded(
      [&] {
        return OnRecord(FindMemJob(hMemPack), E_NOT_SUPPORTED, [&](TMemJob& job) {
          return ::PackToMem(job, BufIn, InLen, Taken, BufOut, OutLen, Written) ==
                         TMemPackResult::Done
                     ? MEMPACK_DONE
                     : MEMPACK_OK;
        });
      },
      [](int code) { return code; });
}

// Another thread still inside a call of the job keeps its record, and its files, until it
// returns.
WCX_EXPORT int DoneMemPack(int hMemPack) {
  return Guarded(
      [&] {
        ReleaseMemJob(hMemPack);
        return E_SUCCESS;
      },
      [](int) { return E_SUCCESS; });
}
