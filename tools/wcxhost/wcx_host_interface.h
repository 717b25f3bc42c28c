// The parts of the packer-plugin interface that a host needs beyond the plugin's own 14
// functions (plugin/wcxhead.h): the Unicode forms, header records with 64-bit sizes,
// deleting, and Double Commander's extension record for Linux plugins.
#pragma once

#include <cstddef>
#include <cstdint>

#include "wcxhead.h"

// In wcxhost's namespace, so that declarations the plugin's own header may gain one day can't
// clash with these.
namespace wcxhost {

// A UTF-16 code unit on every platform (on Linux wchar_t is 32-bit, so it is not used).
using WCHAR = char16_t;

// The handle of "no archive": what hosts pass to the callback setters before a pack or
// delete, or before any archive is open. Several plugins store the callback behind any
// other handle, a null one included.
inline HANDLE NoArchiveHandle() { return reinterpret_cast<HANDLE>(static_cast<std::intptr_t>(-1)); }

// PackFiles flags.
inline constexpr int PK_PACK_MOVE_FILES = 1;
inline constexpr int PK_PACK_SAVE_PATHS = 2;

extern "C" {

struct tOpenArchiveDataW {
  WCHAR* ArcName;
  int OpenMode;
  int OpenResult;
  WCHAR* CmtBuf;
  int CmtBufSize;
  int CmtSize;
  int CmtState;
};

// Only the fields up to FileAttr are declared: they have the same offsets whether the
// plugin was built with packed records or natural alignment, and a host reads no further.
struct tHeaderDataExPrefix {
  char ArcName[1024];
  char FileName[1024];
  int Flags;
  unsigned PackSize;
  unsigned PackSizeHigh;
  unsigned UnpSize;
  unsigned UnpSizeHigh;
  int HostOS;
  int FileCRC;
  int FileTime;
  int UnpVer;
  int Method;
  int FileAttr;
};

struct tHeaderDataExWPrefix {
  WCHAR ArcName[1024];
  WCHAR FileName[1024];
  int Flags;
  unsigned PackSize;
  unsigned PackSizeHigh;
  unsigned UnpSize;
  unsigned UnpSizeHigh;
  int HostOS;
  int FileCRC;
  int FileTime;
  int UnpVer;
  int Method;
  int FileAttr;
};

using tProcessDataProcW = int (*)(WCHAR* FileName, int Size);
using tChangeVolProcW = int (*)(WCHAR* ArcName, int Mode);

using OpenArchiveWFn = HANDLE (*)(tOpenArchiveDataW* ArchiveData);
// The record behind the pointer is a zero-filled buffer of kHeaderRecordSize bytes.
using ReadHeaderExFn = int (*)(HANDLE hArcData, tHeaderDataExPrefix* HeaderData);
using ReadHeaderExWFn = int (*)(HANDLE hArcData, tHeaderDataExWPrefix* HeaderData);
using ProcessFileWFn = int (*)(HANDLE hArcData, int Operation, WCHAR* DestPath, WCHAR* DestName);
using PackFilesWFn = int (*)(WCHAR* PackedFile, WCHAR* SubPath, WCHAR* SrcPath, WCHAR* AddList,
                             int Flags);
using DeleteFilesFn = int (*)(char* PackedFile, char* DeleteList);
using DeleteFilesWFn = int (*)(WCHAR* PackedFile, WCHAR* DeleteList);
using CanYouHandleThisFileWFn = BOOL (*)(WCHAR* FileName);
using SetProcessDataProcWFn = void (*)(HANDLE hArcData, tProcessDataProcW pProcessDataProc);
using SetChangeVolProcWFn = void (*)(HANDLE hArcData, tChangeVolProcW pChangeVolProc);
using StartMemPackWFn = int (*)(int Options, WCHAR* FileName);
using GetBackgroundFlagsFn = int (*)();

// Double Commander's dialogs for plugins: UTF-8 texts, Windows MB_* flags and ID_* answers.
using ExtensionInputBoxFn = BOOL (*)(char* Caption, char* Prompt, BOOL MaskInput, char* Value,
                                     int ValueMaxLen);
using ExtensionMessageBoxFn = int (*)(char* Text, char* Caption, int Flags);

#pragma pack(push, 1)
struct tExtensionStartupInfo {
  std::uint32_t StructSize;
  char PluginDir[16384];      // UTF-8, ends in "/"
  char PluginConfDir[16384];  // UTF-8, ends in "/"
  ExtensionInputBoxFn InputBox;
  ExtensionMessageBoxFn MessageBox;
  // Further dialog functions, a version number and reserved space: left zero.
  unsigned char Rest[65588 - 32788];
};
#pragma pack(pop)

using ExtensionInitializeFn = void (*)(tExtensionStartupInfo* StartupInfo);

}  // extern "C"

static_assert(offsetof(tHeaderDataExPrefix, FileAttr) == 2088, "tHeaderDataEx layout");
static_assert(offsetof(tHeaderDataExWPrefix, FileAttr) == 4136, "tHeaderDataExW layout");
static_assert(offsetof(tExtensionStartupInfo, PluginConfDir) == 16388,
              "tExtensionStartupInfo layout");
static_assert(offsetof(tExtensionStartupInfo, InputBox) == 32772, "tExtensionStartupInfo layout");
static_assert(offsetof(tExtensionStartupInfo, MessageBox) == 32780, "tExtensionStartupInfo layout");
static_assert(sizeof(tExtensionStartupInfo) == 65588, "tExtensionStartupInfo layout");

// Header records are read from a zero-filled buffer this large: plugins leave fields
// unwritten, and some records (reserved space, later fields) reach beyond the declared part.
inline constexpr std::size_t kHeaderRecordSize = 16 * 1024;

}  // namespace wcxhost
