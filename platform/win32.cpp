// The platform services on the Win32 API. Paths and texts cross the interface as UTF-16,
// which is what the wide ("W") functions take, so no conversion happens on the way in.
#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#include <windows.h>

// windows.h maps DeleteFile and ReplaceFile to their A or W forms, which would rename ours.
#undef DeleteFile
#undef ReplaceFile

#include <climits>
#include <cwchar>
#include <vector>

#include "failure.h"
#include "native.h"
#include "platform.h"

namespace platform {
namespace {

static_assert(sizeof(wchar_t) == sizeof(char16_t), "Windows wide characters are UTF-16");

// The pointer borrows the string's own buffer: it is good only while `text` lives unchanged, and
// the system reads it up to the first zero.
const wchar_t* Wide(const std::u16string& text) {
  return reinterpret_cast<const wchar_t*>(text.c_str());
}

std::u16string FromWide(const wchar_t* text, std::size_t length) {
  return std::u16string(reinterpret_cast<const char16_t*>(text), length);
}

// A fixed-size buffer taken up to its first zero, as the system filled it.
template <std::size_t N>
std::u16string UpToFirstZero(const wchar_t (&buffer)[N]) {
  // The bound N keeps the scan inside the array even if no zero was written.
  return FromWide(buffer, wcsnlen(buffer, N));
}

HANDLE AsHandle(std::intptr_t handle) { return reinterpret_cast<HANDLE>(handle); }

// The system's text for an error code, without the trailing line break and full stop.
std::u16string ErrorText(DWORD error) {
  wchar_t buffer[256] = {};
  // With inserts ignored, placeholders such as %1 stay in the text as they are, since there are no
  // arguments to fill them.
  DWORD length = FormatMessageW(
      FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS | FORMAT_MESSAGE_ARGUMENT_ARRAY,
      nullptr, error, 0, buffer, 256, nullptr);
  while (length > 0 && (buffer[length - 1] <= L' ' || buffer[length - 1] == L'.')) --length;
  // A code without a system text, or one trimmed to nothing, still gives a readable message: error
  // 12345 would become "System error 12345".
  if (length == 0) {
    const std::string number = std::to_string(error);
    return u"System error " + std::u16string(number.begin(), number.end());
  }
  return FromWide(buffer, length);
}

[[noreturn]] void ThrowFileError(TFailureKind kind, const char* words, const std::u16string& path,
                                 DWORD error) {
  ThrowFileFailure(kind, words, path, Utf16ToAnsi(ErrorText(error)));
}

// Reads and writes go in pieces a DWORD can count.
constexpr std::size_t kMaxPiece = 1u << 30;

// Read and Write call this on each pass with what is left, so a request of 2.5 GiB goes out as 1,
// 1 and 0.5 GiB.
DWORD PieceOf(std::size_t remaining) {
  return static_cast<DWORD>(remaining < kMaxPiece ? remaining : kMaxPiece);
}

// Closes a handle that only a query needs.
class ScopedHandle {
 public:
  explicit ScopedHandle(HANDLE handle) : handle_(handle) {}
  ~ScopedHandle() {
    if (IsValid()) CloseHandle(handle_);
  }
  // A copy would close the same handle twice. OpenForQuery can still return one by value, because
  // the object is built directly in the caller's place.
  ScopedHandle(const ScopedHandle&) = delete;
  ScopedHandle& operator=(const ScopedHandle&) = delete;
  bool IsValid() const { return handle_ != INVALID_HANDLE_VALUE; }
  HANDLE Get() const { return handle_; }

 private:
  HANDLE handle_;
};

// Opens a file or directory only to ask about it: no data access, so no share mode of
// another holder stands in the way; a symbolic link leads to its target.
ScopedHandle OpenForQuery(const std::u16string& path, DWORD flags) {
  return ScopedHandle(CreateFileW(Wide(path), FILE_READ_ATTRIBUTES,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                  OPEN_EXISTING, flags, nullptr));
}

// Answers nullopt both when the open failed and when the query failed, so callers cannot tell a
// missing file from one they may not open. A temporary ScopedHandle passed in closes at the end of
// the caller's statement, after the information has been copied out.
std::optional<BY_HANDLE_FILE_INFORMATION> InformationOf(const ScopedHandle& handle) {
  BY_HANDLE_FILE_INFORMATION info{};
  if (!handle.IsValid() || !GetFileInformationByHandle(handle.Get(), &info)) return std::nullopt;
  return info;
}

// The attributes of what the path names, a symbolic link followed to its target.
std::optional<DWORD> AttributesOf(const std::u16string& path) {
  const DWORD attributes = GetFileAttributesW(Wide(path));
  if (attributes == INVALID_FILE_ATTRIBUTES) return std::nullopt;
  // GetFileAttributesW describes a link itself, so only reparse points need the slower open that
  // follows them.
  if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) return attributes;
  // Without FILE_FLAG_BACKUP_SEMANTICS a directory cannot be opened, and links to directories
  // would look missing.
  const auto target = InformationOf(OpenForQuery(path, FILE_FLAG_BACKUP_SEMANTICS));
  // A link whose target is gone ends here, so FileExists and IsDirectory both answer false for it.
  if (!target) return std::nullopt;
  return target->dwFileAttributes;
}

DWORD ShareFlags(Share share) {
  switch (share) {
    case Share::None:
      // Zero shares nothing: other opens for reading, writing or deleting fail until this handle
      // is closed.
      return 0;
    case Share::Read:
      return FILE_SHARE_READ;
    case Share::ReadWrite:
      return FILE_SHARE_READ | FILE_SHARE_WRITE;
  }
  return 0;
}

}  // namespace

bool IsPathDelimiter(char16_t c) { return c == u'\\' || c == u'/'; }

bool IsPathSeparator(char16_t c) { return IsPathDelimiter(c) || c == u':'; }

std::u16string FullPath(const std::u16string& path) {
  std::vector<wchar_t> buffer(MAX_PATH + 1);
  for (;;) {
    const DWORD length =
        GetFullPathNameW(Wide(path), static_cast<DWORD>(buffer.size()), buffer.data(), nullptr);
    // The path as given is the fallback, so ThrowFileError can still report the original failure
    // when the path itself cannot be expanded.
    if (length == 0) return path;
    // On success the length leaves out the terminating zero, but when the buffer is too small it
    // includes it. A 300-character result first answers 301 against 261 slots; the buffer grows to
    // 302 and the next pass answers 300. It is a loop because the current directory may change
    // between two calls.
    if (length < buffer.size()) return FromWide(buffer.data(), length);
    buffer.resize(length + 1);  // too small: `length` is the size it needs
  }
}

// --- File -------------------------------------------------------------------------------

File::File(const std::u16string& path, Access access, Share share, Disposition disposition)
    : path_(path), writable_(access == Access::ReadWrite) {
  const bool create = disposition == Disposition::CreateAlways;
  const DWORD desired = access == Access::Read ? GENERIC_READ : GENERIC_READ | GENERIC_WRITE;
  // Creating opens a symbolic link itself, so it never writes through one to its target.
  const DWORD flags = FILE_ATTRIBUTE_NORMAL | (create ? FILE_FLAG_OPEN_REPARSE_POINT : 0);
  HANDLE handle = CreateFileW(Wide(path), desired, ShareFlags(share), nullptr,
                              create ? CREATE_ALWAYS : OPEN_EXISTING, flags, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    if (create) ThrowFileError(TFailureKind::Create, "Cannot create file", path, error);
    ThrowFileError(TFailureKind::Open, "Cannot open file", path, error);
  }
  handle_ = reinterpret_cast<std::intptr_t>(handle);
}

std::optional<File> File::CreateNew(const std::u16string& path) {
  HANDLE handle = CreateFileW(Wide(path), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                              FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    if (error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS) return std::nullopt;
    ThrowFileError(TFailureKind::Create, "Cannot create file", path, error);
  }
  File file;
  file.path_ = path;
  file.handle_ = reinterpret_cast<std::intptr_t>(handle);
  file.writable_ = true;
  return file;
}

namespace native {

std::size_t ReadSome(std::intptr_t handle, const std::u16string& path, void* buffer,
                     std::size_t count) {
  DWORD got = 0;
  if (!ReadFile(AsHandle(handle), buffer, PieceOf(count), &got, nullptr))
    ThrowFileError(TFailureKind::Read, "Cannot read file", path, GetLastError());
  return got;
}

std::size_t WriteSome(std::intptr_t handle, const std::u16string& path, const void* buffer,
                      std::size_t count) {
  DWORD put = 0;
  if (!WriteFile(AsHandle(handle), buffer, PieceOf(count), &put, nullptr))
    ThrowFileError(TFailureKind::Write, "Cannot write file", path, GetLastError());
  return put;
}

void FlushToDisk(std::intptr_t handle, const std::u16string& path) {
  if (!FlushFileBuffers(AsHandle(handle)))
    ThrowFileError(TFailureKind::Write, "Cannot write file", path, GetLastError());
}

void CloseFile(std::intptr_t handle, const std::u16string& path, bool report) {
  if (!::CloseHandle(AsHandle(handle)) && report)
    ThrowFileError(TFailureKind::Write, "Cannot write file", path, GetLastError());
}

std::string ReasonFor(Fault fault) {
  const DWORD error = fault == Fault::Read    ? ERROR_READ_FAULT
                      : fault == Fault::Write ? ERROR_WRITE_FAULT
                                              : ERROR_DISK_FULL;
  return Utf16ToAnsi(ErrorText(error));
}

}  // namespace native

// The offset counts from the start of the file. A negative one fails, while one past the end is
// accepted and the file grows only when something is written there.
void File::Seek(std::int64_t offset) {
  LARGE_INTEGER to{};
  to.QuadPart = offset;
  if (!SetFilePointerEx(AsHandle(handle_), to, nullptr, FILE_BEGIN))
    ThrowFileError(TFailureKind::Read, "Cannot seek in file", path_, GetLastError());
}

std::int64_t File::Size() const {
  LARGE_INTEGER size{};
  if (!GetFileSizeEx(AsHandle(handle_), &size))
    ThrowFileError(TFailureKind::Read, "Cannot read file", path_, GetLastError());
  return size.QuadPart;
}

std::int64_t File::LastWriteTime() const {
  FILETIME written{};
  if (!GetFileTime(AsHandle(handle_), nullptr, nullptr, &written))
    ThrowFileError(TFailureKind::Read, "Cannot read file", path_, GetLastError());
  return static_cast<std::int64_t>((static_cast<std::uint64_t>(written.dwHighDateTime) << 32) |
                                   written.dwLowDateTime);
}

void File::SetSize(std::int64_t size) {
  // SetEndOfFile cuts at the file position; the position is put back afterwards, so a
  // change of size leaves it where it was, as on other systems.
  const HANDLE handle = AsHandle(handle_);
  // Moving by zero from the current position changes nothing and reports where the position is,
  // which is how it gets saved.
  LARGE_INTEGER zero{}, position{}, end{};
  end.QuadPart = size;
  // The order matters: save the position, move to the new end, then cut or extend there. Each step
  // runs only if the one before it succeeded.
  if (!SetFilePointerEx(handle, zero, &position, FILE_CURRENT) ||
      !SetFilePointerEx(handle, end, nullptr, FILE_BEGIN) || !SetEndOfFile(handle))
    ThrowFileError(TFailureKind::Write, "Cannot write file", path_, GetLastError());
  // After a cut below the old position, the restored position lies beyond the new end.
  if (!SetFilePointerEx(handle, position, nullptr, FILE_BEGIN))
    ThrowFileError(TFailureKind::Write, "Cannot write file", path_, GetLastError());
}

// --- file system ------------------------------------------------------------------------

bool FileExists(const std::u16string& path) {
  const auto attributes = AttributesOf(path);
  return attributes && (*attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

// Not the opposite of FileExists: for a path that cannot be queried, both answer false.
bool IsDirectory(const std::u16string& path) {
  const auto attributes = AttributesOf(path);
  return attributes && (*attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

void ClearReadOnly(const std::u16string& path) {
  const DWORD attributes = GetFileAttributesW(Wide(path));
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0 &&
      (attributes & FILE_ATTRIBUTE_READONLY) != 0)
    (void)SetFileAttributesW(Wide(path), attributes & ~DWORD{FILE_ATTRIBUTE_READONLY});
}

// DeleteFileW refuses a read-only file, so ClearReadOnly has to run first for one. Nothing is
// reported; callers that care can ask FileExists afterwards.
void DeleteFile(const std::u16string& path) { (void)DeleteFileW(Wide(path)); }

void ReplaceFile(const std::u16string& from, const std::u16string& to) {
  // MoveFileEx refuses to replace a read-only file: the bit goes only for the move itself
  // and comes back when the move fails. The attributes of a link are the link's own.
  const DWORD attributes = GetFileAttributesW(Wide(to));
  const bool read_only = attributes != INVALID_FILE_ATTRIBUTES &&
                         (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0 &&
                         (attributes & FILE_ATTRIBUTE_READONLY) != 0;
  if (read_only) (void)SetFileAttributesW(Wide(to), attributes & ~DWORD{FILE_ATTRIBUTE_READONLY});
  if (MoveFileExW(Wide(from), Wide(to), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) return;
  const DWORD error = GetLastError();
  if (read_only) (void)SetFileAttributesW(Wide(to), attributes);
  ThrowFileError(TFailureKind::Create, "Cannot replace file", to, error);
}

bool IsReadOnly(const std::u16string& path) {
  const DWORD attributes = GetFileAttributesW(Wide(path));
  // INVALID_FILE_ATTRIBUTES has all bits set, so without the first test a missing file would count
  // as read-only.
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY) != 0;
}

// Answers the last write time in local time as a packed DOS value, date in the high half and time
// in the low half, to a precision of two seconds. It answers nullopt for directories, files that
// cannot be opened and dates the format cannot hold.
std::optional<std::int32_t> FileAgeDos(const std::u16string& path) {
  const auto info = InformationOf(OpenForQuery(path, FILE_ATTRIBUTE_NORMAL));
  if (!info || (info->dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return std::nullopt;
  FILETIME local{};
  SYSTEMTIME fields{};
  WORD date = 0, time = 0;
  if (!FileTimeToLocalFileTime(&info->ftLastWriteTime, &local) ||
      !FileTimeToSystemTime(&local, &fields))
    return std::nullopt;
  // A DOS date holds the years 1980 to 2107; not every converter refuses the rest.
  if (fields.wYear < 1980 || fields.wYear > 2107 || !FileTimeToDosDateTime(&local, &date, &time))
    return std::nullopt;
  // 15 March 2024, 14:30:10 has date 0x586F and time 0x73C5, giving 0x586F73C5. The shift is done
  // unsigned because years from 2044 on set the top bit, and the result is then negative.
  return static_cast<std::int32_t>((static_cast<std::uint32_t>(date) << 16) | time);
}

bool SetFileAgeDos(const std::u16string& path, std::int32_t dos_date_time) {
  const auto value = static_cast<std::uint32_t>(dos_date_time);
  FILETIME local{}, universal{};
  if (!DosDateTimeToFileTime(static_cast<WORD>(value >> 16), static_cast<WORD>(value & 0xFFFF),
                             &local) ||
      !LocalFileTimeToFileTime(&local, &universal))
    return false;
  // Opened for its attributes alone: the data stays untouched.
  const ScopedHandle file(CreateFileW(Wide(path), FILE_WRITE_ATTRIBUTES,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  return file.IsValid() && SetFileTime(file.Get(), nullptr, nullptr, &universal);
}

// Compares identities instead of spellings, so two different paths, or a link and its target, can
// match. The file index is unique only within a volume, hence the serial number too. If either
// path cannot be opened the answer is false, even when both are the same text.
bool SameFile(const std::u16string& a, const std::u16string& b) {
  const auto first = InformationOf(OpenForQuery(a, FILE_FLAG_BACKUP_SEMANTICS));
  const auto second = InformationOf(OpenForQuery(b, FILE_FLAG_BACKUP_SEMANTICS));
  return first && second && first->dwVolumeSerialNumber == second->dwVolumeSerialNumber &&
         first->nFileIndexHigh == second->nFileIndexHigh &&
         first->nFileIndexLow == second->nFileIndexLow;
}

// --- directories ------------------------------------------------------------------------

std::u16string TempDirectory() {
  wchar_t buffer[MAX_PATH + 1] = {};
  // The system does not check that this directory exists, so an answer is no proof that files can
  // be created there.
  if (GetTempPathW(MAX_PATH + 1, buffer) == 0) return {};
  return UpToFirstZero(buffer);
}

std::u16string RecheckTempDirectory(const std::u16string& directory) {
  // The user's own temporary folder: made again when a cleaner took it away.
  if (directory.empty()) return TempDirectory();
  const DWORD attributes = GetFileAttributesW(Wide(directory));
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
    return directory;
  if (attributes == INVALID_FILE_ATTRIBUTES && CreateDirectoryW(Wide(directory), nullptr))
    return directory;
  return {};
}

std::u16string ModulePath() {
  HMODULE module = nullptr;
  // Looks the module up by the address of a function inside it, which finds the library holding
  // this code and not the host's executable. The reference count stays unchanged, so there is no
  // FreeLibrary to match.
  if (!GetModuleHandleExW(
          GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
          reinterpret_cast<LPCWSTR>(&ModulePath), &module))
    return {};
  wchar_t buffer[MAX_PATH] = {};
  if (GetModuleFileNameW(module, buffer, MAX_PATH) == 0) return {};
  return UpToFirstZero(buffer);
}

// --- texts ------------------------------------------------------------------------------

namespace {

std::u16string ToUtf16(UINT code_page, const std::string& text) {
  // The system call treats a length of 0 as an error and counts in int, so both cases are settled
  // first. An empty answer can therefore mean empty input, oversized input or a failed conversion.
  if (text.empty() || text.size() > INT_MAX) return {};
  const int size = static_cast<int>(text.size());
  // The first call only measures and the second fills. Passing the explicit size keeps zeros
  // inside the text and leaves a terminator out of the count.
  const int length = MultiByteToWideChar(code_page, 0, text.data(), size, nullptr, 0);
  if (length <= 0) return {};
  std::vector<wchar_t> wide(length);
  MultiByteToWideChar(code_page, 0, text.data(), size, wide.data(), length);
  return FromWide(wide.data(), wide.size());
}

// Without best-fit mapping, a character the code page lacks becomes its replacement
// character rather than a look-alike (no "l" for "ł").
std::string FromUtf16(UINT code_page, const std::u16string& text) {
  // Same limits and same two passes as ToUtf16, with the size counted in UTF-16 units, so a
  // surrogate pair counts as two.
  if (text.empty() || text.size() > INT_MAX) return {};
  const int size = static_cast<int>(text.size());
  const int length = WideCharToMultiByte(code_page, WC_NO_BEST_FIT_CHARS, Wide(text), size, nullptr,
                                         0, nullptr, nullptr);
  if (length <= 0) return {};
  std::string bytes(length, '\0');
  WideCharToMultiByte(code_page, WC_NO_BEST_FIT_CHARS, Wide(text), size, bytes.data(), length,
                      nullptr, nullptr);
  return bytes;
}

}  // namespace

std::u16string AnsiToUtf16(const std::string& text) { return ToUtf16(CP_ACP, text); }
std::string Utf16ToAnsi(const std::u16string& text) { return FromUtf16(CP_ACP, text); }

char16_t DecimalSeparator() {
  wchar_t buffer[8] = {};
  // A locale may define a separator of several characters; only the first is used.
  if (GetLocaleInfoW(LOCALE_USER_DEFAULT, LOCALE_SDECIMAL, buffer, 8) == 0 || buffer[0] == 0)
    return u'.';
  return static_cast<char16_t>(buffer[0]);
}

// --- INI files --------------------------------------------------------------------------

namespace {

// Handed over as the default: no value read from a file can hold a line break.
constexpr wchar_t kMissing[] = L"\n";

}  // namespace

// Answers nullopt when the key is missing, as distinct from a key that is present with an empty
// value. Pass a full path: the system looks for a bare file name in the Windows directory, and
// IniWrite shares that rule.
std::optional<std::u16string> IniRead(const std::u16string& file, const std::u16string& section,
                                      const std::u16string& key) {
  std::vector<wchar_t> buffer(256);
  for (;;) {
    const DWORD length = GetPrivateProfileStringW(Wide(section), Wide(key), kMissing, buffer.data(),
                                                  static_cast<DWORD>(buffer.size()), Wide(file));
    // A cut value reports the buffer size less one. With 256 slots, 255 means "perhaps cut" and
    // leads to a retry with 512; a value of exactly 255 characters just costs one extra pass.
    if (length + 1 < buffer.size()) {
      if (std::wcscmp(buffer.data(), kMissing) == 0) return std::nullopt;
      return FromWide(buffer.data(), length);
    }
    buffer.resize(buffer.size() * 2);  // cut short: the value may be longer
  }
}

bool IniWrite(const std::u16string& file, const std::u16string& section, const std::u16string& key,
              const std::u16string& value) {
  // Wide does not give a null pointer, which this call would take as an order to delete the key,
  // so an empty value is stored as empty.
  return WritePrivateProfileStringW(Wide(section), Wide(key), Wide(value), Wide(file)) != FALSE;
}

// --- user interface ---------------------------------------------------------------------

void ShowMessageBox(void* owner, const std::u16string& text, const std::u16string& caption,
                    unsigned style) {
  // Blocks until the user closes the box, so locks held by the caller stay held meanwhile. The
  // button pressed is not passed on.
  MessageBoxW(static_cast<HWND>(owner), Wide(text), Wide(caption), style);
}

void* DesktopWindow() { return GetDesktopWindow(); }

// --- libraries --------------------------------------------------------------------------

Library::Library(const std::u16string& path) {
  // With a full path, the library's own dependencies are looked for beside it first.
  handle_ = LoadLibraryExW(Wide(path), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
}

void native::UnloadLibrary(void* handle) { FreeLibrary(static_cast<HMODULE>(handle)); }

void* Library::Resolve(const char* name) const {
  // A failed load shows up here as null, the same answer as for a name the library does not
  // export. The caller must cast the result to the function's true signature.
  if (handle_ == nullptr) return nullptr;
  return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(handle_), name));
}

// --- odds and ends ----------------------------------------------------------------------

std::uint64_t RandomSeed() {
  LARGE_INTEGER counter{};
  // A failed or zero counter falls through to the milliseconds since the system started.
  if (QueryPerformanceCounter(&counter) && counter.QuadPart != 0)
    return static_cast<std::uint64_t>(counter.QuadPart);
  return GetTickCount64();
}

// --- the host's listing ------------------------------------------------------------------

std::int32_t ListedFileTime(std::int32_t dos_date_time) { return dos_date_time; }

// A constant, so the listing shows the archive attribute whatever the file on disk carries.
std::int32_t ListedFileAttr() { return FILE_ATTRIBUTE_ARCHIVE; }

}  // namespace platform
