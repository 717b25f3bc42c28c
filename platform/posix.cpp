// Linux stand-ins for the Windows services the plugin was designed around. The "ANSI code
// page" is UTF-8, which is what Linux hosts pass; share modes are not enforced.
#include <dlfcn.h>
#include <fcntl.h>
#include <langinfo.h>
#include <locale.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <sstream>
#include <vector>

#include "failure.h"
#include "ini_text.h"
#include "native.h"
#include "platform.h"
#include "utf.h"

namespace platform {
namespace {

std::string Native(const std::u16string& path) { return Utf16ToUtf8(path); }

std::string ErrorText(int error) { return std::strerror(error); }

[[noreturn]] void ThrowFileError(TFailureKind kind, const char* words, const std::u16string& path,
                                 int error) {
  ThrowFileFailure(kind, words, path, ErrorText(error));
}

}  // namespace

bool IsPathDelimiter(char16_t c) { return c == u'/'; }

bool IsPathSeparator(char16_t c) { return IsPathDelimiter(c); }

std::u16string FullPath(const std::u16string& path) {
  // Works on the text alone: the path need not exist and symbolic links are not resolved.
  // "/a/./b/../c/" gives "/a/c/".
  std::u16string absolute = path;
  if (absolute.empty() || absolute[0] != u'/') {
    std::vector<char> cwd(4096);
    while (getcwd(cwd.data(), cwd.size()) == nullptr && errno == ERANGE) cwd.resize(cwd.size() * 2);
    absolute = Utf8ToUtf16(cwd.data()) + u"/" + absolute;
  }
  std::vector<std::u16string> parts;
  std::size_t start = 0;
  while (start <= absolute.size()) {
    std::size_t end = absolute.find(u'/', start);
    if (end == std::u16string::npos) end = absolute.size();
    std::u16string part = absolute.substr(start, end - start);
    if (part == u"..") {
      // At the root there is nothing to drop, so "/../a" gives "/a".
      if (!parts.empty()) parts.pop_back();
    } else if (!part.empty() && part != u".") {
      parts.push_back(part);
    }
    start = end + 1;
  }
  std::u16string result;
  for (const auto& part : parts) result += u"/" + part;
  // The root itself comes out as "/", and a trailing slash in the input survives. absolute can't
  // be empty here, as it starts with a slash by now.
  if (result.empty() || absolute.back() == u'/') result += u"/";
  return result;
}

// --- File -------------------------------------------------------------------------------

namespace {

// Opens without blocking, so a named pipe or a device can't stall the host; anything but a
// regular file is refused before it is read or written. -1 with errno set on failure.
int OpenRegular(const std::string& path, int flags) {
  int fd;
  do {
    fd = ::open(path.c_str(), flags | O_CLOEXEC | O_NONBLOCK, 0666);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return -1;
  struct stat st {};
  const int error = fstat(fd, &st) != 0    ? errno
                    : S_ISDIR(st.st_mode)  ? EISDIR
                    : !S_ISREG(st.st_mode) ? ENXIO
                                           : 0;
  if (error == 0 && fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK) == 0) return fd;
  ::close(fd);
  errno = error != 0 ? error : EIO;
  return -1;
}

}  // namespace

File::File(const std::u16string& path, Access access, Share, Disposition disposition)
    : path_(path), writable_(access == Access::ReadWrite) {
  int flags = access == Access::Read ? O_RDONLY : O_RDWR;
  if (disposition == Disposition::CreateAlways) flags |= O_CREAT | O_TRUNC | O_NOFOLLOW;
  const int fd = OpenRegular(Native(path), flags);
  if (fd < 0) {
    if (disposition == Disposition::CreateAlways)
      ThrowFileError(TFailureKind::Create, "Cannot create file", path, errno);
    ThrowFileError(TFailureKind::Open, "Cannot open file", path, errno);
  }
  handle_ = fd;
}

std::optional<File> File::CreateNew(const std::u16string& path) {
  // O_EXCL with O_CREAT fails on any name that exists, a dangling link included.
  const int fd = OpenRegular(Native(path), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW);
  if (fd < 0) {
    if (errno == EEXIST) return std::nullopt;
    ThrowFileError(TFailureKind::Create, "Cannot create file", path, errno);
  }
  File file;
  file.path_ = path;
  file.handle_ = fd;
  file.writable_ = true;
  return file;
}

namespace native {

std::size_t ReadSome(std::intptr_t handle, const std::u16string& path, void* buffer,
                     std::size_t count) {
  for (;;) {
    const ssize_t got = ::read(static_cast<int>(handle), buffer, count);
    if (got >= 0) return static_cast<std::size_t>(got);
    if (errno != EINTR) ThrowFileError(TFailureKind::Read, "Cannot read file", path, errno);
  }
}

std::size_t WriteSome(std::intptr_t handle, const std::u16string& path, const void* buffer,
                      std::size_t count) {
  for (;;) {
    const ssize_t put = ::write(static_cast<int>(handle), buffer, count);
    if (put >= 0) return static_cast<std::size_t>(put);
    if (errno != EINTR) ThrowFileError(TFailureKind::Write, "Cannot write file", path, errno);
  }
}

void FlushToDisk(std::intptr_t handle, const std::u16string& path) {
  if (::fsync(static_cast<int>(handle)) != 0 && errno != EINVAL && errno != EROFS)
    ThrowFileError(TFailureKind::Write, "Cannot write file", path, errno);
}

void CloseFile(std::intptr_t handle, const std::u16string& path, bool report) {
  // The descriptor is gone after close() whatever it answers, EINTR included: never retried.
  const int error = ::close(static_cast<int>(handle)) != 0 ? errno : 0;
  if (report && error != 0 && error != EINTR)
    ThrowFileError(TFailureKind::Write, "Cannot write file", path, error);
}

std::string ReasonFor(Fault fault) { return ErrorText(fault == Fault::DiskFull ? ENOSPC : EIO); }

}  // namespace native

void File::Seek(std::int64_t offset) {
  // The offset counts from the start of the file, and a position past the end is accepted. A
  // failure carries the Read kind, also on a file open for writing.
  if (::lseek(static_cast<int>(handle_), offset, SEEK_SET) < 0)
    ThrowFileError(TFailureKind::Read, "Cannot seek in file", path_, errno);
}

std::int64_t File::Size() const {
  struct stat st {};
  if (fstat(static_cast<int>(handle_), &st) != 0)
    ThrowFileError(TFailureKind::Read, "Cannot read file", path_, errno);
  return st.st_size;
}

std::int64_t File::LastWriteTime() const {
  struct stat st {};
  if (fstat(static_cast<int>(handle_), &st) != 0)
    ThrowFileError(TFailureKind::Read, "Cannot read file", path_, errno);
  return static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
}

void File::SetSize(std::int64_t size) {
  // The file position stays where it was. Growing the file fills the new part with zeros.
  if (::ftruncate(static_cast<int>(handle_), size) != 0)
    ThrowFileError(TFailureKind::Write, "Cannot write file", path_, errno);
}

// --- file system ------------------------------------------------------------------------

bool FileExists(const std::u16string& path) {
  struct stat st {};
  // A link whose target is gone counts as missing. Pipes and devices count as files here, though
  // the File constructor refuses to open them.
  return ::stat(Native(path).c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

bool IsDirectory(const std::u16string& path) {
  struct stat st {};
  return ::stat(Native(path).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

void ClearReadOnly(const std::u16string& path) {
  struct stat st {};
  const std::string native = Native(path);
  // lstat: a link is not a read-only file, and chmod would change what it points to.
  if (::lstat(native.c_str(), &st) == 0 && S_ISREG(st.st_mode) && (st.st_mode & S_IWUSR) == 0)
    (void)::chmod(native.c_str(), (st.st_mode & 07777) | S_IWUSR);
}

// Removes a symbolic link itself, not the file it points to.
void DeleteFile(const std::u16string& path) { (void)::unlink(Native(path).c_str()); }

bool IsReadOnly(const std::u16string& path) {
  struct stat st {};
  // Looks at the owner's write bit alone, the one ClearReadOnly sets. A path that can't be
  // examined answers false.
  return ::stat(Native(path).c_str(), &st) == 0 && (st.st_mode & S_IWUSR) == 0;
}

std::optional<std::int32_t> FileAgeDos(const std::u16string& path) {
  struct stat st {};
  if (::stat(Native(path).c_str(), &st) != 0 || S_ISDIR(st.st_mode)) return std::nullopt;
  struct tm local {};
  if (localtime_r(&st.st_mtime, &local) == nullptr) return std::nullopt;
  const int year = local.tm_year + 1900;
  // A DOS date holds the year in 7 bits counted from 1980, so 1980 + 127 = 2107 is the last one
  // that fits.
  if (year < 1980 || year > 2107) return std::nullopt;
  // Year, month and day take 7, 4 and 5 bits. 15 March 2024 gives 44 << 9 | 3 << 5 | 15 = 0x586F.
  const std::uint32_t date =
      (static_cast<std::uint32_t>(year - 1980) << 9) | ((local.tm_mon + 1) << 5) | local.tm_mday;
  // Hour, minute and half-seconds take 5, 6 and 5 bits: 12:30:10 gives 12 << 11 | 30 << 5 | 5 =
  // 0x63C5. An odd second is rounded down, so 11 is stored like 10.
  const std::uint32_t time = (local.tm_hour << 11) | (local.tm_min << 5) | (local.tm_sec / 2);
  // From 2044 on the year reaches the top bit and the result is negative, so callers can't take
  // the sign for an error.
  return static_cast<std::int32_t>((date << 16) | time);
}

bool SameFile(const std::u16string& a, const std::u16string& b) {
  struct stat sa {
  }, sb{};
  return ::stat(Native(a).c_str(), &sa) == 0 && ::stat(Native(b).c_str(), &sb) == 0 &&
         sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

namespace {

// A file descriptor, closed when the object goes unless Close() came first.
class TDescriptor {
 public:
  explicit TDescriptor(int fd) : fd_(fd) {}
  ~TDescriptor() { Close(); }
  TDescriptor(const TDescriptor&) = delete;
  TDescriptor& operator=(const TDescriptor&) = delete;
  int Get() const { return fd_; }
  bool Close() {
    const bool ok = fd_ < 0 || ::close(fd_) == 0;
    fd_ = -1;
    return ok;
  }

 private:
  int fd_;
};

// Renames `from` over `to` and syncs their folder, so the new name reaches the disk; false
// with errno set when the rename fails. rename() swaps the directory entry: a link at `to`
// is replaced as a link, its target never opened, and the target's mode bits don't stand
// in the way.
bool RenameDurably(const std::string& from, const std::string& to) {
  if (::rename(from.c_str(), to.c_str()) != 0) return false;
  const std::size_t slash = to.rfind('/');
  const std::string dir = slash == std::string::npos ? "." : slash == 0 ? "/" : to.substr(0, slash);
  const TDescriptor fd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  // Makes the rename last; the file is complete either way.
  [[maybe_unused]] const bool synced = fd.Get() >= 0 && ::fsync(fd.Get()) == 0;
  return true;
}

}  // namespace

void ReplaceFile(const std::u16string& from, const std::u16string& to) {
  if (!RenameDurably(Native(from), Native(to)))
    ThrowFileError(TFailureKind::Create, "Cannot replace file", to, errno);
}

// --- directories ------------------------------------------------------------------------

namespace {

// The shared temporary directory, without trailing slashes.
std::string SharedTempBase() {
  const char* base = std::getenv("TMPDIR");
  std::string dir = (base != nullptr && base[0] == '/') ? base : "/tmp";
  while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
  return dir;
}

// The private directory this user's temporary files go to while nobody else holds its name.
std::string UsualPrivateDirectory() {
  return SharedTempBase() + "/zorvent-" + std::to_string(::getuid());
}

enum class TDirState { Ours, Missing, Taken };

// Ours: a real directory (no link) of this user that only this user can enter (its mode
// is narrowed to 0700 when it is wider).
TDirState StateOf(const std::string& dir) {
  struct stat st {};
  if (::lstat(dir.c_str(), &st) != 0)
    return errno == ENOENT ? TDirState::Missing : TDirState::Taken;
  if (!S_ISDIR(st.st_mode) || st.st_uid != ::getuid()) return TDirState::Taken;
  if ((st.st_mode & 077) != 0 && ::chmod(dir.c_str(), 0700) != 0) return TDirState::Taken;
  return TDirState::Ours;
}

// `dir` when it is ours, or when it was missing and could be made ours.
bool MakeOurs(const std::string& dir) {
  switch (StateOf(dir)) {
    case TDirState::Ours:
      return true;
    case TDirState::Missing:
      // Created by us with 0700, or by someone faster: checked again either way.
      (void)::mkdir(dir.c_str(), 0700);
      return StateOf(dir) == TDirState::Ours;
    case TDirState::Taken:
      return false;
  }
  return false;
}

// A new directory only we can enter, under a name nobody held: mkdtemp creates it 0700.
std::string FreshPrivateDirectory(const std::string& near) {
  std::string pattern = near + "-XXXXXX";
  if (::mkdtemp(pattern.data()) == nullptr) return {};
  return pattern;
}

// The fresh directory this process went to once the usual one was taken. It is the
// process's alone, so it goes when the module unloads, unless something is still in it.
struct TFreshDirectory {
  std::mutex mutex;
  std::string path;
  ~TFreshDirectory() {
    if (!path.empty()) (void)::rmdir(path.c_str());
  }
};

// Function-local: the module's start code asks for the temporary directory while this
// file's own initialisers may not have run yet.
TFreshDirectory& Fresh() {
  static TFreshDirectory fresh;
  return fresh;
}

std::string UsablePrivateDirectory(const std::string& wanted) {
  if (MakeOurs(wanted)) return wanted;
  const std::string usual = UsualPrivateDirectory();
  TFreshDirectory& fresh = Fresh();
  std::lock_guard<std::mutex> hold(fresh.mutex);
  // The fresh one is kept while it stays ours and belongs to the same shared directory.
  if (!fresh.path.empty() && fresh.path.rfind(usual + "-", 0) == 0 && MakeOurs(fresh.path))
    return fresh.path;
  fresh.path = FreshPrivateDirectory(usual);
  return fresh.path;
}

}  // namespace

std::u16string TempDirectory() {
  // The shared temporary directory is writable by everyone, so our temporary files live
  // in a directory of our own that only this user can enter.
  return Utf8ToUtf16(UsablePrivateDirectory(UsualPrivateDirectory()));
}

std::u16string RecheckTempDirectory(const std::u16string& directory) {
  if (directory.empty()) return TempDirectory();
  std::string dir = Native(directory);
  while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
  return Utf8ToUtf16(UsablePrivateDirectory(dir));
}

std::u16string ModulePath() {
  Dl_info info{};
  // dladdr finds the module that contains the given address, so the address of a function linked
  // in here leads to this module and not to the host program. The name it reports may be relative,
  // hence FullPath.
  if (dladdr(reinterpret_cast<void*>(&ModulePath), &info) == 0 || info.dli_fname == nullptr)
    return {};
  return FullPath(Utf8ToUtf16(info.dli_fname));
}

// --- texts ------------------------------------------------------------------------------

std::u16string AnsiToUtf16(const std::string& text) { return Utf8ToUtf16(text); }
std::string Utf16ToAnsi(const std::u16string& text) { return Utf16ToUtf8(text); }

char16_t DecimalSeparator() {
  // The empty name selects the locale from the user's environment. A separate locale object leaves
  // the host's process-wide locale unchanged.
  locale_t loc = newlocale(LC_NUMERIC_MASK, "", static_cast<locale_t>(0));
  if (loc == static_cast<locale_t>(0)) return u'.';
  const char* radix = nl_langinfo_l(RADIXCHAR, loc);
  // Only an ASCII separator fits; one that starts with a byte of 0x80 or above falls back to the
  // point.
  char16_t sep = (radix != nullptr && radix[0] != '\0' && (radix[0] & 0x80) == 0) ? radix[0] : u'.';
  // radix may point into the locale's data, so the character is copied out before this call.
  freelocale(loc);
  return sep;
}

// --- INI files --------------------------------------------------------------------------

namespace {

std::optional<std::string> ReadWholeFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream text;
  // An empty file inserts nothing and sets the stream's fail bit, but str() still answers an empty
  // text, which stays distinct from nullopt.
  text << in.rdbuf();
  return text.str();
}

}  // namespace

std::optional<std::u16string> IniRead(const std::u16string& file, const std::u16string& section,
                                      const std::u16string& key) {
  auto text = ReadWholeFile(Native(file));
  if (!text) return std::nullopt;
  auto value = IniFindValue(*text, Utf16ToUtf8(section), Utf16ToUtf8(key));
  if (!value) return std::nullopt;
  return Utf8ToUtf16(*value);
}

namespace {

// The file a path finally names, its symbolic links followed, also to a target that
// doesn't exist yet; the path itself when it is no link; nullopt for a loop of links or a
// link that can't be read.
std::optional<std::string> ResolvedTarget(std::string path) {
  constexpr int kMaxLinks = 40;
  for (int hop = 0; hop < kMaxLinks; ++hop) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return path;
    std::vector<char> target(4096);
    const ssize_t length = ::readlink(path.c_str(), target.data(), target.size());
    if (length <= 0 || static_cast<std::size_t>(length) >= target.size()) return std::nullopt;
    std::string next(target.data(), static_cast<std::size_t>(length));
    if (next[0] != '/') {
      const std::size_t slash = path.rfind('/');
      next = (slash == std::string::npos ? std::string() : path.substr(0, slash + 1)) + next;
    }
    path = next;
  }
  return std::nullopt;
}

bool WriteAll(int fd, const std::string& text) {
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t put = ::write(fd, text.data() + done, text.size() - done);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) return false;
    done += static_cast<std::size_t>(put);
  }
  return true;
}

// A new file of a name no one else uses, beside `path`, created with the umask's mode.
int CreateCompanion(const std::string& path, std::string& companion) {
  static std::atomic<unsigned> counter{0};
  for (int attempt = 0; attempt < 100; ++attempt) {
    companion = path + ".new-" + std::to_string(::getpid()) + "-" + std::to_string(counter++);
    const int fd =
        ::open(companion.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  return -1;
}

}  // namespace

bool IniWrite(const std::u16string& file, const std::u16string& section, const std::u16string& key,
              const std::u16string& value) {
  // A link stays a link: the file it leads to is the one rewritten.
  const std::optional<std::string> target = ResolvedTarget(Native(file));
  if (!target) return false;
  const std::string& path = *target;
  struct stat st {};
  const bool exists = ::stat(path.c_str(), &st) == 0;
  // As on Windows, a read-only file is not written (by an administrator either).
  if (exists &&
      (!S_ISREG(st.st_mode) || (st.st_mode & 0222) == 0 || ::access(path.c_str(), W_OK) != 0))
    return false;
  const std::string old_text = ReadWholeFile(path).value_or(std::string());
  const std::string new_text =
      IniSetValue(old_text, Utf16ToUtf8(section), Utf16ToUtf8(key), Utf16ToUtf8(value));
  // Written whole beside the file, with its owner and mode, then renamed over it: a full
  // disk or a crash leaves either the old file or the new one, never half of one.
  std::string temp;
  TDescriptor fd(CreateCompanion(path, temp));
  if (fd.Get() < 0) return false;
  bool ok = true;
  if (exists) {
    // The owner and group as far as this user may give them away; the mode always.
    [[maybe_unused]] const bool owned = ::fchown(fd.Get(), st.st_uid, st.st_gid) == 0 ||
                                        ::fchown(fd.Get(), static_cast<uid_t>(-1), st.st_gid) == 0;
    ok = ::fchmod(fd.Get(), st.st_mode & 07777) == 0;
  }
  ok = ok && WriteAll(fd.Get(), new_text) && ::fsync(fd.Get()) == 0;
  ok = fd.Close() && ok;
  ok = ok && RenameDurably(temp, path);
  if (!ok) ::unlink(temp.c_str());
  return ok;
}

// --- user interface ---------------------------------------------------------------------

namespace {

std::atomic<HostMessageBox> g_host_message_box{nullptr};

// Lines are parted by a carriage return alone, as Windows boxes take them; Linux breaks lines
// with a line feed.
std::string LinuxLines(const std::u16string& text) {
  std::string lines = Utf16ToUtf8(text);
  for (char& c : lines)
    if (c == '\r') c = '\n';
  return lines;
}

}  // namespace

void SetHostMessageBox(HostMessageBox box) { g_host_message_box.store(box); }

void ShowMessageBox(void*, const std::u16string& text, const std::u16string& caption,
                    unsigned style) {
  std::string body = LinuxLines(text);
  std::string title = LinuxLines(caption);
  if (const HostMessageBox box = g_host_message_box.load()) {
    box(body.data(), title.data(), static_cast<int>(style));
    return;
  }
  std::fprintf(stderr, "%s: %s\n", title.c_str(), body.c_str());
}

void* DesktopWindow() { return nullptr; }

// --- libraries --------------------------------------------------------------------------

Library::Library(const std::u16string& path) {
  // RTLD_NOW resolves every function the library needs at once, so a missing one fails here and
  // not in a later call. Failure doesn't throw; it leaves handle_ null for IsLoaded to tell.
  handle_ = ::dlopen(Native(path).c_str(), RTLD_NOW | RTLD_LOCAL);
}

void native::UnloadLibrary(void* handle) { ::dlclose(handle); }

void* Library::Resolve(const char* name) const {
  // The null test is needed: glibc takes a null handle as RTLD_DEFAULT and would search the
  // libraries already loaded in the process.
  return handle_ == nullptr ? nullptr : ::dlsym(handle_, name);
}

// --- odds and ends ----------------------------------------------------------------------

std::uint64_t RandomSeed() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  // Whole seconds become nanoseconds before the rest is added: 2 s and 5 ns give 2000000005.
  return static_cast<std::uint64_t>(now.tv_sec) * 1000000000ull + now.tv_nsec;
}

// --- the host's listing ------------------------------------------------------------------

namespace {

// The century rule matters within the DOS range: 2000 is a leap year, 2100 is not.
bool IsLeapYear(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int DaysInMonth(int year, int month) {
  static constexpr int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // month must be 1 to 12, or the table is read out of bounds. ListedFileTime tests the month
  // earlier in the same condition.
  return month == 2 && IsLeapYear(year) ? 29 : kDays[month - 1];
}

// A DOS date and time taken as local time, in seconds since 1970; nothing for -1 or a
// value that names no moment.
std::optional<time_t> DosToUnixTime(std::int32_t dos_date_time) {
  const auto value = static_cast<std::uint32_t>(dos_date_time);
  const int year = static_cast<int>(value >> 25) + 1980;
  const int month = static_cast<int>((value >> 21) & 0x0F);
  const int day = static_cast<int>((value >> 16) & 0x1F);
  const int hour = static_cast<int>((value >> 11) & 0x1F);
  const int minute = static_cast<int>((value >> 5) & 0x3F);
  const int second = static_cast<int>(value & 0x1F) * 2;
  // -1 is one of these: month 15, hour 31.
  if (month < 1 || month > 12 || day < 1 || day > DaysInMonth(year, month) || hour > 23 ||
      minute > 59 || second > 59)
    return std::nullopt;
  struct tm local {};
  local.tm_year = year - 1900;
  local.tm_mon = month - 1;
  local.tm_mday = day;
  local.tm_hour = hour;
  local.tm_min = minute;
  local.tm_sec = second;
  local.tm_isdst = -1;  // whatever daylight saving time held on that day
  const time_t seconds = mktime(&local);
  if (seconds == static_cast<time_t>(-1) || seconds < 0) return std::nullopt;
  return seconds;
}

}  // namespace

std::int32_t ListedFileTime(std::int32_t dos_date_time) {
  const std::optional<time_t> seconds = DosToUnixTime(dos_date_time);
  if (!seconds) return 0;
  // The host reads a signed 32-bit time: later moments would wrap to the last century.
  if (*seconds > INT32_MAX) return INT32_MAX;
  return static_cast<std::int32_t>(*seconds);
}

bool SetFileAgeDos(const std::u16string& path, std::int32_t dos_date_time) {
  const std::optional<time_t> seconds = DosToUnixTime(dos_date_time);
  if (!seconds) return false;
  const struct timespec times[2] = {{0, UTIME_OMIT}, {*seconds, 0}};  // access time kept
  return ::utimensat(AT_FDCWD, Native(path).c_str(), times, 0) == 0;
}

std::int32_t ListedFileAttr() { return S_IFREG | 0644; }

}  // namespace platform
