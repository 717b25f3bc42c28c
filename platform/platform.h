// The few operating-system services the plugin needs, behind one small interface.
// win32.cpp implements them with the Win32 API, posix.cpp stands in for them on Linux.
// Nothing outside this folder includes an OS header.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>

namespace platform {

// --- paths ----------------------------------------------------------------------------

#ifdef _WIN32
inline constexpr char16_t kPathDelimiter = u'\\';
#else
inline constexpr char16_t kPathDelimiter = u'/';
#endif

// True for the characters that part the folders of a path: "\" and "/" on Windows, which
// takes both, "/" on Linux.
bool IsPathDelimiter(char16_t c);
// True for the characters that end a directory part: the delimiters and, on Windows, ":".
bool IsPathSeparator(char16_t c);

// A relative path taken against the current directory, "." and ".." resolved.
std::u16string FullPath(const std::u16string& path);

// --- files ----------------------------------------------------------------------------

enum class Access { Read, ReadWrite };
// Who else may open the file while we hold it. Enforced on Windows only.
enum class Share { None, Read, ReadWrite };
enum class Disposition {
  OpenExisting,  // the file must exist
  CreateAlways,  // create, or truncate an existing file; never through a symbolic link
};

// An open file. Closed when the object goes away. Every failure is thrown as a
// TFailure (see failure.h) whose message names the file and the system's reason.
class File {
 public:
  File() = default;
  File(const std::u16string& path, Access access, Share share, Disposition disposition);
  // Creates a new file for reading and writing, without sharing, only if nothing at all
  // stands at `path` (no file, no link): nullopt when the name is taken.
  static std::optional<File> CreateNew(const std::u16string& path);
  ~File();
  File(File&& other) noexcept;
  File& operator=(File&& other) noexcept;
  File(const File&) = delete;
  File& operator=(const File&) = delete;

  bool IsOpen() const;
  const std::u16string& Path() const { return path_; }

  // Reads up to `count` bytes; answers how many arrived (0 at the end of the file).
  std::size_t Read(void* buffer, std::size_t count);
  // Reads exactly `count` bytes or throws a read failure.
  void ReadExact(void* buffer, std::size_t count);
  // Writes all `count` bytes or throws a write failure (a full disk included).
  void Write(const void* buffer, std::size_t count);
  void Seek(std::int64_t offset);
  std::int64_t Size() const;
  // The last-write time in the system's finest unit (what the unit is differs between
  // systems): a file written meanwhile answers another value.
  std::int64_t LastWriteTime() const;
  void SetSize(std::int64_t size);
  // Hands everything written so far to the disk; a failure is a write failure.
  void Flush();
  // Closes the file. For a file opened for writing a failed close is a write failure
  // (a full quota or a network file system can report lost data only here); the file
  // is closed all the same. Closing by the destructor reports nothing.
  void Close();

 private:
  void Release() noexcept;

  std::u16string path_;
  std::intptr_t handle_ = -1;
  bool writable_ = false;
};

bool FileExists(const std::u16string& path);   // a file (not a directory), links followed
bool IsDirectory(const std::u16string& path);  // links followed
// Results are ignored by every caller: a file that can't be changed shows up later. A
// symbolic link is left alone: what it points to is never made writable.
void ClearReadOnly(const std::u16string& path);
void DeleteFile(const std::u16string& path);
bool IsReadOnly(const std::u16string& path);
// Last-write time in local time as a DOS date (high 16 bits) and time (low 16 bits).
std::optional<std::int32_t> FileAgeDos(const std::u16string& path);
// Sets the last-write time from a local DOS date and time, as FileAgeDos answers it.
// False when the value names no moment or the file's time can't be set.
bool SetFileAgeDos(const std::u16string& path, std::int32_t dos_date_time);
// True when both paths name the same existing file, whatever their spelling.
bool SameFile(const std::u16string& a, const std::u16string& b);
// Puts the complete file `from` in the place of `to` in one step, through the disk's
// cache: what stood at `to` (a file, a read-only file, a symbolic link as a link) is
// replaced, or, when the replacement fails, stays exactly as it was. `from` must lie in
// the same folder and be closed. A failure is a create failure naming `to`.
void ReplaceFile(const std::u16string& from, const std::u16string& to);

// What a listing hands the host as an entry's FileTime and FileAttr, in the host's terms.
// Windows hosts read a DOS date and time and DOS attributes: the stored value as it is,
// and the archive attribute (0x20). Linux hosts read a Unix time and a file mode: the DOS
// date and time taken as local time, in seconds since 1970 (0 for -1 or a value that names
// no moment, the largest 32-bit time for moments past it), and a regular file, rw-r--r--.
std::int32_t ListedFileTime(std::int32_t dos_date_time);
std::int32_t ListedFileAttr();

// --- directories ------------------------------------------------------------------------

// The user's temporary directory as the system reports it (possibly without a trailing
// delimiter). On Linux a private per-user directory under the shared one, created with
// mode 0700 (a fresh one of our own when that name is taken by someone else, removed when
// the module unloads if it is empty); empty when it can't be had safely.
std::u16string TempDirectory();
// `directory` (as TempDirectory answered it) checked again before a use: created again when
// it has gone; on Linux, when it is no longer ours and private, a fresh private directory
// instead. Empty when none can be had.
std::u16string RecheckTempDirectory(const std::u16string& directory);
// The full path of the file of the module this code is linked into.
std::u16string ModulePath();

// --- texts ------------------------------------------------------------------------------

// The system ANSI code page (UTF-8 on Linux) to and from UTF-16. Characters the code
// page lacks become its replacement character. On Linux, where names are bytes, a byte
// that is no part of valid UTF-8 becomes a lone surrogate (U+DC80..U+DCFF) and turns back
// into the same byte.
std::u16string AnsiToUtf16(const std::string& text);
std::string Utf16ToAnsi(const std::u16string& text);
// The decimal separator of the user's locale.
char16_t DecimalSeparator();

#ifndef _WIN32
// True when AnsiToUtf16 kept a byte of the text that `text` came from as a lone surrogate:
// those bytes are no valid UTF-8.
bool HoldsKeptBytes(const std::u16string& text);

// A Windows code page of one byte per character (874, 1250-1258, 866, 437, ...), converted
// as Windows converts with that ANSI code page: each byte to the character Windows reads,
// a character the page lacks to its best fit ("e" for "é", "A" for a full-width "Ａ") or
// "?" (one for each half of a character beyond U+FFFF). A byte that AnsiToUtf16 kept as a
// lone surrogate goes back as that byte. Linux only, where the ANSI code page is UTF-8 and
// a stored text may be kept in such a page.
class CodePage {
 public:
  // nullopt when the system's converter lacks the page or it takes more than one byte.
  static std::optional<CodePage> Find(unsigned number);
  unsigned Number() const { return number_; }
  std::u16string ToUtf16(const std::string& text) const;
  std::string FromUtf16(const std::u16string& text) const;

 private:
  CodePage() = default;
  char FromUtf16(char16_t c) const;
  unsigned number_ = 0;
  std::array<char16_t, 256> to_utf16_{};
  std::unordered_map<char16_t, char> from_utf16_;
};
#endif

// --- INI files --------------------------------------------------------------------------

// One key of one section; nullopt when the file, section or key is missing.
std::optional<std::u16string> IniRead(const std::u16string& file, const std::u16string& section,
                                      const std::u16string& key);
// Answers false when the file can't be written or is read-only. The file is replaced whole,
// never left half written; on Linux a symbolic link to it stays a link and the file keeps
// its owner and mode.
bool IniWrite(const std::u16string& file, const std::u16string& section, const std::u16string& key,
              const std::u16string& value);

// --- user interface ---------------------------------------------------------------------

inline constexpr unsigned kMessageBoxInformation = 0x40;  // OK button, information icon
// A modal message box; returns when the user closes it. Without a window system
// the text goes to standard error.
void ShowMessageBox(void* owner, const std::u16string& text, const std::u16string& caption,
                    unsigned style);
// The desktop window, owner of boxes that belong to no window of the host.
void* DesktopWindow();

#ifndef _WIN32
// A message box that the host offers (Double Commander's): UTF-8 text and caption, the
// Windows MB_* style flags; answers the button pressed.
using HostMessageBox = int (*)(char* text, char* caption, int flags);
// ShowMessageBox shows its boxes through `box` from now on; null sends them to standard
// error again.
void SetHostMessageBox(HostMessageBox box);
#endif

// --- libraries --------------------------------------------------------------------------

// A dynamic library loaded by full path (no search path). Released when the object goes.
class Library {
 public:
  Library() = default;
  explicit Library(const std::u16string& path);
  ~Library();
  Library(Library&& other) noexcept;
  Library& operator=(Library&& other) noexcept;
  Library(const Library&) = delete;
  Library& operator=(const Library&) = delete;

  bool IsLoaded() const { return handle_ != nullptr; }
  void* Resolve(const char* name) const;  // nullptr when the name is missing

 private:
  void* handle_ = nullptr;
};

// --- odds and ends ----------------------------------------------------------------------

// A seed for the pseudo-random generator: the high-resolution counter.
std::uint64_t RandomSeed();

// The processors this process may run on (its affinity mask), at least 1.
int AvailableProcessors();

// --- fault injection (tests only) -------------------------------------------------------

// A test installs a hook that decides, for each read or write, how many of the asked
// bytes actually move (-1: the call fails), and for each flush or close of a file opened
// for writing (asked: 0) whether it fails (-1). The product never sets it.
enum class IoKind { Read, Write, Flush, Close };
using IoFaultHook = long long (*)(IoKind kind, const std::u16string& path, std::size_t asked,
                                  void* context);
void SetIoFaultHook(IoFaultHook hook, void* context);

}  // namespace platform
