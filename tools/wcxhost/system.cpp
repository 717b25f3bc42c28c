/*
 * Answers questions about paths, files, the terminal and the process, once through the Win32 API
 * and once through POSIX; the preprocessor keeps one half. ReadLine and WhyNotWritable at the end
 * serve both and rely on EchoOff and ProcessId, so each half must define these under the same
 * names. An empty optional has two senses: from the WhyNot functions it means that nothing stands
 * in the way, from the others that there is no answer. Only a missing configuration folder or an
 * unknown path of the binary is raised as an exception by design.
 */
#include "system.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <memory>
#include <string>
#include <system_error>

#include "host_error.h"

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <windows.h>
#else
#include <fcntl.h>
#include <iconv.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>
#endif

namespace wcxhost::system {
namespace {

// A system's message as the end of a sentence: "Permission denied" becomes
// "permission denied", "Access is denied.\r\n" becomes "access is denied".
std::string AsReason(const std::error_code& error) {
  std::string reason = error.message();
  // Windows ends its messages with a full stop and a line break, in that order, so the loop strips
  // any mix of them from the back until a character of the text is reached.
  while (!reason.empty() && (reason.back() == '\n' || reason.back() == '\r' ||
                             reason.back() == '.' || reason.back() == ' ')) {
    reason.pop_back();
  }
  // A second capital marks an abbreviation, which keeps its case: "Is a directory" becomes "is a
  // directory", while a text starting with "DLL" stays as it is.
  if (!reason.empty() && reason[0] >= 'A' && reason[0] <= 'Z' &&
      (reason.size() < 2 || !(reason[1] >= 'A' && reason[1] <= 'Z'))) {
    reason[0] = static_cast<char>(reason[0] - 'A' + 'a');
  }
  return reason;
}

}  // namespace

#ifdef _WIN32

std::filesystem::path ExecutablePath() {
  std::wstring buffer(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length =
        GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (length == 0) throw HostError(kExitFailed, "can't find the path of wcxhost itself");
    // On a buffer that is too small the call cuts the path and returns the buffer's size, so only
    // a smaller length proves that the whole path fitted. Otherwise the buffer doubles, 260 to 520
    // characters and so on, and the call is repeated.
    if (length < buffer.size()) {
      buffer.resize(length);
      return std::filesystem::path(buffer);
    }
    buffer.resize(buffer.size() * 2);
  }
}

std::filesystem::path UserConfigDir() {
  const wchar_t* appdata = _wgetenv(L"APPDATA");
  if (appdata == nullptr || *appdata == L'\0') {
    throw HostError(kExitUsage, "APPDATA is not set: give the configuration file with --ini PATH");
  }
  return std::filesystem::path(appdata);
}

bool StderrIsTerminal() {
  DWORD mode = 0;
  // The mode itself is not used: the call fails for a handle that is no console, such as a file or
  // a pipe, and that is the test.
  return GetConsoleMode(GetStdHandle(STD_ERROR_HANDLE), &mode) != 0;
}

bool StdinIsTerminal() {
  DWORD mode = 0;
  return GetConsoleMode(GetStdHandle(STD_INPUT_HANDLE), &mode) != 0;
}

std::optional<std::size_t> TerminalColumns() {
  CONSOLE_SCREEN_BUFFER_INFO info{};
  if (!GetConsoleScreenBufferInfo(GetStdHandle(STD_ERROR_HANDLE), &info)) return std::nullopt;
  // Both edges of the window rectangle are inclusive: columns 0 to 79 make 79 - 0 + 1 = 80.
  const int columns = info.srWindow.Right - info.srWindow.Left + 1;
  if (columns <= 0) return std::nullopt;
  return static_cast<std::size_t>(columns);
}

namespace {

// Clears the echo of the console input while it lives.
class EchoOff {
 public:
  explicit EchoOff(bool active) : input_(GetStdHandle(STD_INPUT_HANDLE)) {
    // active_ becomes true only when the old mode was read, so the destructor never writes back a
    // mode that was not saved.
    active_ = active && GetConsoleMode(input_, &saved_) != 0;
    if (active_) SetConsoleMode(input_, saved_ & ~static_cast<DWORD>(ENABLE_ECHO_INPUT));
  }
  ~EchoOff() {
    if (active_) SetConsoleMode(input_, saved_);
  }
  // A copy would restore the mode a second time, possibly after someone else had changed it.
  EchoOff(const EchoOff&) = delete;
  EchoOff& operator=(const EchoOff&) = delete;

 private:
  HANDLE input_;
  DWORD saved_ = 0;
  bool active_ = false;
};

}  // namespace

std::filesystem::path TemporaryFolder() {
  std::wstring buffer(MAX_PATH + 1, L'\0');
  const DWORD length = GetTempPathW(static_cast<DWORD>(buffer.size()), buffer.data());
  // On success the length excludes the closing null; for a buffer that is too small it is the size
  // needed, which is larger than the buffer. Both that case and 0, a failure, lead to the fixed
  // folder.
  if (length == 0 || length > buffer.size()) return std::filesystem::path(L"C:\\Windows\\Temp");
  buffer.resize(length);
  return std::filesystem::path(buffer);
}

namespace {

// A file handle, closed when it goes.
class FileHandle {
 public:
  explicit FileHandle(HANDLE handle) : handle_(handle) {}
  ~FileHandle() {
    if (valid()) CloseHandle(handle_);
  }
  FileHandle(const FileHandle&) = delete;
  FileHandle& operator=(const FileHandle&) = delete;
  // CreateFileW reports failure as INVALID_HANDLE_VALUE and not as null, so a comparison with null
  // would take a failed open for a file.
  bool valid() const { return handle_ != INVALID_HANDLE_VALUE; }
  HANDLE get() const { return handle_; }

 private:
  HANDLE handle_;
};

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

}  // namespace

std::optional<FileIdentity> IdentityOf(const std::filesystem::path& path) {
  // No access asked: the identity of a file held open without sharing can be read too. The
  // backup flag lets a folder be opened.
  const FileHandle file(CreateFileW(path.c_str(), 0, kShareAll, nullptr, OPEN_EXISTING,
                                    FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  BY_HANDLE_FILE_INFORMATION info{};
  if (!file.valid() || !GetFileInformationByHandle(file.get(), &info)) return std::nullopt;
  // The index comes in two halves of 32 bits. The high one is widened before the shift, or its
  // bits would be lost: high 1 and low 5 give 4,294,967,301.
  return FileIdentity{info.dwVolumeSerialNumber,
                      (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow};
}

std::optional<FileIdentity> StandardInputIdentity() {
  BY_HANDLE_FILE_INFORMATION info{};
  if (!GetFileInformationByHandle(GetStdHandle(STD_INPUT_HANDLE), &info)) return std::nullopt;
  return FileIdentity{info.dwVolumeSerialNumber,
                      (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow};
}

std::optional<std::uint64_t> FreeSpace(const std::filesystem::path& folder) {
  ULARGE_INTEGER available{};
  // The first result counts what the calling user may use, quotas included, and not all the free
  // bytes of the volume.
  if (!GetDiskFreeSpaceExW(folder.c_str(), &available, nullptr, nullptr)) return std::nullopt;
  return available.QuadPart;
}

std::optional<LocalDate> LastWriteDate(const std::filesystem::path& file) {
  WIN32_FILE_ATTRIBUTE_DATA data{};
  FILETIME local{};
  SYSTEMTIME fields{};
  if (!GetFileAttributesExW(file.c_str(), GetFileExInfoStandard, &data) ||
      !FileTimeToLocalFileTime(&data.ftLastWriteTime, &local) ||
      !FileTimeToSystemTime(&local, &fields)) {
    return std::nullopt;
  }
  return LocalDate{fields.wYear, fields.wMonth, fields.wDay};
}

std::optional<std::string> WhyNotReadable(const std::filesystem::path& file) {
  // Read access is asked for here, unlike in IdentityOf, so a file that another program holds
  // without sharing gives a reason instead of passing.
  const FileHandle opened(CreateFileW(file.c_str(), GENERIC_READ,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                      FILE_ATTRIBUTE_NORMAL, nullptr));
  if (opened.valid()) return std::nullopt;
  // The error code must be fetched before another system call can replace it; valid() in between
  // only compares a member.
  return AsReason(std::error_code(static_cast<int>(GetLastError()), std::system_category()));
}

unsigned long ProcessId() { return GetCurrentProcessId(); }

// In text mode the C runtime would turn CR LF into LF and take the byte 0x1A for the end of the
// input.
void UseBinaryStdin() { _setmode(_fileno(stdin), _O_BINARY); }

void PrepareConsoleOutput() {
  DWORD mode = 0;
  // One stream on a console is enough, so messages stay readable when only the output is
  // redirected. With neither on a console the code page is left alone.
  if (GetConsoleMode(GetStdHandle(STD_OUTPUT_HANDLE), &mode) ||
      GetConsoleMode(GetStdHandle(STD_ERROR_HANDLE), &mode)) {
    SetConsoleOutputCP(CP_UTF8);
  }
}

#else

// A failure to read the link is thrown as std::filesystem::filesystem_error, not as the HostError
// of the Windows half.
std::filesystem::path ExecutablePath() { return std::filesystem::read_symlink("/proc/self/exe"); }

std::filesystem::path UserConfigDir() {
  // A relative XDG_CONFIG_HOME is invalid and is ignored, as the convention asks.
  if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg != nullptr && xdg[0] == '/') {
    return std::filesystem::path(xdg);
  }
  if (const char* home = std::getenv("HOME"); home != nullptr && home[0] != '\0') {
    return std::filesystem::path(home) / ".config";
  }
  throw HostError(
      kExitUsage,
      "neither XDG_CONFIG_HOME nor HOME is set: give the configuration file with --ini PATH");
}

bool StderrIsTerminal() { return isatty(STDERR_FILENO) == 1; }

bool StdinIsTerminal() { return isatty(STDIN_FILENO) == 1; }

std::optional<std::size_t> TerminalColumns() {
  winsize size{};
  // A terminal that does not know its size reports 0 columns, which counts as no answer.
  if (ioctl(STDERR_FILENO, TIOCGWINSZ, &size) != 0 || size.ws_col == 0) return std::nullopt;
  return static_cast<std::size_t>(size.ws_col);
}

namespace {

// Clears the terminal's echo while it lives.
class EchoOff {
 public:
  explicit EchoOff(bool active) {
    active_ = active && tcgetattr(STDIN_FILENO, &saved_) == 0;
    if (active_) {
      // Only the echo bit differs from the saved settings, so line editing goes on working.
      // TCSAFLUSH also drops input that was typed but not yet read.
      termios quiet = saved_;
      quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
      tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
    }
  }
  ~EchoOff() {
    if (active_) tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved_);
  }
  EchoOff(const EchoOff&) = delete;
  EchoOff& operator=(const EchoOff&) = delete;

 private:
  termios saved_{};
  bool active_ = false;
};

}  // namespace

std::filesystem::path TemporaryFolder() {
  // A relative TMPDIR is passed over, as it would depend on the current folder.
  if (const char* tmpdir = std::getenv("TMPDIR"); tmpdir != nullptr && tmpdir[0] == '/') {
    return std::filesystem::path(tmpdir);
  }
  return std::filesystem::path("/tmp");
}

std::optional<FileIdentity> IdentityOf(const std::filesystem::path& path) {
  struct stat info {};
  if (stat(path.c_str(), &info) != 0) return std::nullopt;
  return FileIdentity{static_cast<std::uint64_t>(info.st_dev),
                      static_cast<std::uint64_t>(info.st_ino)};
}

std::optional<FileIdentity> StandardInputIdentity() {
  struct stat info {};
  if (fstat(STDIN_FILENO, &info) != 0) return std::nullopt;
  return FileIdentity{static_cast<std::uint64_t>(info.st_dev),
                      static_cast<std::uint64_t>(info.st_ino)};
}

std::optional<std::uint64_t> FreeSpace(const std::filesystem::path& folder) {
  struct statvfs info {};
  if (statvfs(folder.c_str(), &info) != 0) return std::nullopt;
  // f_bavail counts the blocks open to ordinary users, in units of f_frsize: 256 blocks of 4,096
  // bytes are 1,048,576. The cast makes the product 64 bits wide.
  return static_cast<std::uint64_t>(info.f_bavail) * info.f_frsize;
}

std::optional<LocalDate> LastWriteDate(const std::filesystem::path& file) {
  struct stat info {};
  struct tm local {};
  if (stat(file.c_str(), &info) != 0 || localtime_r(&info.st_mtime, &local) == nullptr)
    return std::nullopt;
  // struct tm counts years from 1900 and months from 0, so 124, 0, 5 becomes 2024, 1, 5.
  return LocalDate{local.tm_year + 1900, local.tm_mon + 1, local.tm_mday};
}

std::optional<std::string> WhyNotReadable(const std::filesystem::path& file) {
  // O_NONBLOCK keeps the open from waiting for a writer when the path is a named pipe.
  const int descriptor = open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (descriptor >= 0) {
    close(descriptor);
    return std::nullopt;
  }
  return AsReason(std::error_code(errno, std::generic_category()));
}

bool IsSingleByteCodePage(const std::string& code_page) {
  // Five digits at most, and nothing but digits, so std::stoul below can neither throw nor
  // overflow.
  if (code_page.empty() || code_page.size() > 5 ||
      code_page.find_first_not_of("0123456789") != std::string::npos) {
    return false;
  }
  // UTF-8 is let through before the probe, which would turn it down for its lead bytes.
  if (std::stoul(code_page) == 65001) return true;
  // The trip through a number drops leading zeros, so "01251" asks iconv for "CP1251".
  const iconv_t opened =
      iconv_open("UTF-16LE", ("CP" + std::to_string(std::stoul(code_page))).c_str());
  if (opened == reinterpret_cast<iconv_t>(-1)) return false;
  // Closes the converter on every way out; iconv_open marks failure with -1, which was ruled out
  // above, so there is always something to close.
  const std::unique_ptr<void, int (*)(iconv_t)> closer(opened, iconv_close);
  const iconv_t converter = opened;
  bool single_byte = true;
  for (unsigned byte = 0; byte < 256 && single_byte; ++byte) {
    char in = static_cast<char>(byte);
    char16_t out[4] = {};
    char* in_at = &in;
    char* out_at = reinterpret_cast<char*>(out);
    std::size_t in_left = 1, out_left = sizeof out;
    // Puts the converter back into its initial state, so that no byte is judged by what the one
    // before it left behind.
    iconv(converter, nullptr, nullptr, nullptr, nullptr);
    // A byte the code page leaves undefined fails with EILSEQ and is tolerated, so a page with
    // gaps still passes.
    const bool converted =
        iconv(converter, &in_at, &in_left, &out_at, &out_left) != static_cast<std::size_t>(-1);
    // A lead byte waits for more: a code page of several bytes per character.
    if (!converted && errno == EINVAL) single_byte = false;
    // The lower half must map to itself. In an EBCDIC page 0x40 is a space, U+0020, so the page is
    // refused.
    if (converted && byte < 0x80 && out[0] != byte) single_byte = false;
  }
  return single_byte;
}

unsigned long ProcessId() { return static_cast<unsigned long>(getpid()); }

void UseBinaryStdin() {}

void PrepareConsoleOutput() {}

#endif

std::optional<std::string> ReadLine(bool masked) {
  std::string line;
  bool got = false;
  {
    // The inner block ends the object's life, and so restores the echo, before anything is
    // printed.
    EchoOff echo_off(masked);
    got = static_cast<bool>(std::getline(std::cin, line));
  }
  // The user's Enter was not echoed, so the line break is supplied, on standard error to keep it
  // out of the output.
  if (masked) std::fputc('\n', stderr);
  // An empty line is returned as an empty string; a last line without a line end counts as read.
  // Only input that ends before any character gives nothing.
  if (!got) return std::nullopt;
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line;
}

std::optional<std::string> WhyNotWritable(const std::filesystem::path& folder) {
  std::error_code error;
  // The error_code form does not throw; a path that can't be examined is reported as missing too.
  if (!std::filesystem::exists(folder, error)) return "it does not exist";
  if (!std::filesystem::is_directory(folder, error)) return "it is not a folder";
  // The process id keeps two hosts that probe one folder at the same time from sharing a file.
  const std::filesystem::path probe =
      folder / ("wcxhost-probe-" + std::to_string(ProcessId()) + ".tmp");
  {
    // The stream lives in its own block so that it is closed before the removal, since Windows
    // does not delete a file that is still open this way.
    std::ofstream file(probe, std::ios::binary | std::ios::trunc);
    if (!file) return "no file can be created in it";
  }
  std::filesystem::remove(probe, error);
  return std::nullopt;
}

}  // namespace wcxhost::system
