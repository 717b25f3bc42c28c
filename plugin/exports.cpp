// The plugin's 14 entry points. Each one only translates between the host's records and
// the core, inside Guarded.
#include <cstdint>
#include <cstring>
#include <string>

#include "entry_guard.h"
#include "extract.h"
#include "listing.h"
#include "mempack.h"
#include "packing.h"
#include "platform.h"
#include "state.h"
#include "wcxhead.h"

#ifdef _WIN32
#define WCX_EXPORT extern "C"
#else
#define WCX_EXPORT extern "C" __attribute__((visibility("default")))
#endif

namespace {

constexpr int kCapabilities = PK_CAPS_NEW | PK_CAPS_OPTIONS | PK_CAPS_MEMPACK |
                              PK_CAPS_BY_CONTENT | PK_CAPS_SEARCHTEXT;
constexpr std::size_t kMaxIniNameBytes = 256;

const char16_t kAboutText[] =
    u"ZORVENT Zorvent Packer\r"
    u"Simply plugin for working with APL archives\r"
    u"Written by the zorvent authors, Millbrook, 2013";

void CopyName(char (&field)[260], const std::string& name) {
  const std::size_t length = name.size() < sizeof field - 1 ? name.size() : sizeof field - 1;
  std::memcpy(field, name.data(), length);
  field[length] = '\0';
}

}  // namespace

WCX_EXPORT HANDLE OpenArchive(tOpenArchiveData* ArchiveData) {
  return Guarded(
      [&]() -> HANDLE {
        if (!::OpenArchive(ArchiveData->ArcName != nullptr ? ArchiveData->ArcName : "")) {
          ArchiveData->OpenResult = E_UNKNOWN_FORMAT;
          return nullptr;
        }
        ArchiveData->OpenResult = E_SUCCESS;
        return reinterpret_cast<HANDLE>(kArchiveHandle);
      },
      [&](int code) -> HANDLE {
        if (ArchiveData != nullptr) ArchiveData->OpenResult = code;
        return nullptr;
      });
}

WCX_EXPORT int ReadHeader(HANDLE, tHeaderData* HeaderData) {
  return Guarded(
      [&] {
        TEntryReport report;
        if (::ReadHeader(report) == THeaderResult::EndOfArchive) return E_END_ARCHIVE;
        CopyName(HeaderData->FileName, report.FileName);
        HeaderData->PackSize = report.PackSize;
        HeaderData->UnpSize = report.UnpSize;
        HeaderData->FileCRC = report.FileCRC;
        HeaderData->FileTime = report.FileTime;
        HeaderData->FileAttr = report.FileAttr;
        return E_SUCCESS;
      },
      [](int code) { return code; });
}

WCX_EXPORT int ProcessFile(HANDLE, int Operation, char* DestPath, char* DestName) {
  return Guarded(
      [&] {
        return ::ProcessFile(Operation, DestPath, DestName) == TProcessResult::Ok
                   ? E_SUCCESS
                   : E_BAD_ARCHIVE;
      },
      [](int code) { return code; });
}

WCX_EXPORT int CloseArchive(HANDLE) {
  return Guarded(
      [] {
        ::CloseArchive();
        return E_SUCCESS;
      },
      [](int) { return E_SUCCESS; });
}

WCX_EXPORT int PackFiles(char* PackedFile, char*, char* SrcPath, char* AddList, int) {
  return Guarded(
      [&] {
        switch (::PackFiles(PackedFile, SrcPath, AddList)) {
          case TPackResult::Ok: return E_SUCCESS;
          case TPackResult::TooManyFiles: return E_TOO_MANY_FILES;
          case TPackResult::NoFiles: break;
        }
        return E_NO_FILES;
      },
      [](int code) { return code; });
}

WCX_EXPORT int GetPackerCaps() { return kCapabilities; }

WCX_EXPORT void SetChangeVolProc(HANDLE, tChangeVolProc) {}

WCX_EXPORT void SetProcessDataProc(HANDLE, tProcessDataProc pProcessDataProc) {
  Guarded([&] { ArchiveInfo.pdp = pProcessDataProc; });
}

WCX_EXPORT void ConfigurePacker(HWND Parent, HINSTANCE) {
  Guarded([&] {
    platform::ShowMessageBox(Parent, kAboutText, u"Information",
                             platform::kMessageBoxInformation);
  });
}

WCX_EXPORT void PackSetDefaultParams(PackDefaultParamStruct* dps) {
  Guarded([&] {
    if (dps == nullptr) return;
    const std::string name(dps->DefaultIniName, strnlen(dps->DefaultIniName, kMaxIniNameBytes));
    IniDir = ExtractFilePath(platform::AnsiToUtf16(name));
  });
}

WCX_EXPORT BOOL CanYouHandleThisFile(char* FileName) {
  return Guarded([&]() -> BOOL { return ::CanYouHandleThisFile(FileName != nullptr ? FileName : "") ? -1 : 0; },
                 [](int) -> BOOL { return 0; });
}

WCX_EXPORT int StartMemPack(int, char* FileName) {
  return Guarded(
      [&] {
        ::StartMemPack(FileName);
        return kMemPackHandle;
      },
      [](int) { return kMemPackHandle; });
}

WCX_EXPORT int PackToMem(int, char* BufIn, int InLen, int* Taken, char* BufOut, int OutLen,
                         int* Written, int*) {
  return Guarded(
      [&] {
        return ::PackToMem(BufIn, InLen, Taken, BufOut, OutLen, Written) == TMemPackResult::Done
                   ? MEMPACK_DONE
                   : MEMPACK_OK;
      },
      [](int code) { return code; });
}

WCX_EXPORT int DoneMemPack(int) {
  return Guarded(
      [] {
        ::DoneMemPack();
        return E_SUCCESS;
      },
      [](int) { return E_SUCCESS; });
}
