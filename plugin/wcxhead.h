// The host's packer-plugin interface (64-bit, ANSI strings): records, constants and
// callback types, laid out exactly as a host passes them. A host hands over whole records,
// so each record's size and field offsets are checked below it: a declaration that drifts
// from the host's layout fails to build.
#pragma once

#include <cstddef>
#include <cstdint>

using HANDLE = void*;
using HWND = void*;
using HINSTANCE = void*;
using BOOL = std::int32_t;

// Capabilities.
inline constexpr int PK_CAPS_NEW = 1;
// Each capability is a bit of its own, so a plugin's answer is a set joined with |. A new value
// must be a power of two.
inline constexpr int PK_CAPS_MODIFY = 2;
inline constexpr int PK_CAPS_MULTIPLE = 4;
inline constexpr int PK_CAPS_DELETE = 8;
inline constexpr int PK_CAPS_OPTIONS = 16;
inline constexpr int PK_CAPS_MEMPACK = 32;
inline constexpr int PK_CAPS_BY_CONTENT = 64;
inline constexpr int PK_CAPS_SEARCHTEXT = 128;
inline constexpr int PK_CAPS_HIDE = 256;
inline constexpr int PK_CAPS_ENCRYPT = 512;

// ProcessFile operations.
inline constexpr int PK_SKIP = 0;
inline constexpr int PK_TEST = 1;
inline constexpr int PK_EXTRACT = 2;

// OpenArchive modes.
inline constexpr int PK_OM_LIST = 0;
inline constexpr int PK_OM_EXTRACT = 1;

// PackToMem answers.
inline constexpr int MEMPACK_OK = 0;
// Lies below the first failure code, so PackToMem can answer a status or a failure in the same int
// without the two colliding.
inline constexpr int MEMPACK_DONE = 1;

// Result codes.
inline constexpr int E_SUCCESS = 0;
// Ends the ReadHeader loop in the normal way; it is no failure.
inline constexpr int E_END_ARCHIVE = 10;
inline constexpr int E_NO_MEMORY = 11;
inline constexpr int E_BAD_DATA = 12;
inline constexpr int E_BAD_ARCHIVE = 13;
inline constexpr int E_UNKNOWN_FORMAT = 14;
inline constexpr int E_EOPEN = 15;
inline constexpr int E_ECREATE = 16;
inline constexpr int E_ECLOSE = 17;
inline constexpr int E_EREAD = 18;
inline constexpr int E_EWRITE = 19;
inline constexpr int E_SMALL_BUF = 20;
inline constexpr int E_EABORTED = 21;
inline constexpr int E_NO_FILES = 22;
inline constexpr int E_TOO_MANY_FILES = 23;
inline constexpr int E_NOT_SUPPORTED = 24;

extern "C" {

struct tOpenArchiveData {
  char* ArcName;
  int OpenMode;
  int OpenResult;
  char* CmtBuf;
  int CmtBufSize;
  int CmtSize;
  int CmtState;
};
static_assert(sizeof(tOpenArchiveData) == 40);
static_assert(offsetof(tOpenArchiveData, OpenMode) == 8);
static_assert(offsetof(tOpenArchiveData, OpenResult) == 12);
static_assert(offsetof(tOpenArchiveData, CmtBuf) == 16);
static_assert(offsetof(tOpenArchiveData, CmtBufSize) == 24);
static_assert(offsetof(tOpenArchiveData, CmtSize) == 28);
static_assert(offsetof(tOpenArchiveData, CmtState) == 32);

struct tHeaderData {
  char ArcName[260];
  char FileName[260];
  int Flags;
  // Signed 32-bit sizes reach 2147483647, so a file of 2 GiB can't be described.
  int PackSize;
  int UnpSize;
  int HostOS;
  // A CRC-32 with its top bit set shows up here as a negative number; the bits are what counts.
  int FileCRC;
  int FileTime;
  int UnpVer;
  int Method;
  int FileAttr;
  char* CmtBuf;
  int CmtBufSize;
  int CmtSize;
  int CmtState;
};
static_assert(sizeof(tHeaderData) == 584);
static_assert(offsetof(tHeaderData, FileName) == 260);
static_assert(offsetof(tHeaderData, Flags) == 520);
static_assert(offsetof(tHeaderData, PackSize) == 524);
static_assert(offsetof(tHeaderData, UnpSize) == 528);
static_assert(offsetof(tHeaderData, HostOS) == 532);
static_assert(offsetof(tHeaderData, FileCRC) == 536);
static_assert(offsetof(tHeaderData, FileTime) == 540);
static_assert(offsetof(tHeaderData, UnpVer) == 544);
static_assert(offsetof(tHeaderData, Method) == 548);
static_assert(offsetof(tHeaderData, FileAttr) == 552);
static_assert(offsetof(tHeaderData, CmtBuf) == 560);
static_assert(offsetof(tHeaderData, CmtBufSize) == 568);
static_assert(offsetof(tHeaderData, CmtSize) == 572);
static_assert(offsetof(tHeaderData, CmtState) == 576);

struct PackDefaultParamStruct {
  int size;
  std::uint32_t PluginInterfaceVersionLow;
  std::uint32_t PluginInterfaceVersionHi;
  char DefaultIniName[260];
};
static_assert(sizeof(PackDefaultParamStruct) == 272);
static_assert(offsetof(PackDefaultParamStruct, PluginInterfaceVersionLow) == 4);
static_assert(offsetof(PackDefaultParamStruct, PluginInterfaceVersionHi) == 8);
static_assert(offsetof(PackDefaultParamStruct, DefaultIniName) == 12);

// x64 has one calling convention, so no convention is named.
typedef int (*tProcessDataProc)(char* FileName, int Size);
// Accepted by SetChangeVolProc, which does nothing with it.
typedef int (*tChangeVolProc)(char* ArcName, int Mode);

// The 14 entry points, as a host that loads a plugin by name calls them.
using OpenArchiveFn = HANDLE (*)(tOpenArchiveData* ArchiveData);
using ReadHeaderFn = int (*)(HANDLE hArcData, tHeaderData* HeaderData);
using ProcessFileFn = int (*)(HANDLE hArcData, int Operation, char* DestPath, char* DestName);
using CloseArchiveFn = int (*)(HANDLE hArcData);
using PackFilesFn = int (*)(char* PackedFile, char* SubPath, char* SrcPath, char* AddList,
                            int Flags);
using GetPackerCapsFn = int (*)();
using SetChangeVolProcFn = void (*)(HANDLE hArcData, tChangeVolProc pChangeVolProc);
using SetProcessDataProcFn = void (*)(HANDLE hArcData, tProcessDataProc pProcessDataProc);
using ConfigurePackerFn = void (*)(HWND Parent, HINSTANCE DllInstance);
using PackSetDefaultParamsFn = void (*)(PackDefaultParamStruct* dps);
using CanYouHandleThisFileFn = BOOL (*)(char* FileName);
using StartMemPackFn = int (*)(int Options, char* FileName);
using PackToMemFn = int (*)(int hMemPack, char* BufIn, int InLen, int* Taken, char* BufOut,
                            int OutLen, int* Written, int* SeekBy);
using DoneMemPackFn = int (*)(int hMemPack);

#ifndef _WIN32
// Double Commander's extension record, passed once to ExtensionInitialize after loading
// (Linux). Packed, 65,588 bytes in Double Commander 1.0.10; only the fields up to
// MessageBox are declared, and none is read beyond StructSize.
#pragma pack(push, 1)
struct tExtensionStartupInfo {
  std::uint32_t StructSize;
  char PluginDir[16384];      // UTF-8, ends in "/"
  char PluginConfDir[16384];  // UTF-8
  BOOL (*InputBox)(char* Caption, char* Prompt, BOOL MaskInput, char* Value, int ValueMaxLen);
  // UTF-8 texts, Windows MB_* flags; answers ID_OK 1, ID_CANCEL 2, ID_YES 6, ID_NO 7 ...
  int (*MessageBox)(char* Text, char* Caption, int Flags);
  // Further dialog functions, a version number and reserved space follow.
};
#pragma pack(pop)
static_assert(offsetof(tExtensionStartupInfo, MessageBox) == 32780);

using ExtensionInitializeFn = void (*)(tExtensionStartupInfo* StartupInfo);
#endif

}  // extern "C"
