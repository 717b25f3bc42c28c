/*
 * Gives the host tests their operating-system helpers, with one body for Windows and one for
 * Linux, chosen at compile time. They load a plugin and list or resolve its exports, convert paths
 * and file times to the forms a host sees, and start this same program as a child process. The
 * other classes impose a condition when constructed (a held file, a size or memory limit, a small
 * mount, a guarded buffer) and undo it in their destructors, so scope decides how long it lasts.
 * The resource limits and the environment belong to the whole process, not to one thread. Where a
 * platform has no such facility the class does nothing, and its static Supported or Enforced, if
 * it has one, answers false.
 */
#include "host_system.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <iterator>
#include <sstream>

#ifdef _WIN32
#include <windows.h>
#else
#include <dlfcn.h>
#include <elf.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#if defined(__SANITIZE_ADDRESS__)
// Read by TMemoryLimit::Supported below. The __has_feature test sits in an #if of its own because
// a compiler without that macro could not parse the call on the #elif line.
#define HOST_UNDER_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define HOST_UNDER_ASAN 1
#endif
#endif

namespace host {

#ifdef _WIN32

fs::path ExecutablePath() {
  // Large enough for the longest path Windows accepts, so the result isn't cut short; the resize
  // then drops the unused zeros, which would otherwise become part of the path.
  std::wstring buffer(32768, L'\0');
  const DWORD length =
      GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
  buffer.resize(length);
  return fs::path(buffer);
}

void SetEnvironment(const char* name, const fs::path& value) {
  // Widens the name character by character, which is right for ASCII names only.
  const std::wstring wide_name(name, name + std::strlen(name));
  // Changes the process environment, which system calls and child processes see; the C runtime's
  // getenv works on its own copy and doesn't notice.
  SetEnvironmentVariableW(wide_name.c_str(), value.wstring().c_str());
}

// On Windows the plugin's files lie directly in the temporary directory; the Linux version adds a
// folder for each user.
fs::path PluginTempFolder(const fs::path& environment_temp) { return environment_temp; }

// A Windows listing carries the DOS date and time unchanged; the Linux version turns it into Unix
// seconds.
std::int32_t ListedTime(std::int32_t dos_date_time) { return dos_date_time; }
std::int32_t ListedAttr() { return FILE_ATTRIBUTE_ARCHIVE; }

// The last write time as local DOS date (upper 16 bits) and time (lower 16 bits), or -1 if the
// file can't be queried or its time has no DOS form.
std::int32_t FileAgeDos(const fs::path& path) {
  WIN32_FILE_ATTRIBUTE_DATA data{};
  FILETIME local{};
  WORD date = 0, time = 0;
  if (!GetFileAttributesExW(path.wstring().c_str(), GetFileExInfoStandard, &data) ||
      !FileTimeToLocalFileTime(&data.ftLastWriteTime, &local) ||
      !FileTimeToDosDateTime(&local, &date, &time))
    return -1;
  return static_cast<std::int32_t>((static_cast<std::uint32_t>(date) << 16) | time);
}

TModule::TModule(const fs::path& path) : path_(path) {
  HMODULE module = LoadLibraryW(path.wstring().c_str());
  if (module == nullptr)
    error_ = "LoadLibraryW failed with error " + std::to_string(GetLastError());
  handle_ = reinterpret_cast<void*>(module);
}

TModule::~TModule() {
  if (handle_ != nullptr) FreeLibrary(static_cast<HMODULE>(handle_));
}

void* TModule::Resolve(const char* name) const {
  if (handle_ == nullptr) return nullptr;
  return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(handle_), name));
}

// MAKEINTRESOURCEA puts the ordinal where the name pointer would go; GetProcAddress tells the two
// apart by the zero high part.
void* TModule::ResolveOrdinal(unsigned ordinal) const {
  if (handle_ == nullptr) return nullptr;
  return reinterpret_cast<void*>(
      GetProcAddress(static_cast<HMODULE>(handle_), MAKEINTRESOURCEA(ordinal)));
}

std::vector<std::string> TModule::ExportedNames() const {
  std::vector<std::string> names;
  if (handle_ == nullptr) return names;
  // A module handle from LoadLibraryW is the address the image is mapped at, so each relative
  // address in its headers becomes a pointer by adding it to the base.
  const auto* base = static_cast<const unsigned char*>(handle_);
  const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
  const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS64*>(base + dos->e_lfanew);
  const IMAGE_DATA_DIRECTORY& entry =
      nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_EXPORT];
  // An image without exports has a zero address here; going on would read the DOS header as an
  // export directory.
  if (entry.VirtualAddress == 0) return names;
  const auto* exports =
      reinterpret_cast<const IMAGE_EXPORT_DIRECTORY*>(base + entry.VirtualAddress);
  const auto* name_rvas = reinterpret_cast<const DWORD*>(base + exports->AddressOfNames);
  for (DWORD i = 0; i < exports->NumberOfNames; ++i)
    names.emplace_back(reinterpret_cast<const char*>(base + name_rvas[i]));
  // Exports by ordinal alone carry no name; count them as nameless entries.
  for (DWORD i = exports->NumberOfNames; i < exports->NumberOfFunctions; ++i) {
    std::string nameless(1, '#');
    nameless += std::to_string(exports->Base + i);
    names.push_back(nameless);
  }
  return names;
}

std::string ToAnsi(const fs::path& path) {
  const std::wstring wide = path.wstring();
  // The conversion call rejects a zero length, so empty text is answered beforehand.
  if (wide.empty()) return {};
  // The first call only measures. Because the length is passed explicitly, no closing zero is
  // counted and the string gets exactly the converted bytes.
  const int length = WideCharToMultiByte(CP_ACP, 0, wide.data(), static_cast<int>(wide.size()),
                                         nullptr, 0, nullptr, nullptr);
  std::string text(static_cast<std::size_t>(length), '\0');
  WideCharToMultiByte(CP_ACP, 0, wide.data(), static_cast<int>(wide.size()), text.data(), length,
                      nullptr, nullptr);
  return text;
}

fs::path FromAnsi(const std::string& text) {
  if (text.empty()) return {};
  const int length =
      MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(length), L'\0');
  MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), wide.data(), length);
  return fs::path(wide);
}

unsigned AnsiCodePage() { return GetACP(); }

bool RepresentableInAnsi(const std::u16string& name) {
  const std::wstring wide(name.begin(), name.end());
  BOOL used_default = FALSE;
  // Nothing is written; only the flag matters. Without WC_NO_BEST_FIT_CHARS a character could be
  // swapped for a lookalike and still count as representable.
  WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, wide.data(), static_cast<int>(wide.size()),
                      nullptr, 0, nullptr, &used_default);
  return used_default == FALSE;
}

THeldFile::THeldFile(const fs::path& path) {
  // Share mode 0 makes every other attempt to open the file for reading or writing fail while this
  // handle lives. A file that can't be opened is simply not held.
  HANDLE file = CreateFileW(path.wstring().c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file != INVALID_HANDLE_VALUE) handle_ = file;
}

THeldFile::~THeldFile() {
  if (handle_ != nullptr) CloseHandle(static_cast<HANDLE>(handle_));
}

TLockedTail::TLockedTail(const fs::path& path, std::uint64_t from) : from_(from) {
  HANDLE file =
      CreateFileW(path.wstring().c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return;
  handle_ = file;
  // The offset is split into two 32-bit halves, and the huge length reaches far past the file's
  // end, which a lock may do. UnlockFile must name exactly the same range, hence from_ is kept.
  locked_ = LockFile(file, static_cast<DWORD>(from), static_cast<DWORD>(from >> 32), 0xFFFFFFFFu,
                     0x7FFFFFFFu) != FALSE;
}

TLockedTail::~TLockedTail() {
  if (handle_ == nullptr) return;
  if (locked_)
    UnlockFile(static_cast<HANDLE>(handle_), static_cast<DWORD>(from_),
               static_cast<DWORD>(from_ >> 32), 0xFFFFFFFFu, 0x7FFFFFFFu);
  CloseHandle(static_cast<HANDLE>(handle_));
}

// Finds out by trial whether a lock really stops a reader: it locks a ten-byte file from offset 4
// and reads all ten through a second handle, which must fail because the read runs into the locked
// part.
bool TLockedTail::Enforced(const fs::path& scratch_file) {
  {
    std::ofstream out(scratch_file, std::ios::binary);
    out << "0123456789";
  }
  bool enforced = false;
  {
    // The inner scope ends the lock and closes its handle before the removal below, which would
    // fail on a file still open without delete sharing.
    TLockedTail lock(scratch_file, 4);
    HANDLE reader = CreateFileW(scratch_file.wstring().c_str(), GENERIC_READ,
                                FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    if (lock.Held() && reader != INVALID_HANDLE_VALUE) {
      char bytes[10];
      DWORD got = 0;
      enforced = ReadFile(reader, bytes, sizeof bytes, &got, nullptr) == FALSE;
    }
    if (reader != INVALID_HANDLE_VALUE) CloseHandle(reader);
  }
  std::error_code error;
  fs::remove(scratch_file, error);
  return enforced;
}

TFileSizeLimit::TFileSizeLimit(std::uint64_t) {}
TFileSizeLimit::~TFileSizeLimit() = default;
bool TFileSizeLimit::Supported() { return false; }

TSmallTmpfs::TSmallTmpfs(const fs::path& at, std::uint64_t) : at_(at) {}
TSmallTmpfs::~TSmallTmpfs() = default;

TMemoryLimit::TMemoryLimit(std::uint64_t) {}
TMemoryLimit::~TMemoryLimit() = default;
bool TMemoryLimit::Supported() { return false; }

// Places the bytes so that they end right where an inaccessible page begins, so reading or writing
// one byte past them faults at once. The arithmetic is traced in the Linux version.
TGuardedBytes::TGuardedBytes(std::size_t size) {
  SYSTEM_INFO info;
  GetSystemInfo(&info);
  const std::size_t page = info.dwPageSize;
  const std::size_t pages = (size + page - 1) / page;
  length_ = (pages + 1) * page;
  base_ = VirtualAlloc(nullptr, length_, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
  DWORD old = 0;
  VirtualProtect(static_cast<unsigned char*>(base_) + pages * page, page, PAGE_NOACCESS, &old);
  data_ = static_cast<unsigned char*>(base_) + pages * page - size;
}

TGuardedBytes::~TGuardedBytes() { VirtualFree(base_, 0, MEM_RELEASE); }

TChildProcess::TChildProcess(const std::vector<std::string>& arguments) {
  // The quotes keep a path with spaces together as one argument.
  std::wstring command = L"\"" + ExecutablePath().wstring() + L"\"";
  for (const std::string& argument : arguments)
    command += L" \"" + fs::path(argument).wstring() + L"\"";
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  // CreateProcessW may write into the command line, so it gets the string's own buffer and not a
  // constant.
  started_ = CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                            &startup, &process) != FALSE;
  if (!started_) return;
  CloseHandle(process.hThread);
  // On Windows this holds the process handle, not the process number; Wait closes it.
  id_ = reinterpret_cast<long long>(process.hProcess);
}

// Waits for a child nobody waited for, so a test can't end while its second process still runs.
TChildProcess::~TChildProcess() { Wait(); }

// Gives the exit code once; the handle is closed then, so a later call, the destructor's included,
// answers -1.
int TChildProcess::Wait() {
  if (!started_) return -1;
  const HANDLE process = reinterpret_cast<HANDLE>(id_);
  WaitForSingleObject(process, INFINITE);
  DWORD status = 1;
  GetExitCodeProcess(process, &status);
  CloseHandle(process);
  started_ = false;
  return static_cast<int>(status);
}

#else  // Linux

fs::path ExecutablePath() { return fs::read_symlink("/proc/self/exe"); }

void SetEnvironment(const char* name, const fs::path& value) { ::setenv(name, value.c_str(), 1); }

// For user 1000 this is the folder zorvent-1000 below the temporary directory. It must name the
// same folder as the plugin uses, or checks on leftover files would look in the wrong place.
fs::path PluginTempFolder(const fs::path& environment_temp) {
  return environment_temp / ("zorvent-" + std::to_string(::getuid()));
}

TModule::TModule(const fs::path& path) : path_(path) {
  // RTLD_NOW makes an unresolved symbol fail the load here instead of at a later call; RTLD_LOCAL
  // keeps one loaded copy's symbols from being used to resolve another's.
  handle_ = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle_ == nullptr) {
    const char* reason = ::dlerror();
    error_ = reason != nullptr ? reason : "dlopen failed";
  }
}

TModule::~TModule() {
  if (handle_ != nullptr) ::dlclose(handle_);
}

void* TModule::Resolve(const char* name) const {
  return handle_ == nullptr ? nullptr : ::dlsym(handle_, name);
}

// ELF symbols have no ordinals, so there is nothing to look up.
void* TModule::ResolveOrdinal(unsigned) const { return nullptr; }

std::vector<std::string> TModule::ExportedNames() const {
  // The dynamic symbol table of the file: every defined global or weak symbol is exported.
  std::vector<std::string> names;
  // Reads the file, not the mapped module, so offsets are file offsets and the list doesn't depend
  // on the load having succeeded. An unreadable file gives an empty image and no names.
  std::ifstream in(path_, std::ios::binary);
  const std::string image((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (image.size() < sizeof(Elf64_Ehdr)) return names;
  Elf64_Ehdr header;
  std::memcpy(&header, image.data(), sizeof header);
  auto section = [&](std::size_t index) {
    Elf64_Shdr s;
    std::memcpy(&s, image.data() + header.e_shoff + index * header.e_shentsize, sizeof s);
    return s;
  };
  for (std::size_t i = 0; i < header.e_shnum; ++i) {
    const Elf64_Shdr symbols = section(i);
    if (symbols.sh_type != SHT_DYNSYM) continue;
    const Elf64_Shdr strings = section(symbols.sh_link);
    // Starts at the second entry, since ELF reserves the first symbol as an empty one.
    for (std::size_t at = symbols.sh_offset + symbols.sh_entsize;
         at + symbols.sh_entsize <= symbols.sh_offset + symbols.sh_size; at += symbols.sh_entsize) {
      Elf64_Sym symbol;
      std::memcpy(&symbol, image.data() + at, sizeof symbol);
      const unsigned bind = ELF64_ST_BIND(symbol.st_info);
      // Undefined symbols are imports, and local ones can't be found by dlsym; neither counts as
      // an export.
      if (symbol.st_shndx == SHN_UNDEF || (bind != STB_GLOBAL && bind != STB_WEAK)) continue;
      names.emplace_back(image.data() + strings.sh_offset + symbol.st_name);
    }
  }
  return names;
}

// Unpacks a DOS date and time as local time into Unix seconds, 0 when it names no real moment.
// 0x42B473C5 gives year 33 + 1980, month 5, day 20, 14:30 and 5 * 2 seconds: 2013-05-20 14:30:10.
std::int32_t ListedTime(std::int32_t dos_date_time) {
  const auto value = static_cast<std::uint32_t>(dos_date_time);
  std::tm local{};
  local.tm_year = static_cast<int>(value >> 25) + 80;
  local.tm_mon = static_cast<int>((value >> 21) & 15) - 1;
  local.tm_mday = static_cast<int>((value >> 16) & 31);
  local.tm_hour = static_cast<int>((value >> 11) & 31);
  local.tm_min = static_cast<int>((value >> 5) & 63);
  local.tm_sec = static_cast<int>(value & 31) * 2;
  // Lets mktime decide whether daylight saving time applied on that date.
  local.tm_isdst = -1;
  if (local.tm_mon < 0 || local.tm_mon > 11 || local.tm_mday < 1 || local.tm_hour > 23 ||
      local.tm_min > 59 || local.tm_sec > 59)
    return 0;
  // mktime rewrites its argument, so the requested day is kept for comparison: 31 April comes back
  // as 1 May and is refused.
  const std::tm asked = local;
  const std::time_t seconds = std::mktime(&local);
  // A day past the month's end is no moment either: mktime moves it into the next month.
  if (seconds < 0 || local.tm_mday != asked.tm_mday) return 0;
  // DOS years run to 2107, past what 32-bit seconds can hold, so later moments are capped.
  return seconds > INT32_MAX ? INT32_MAX : static_cast<std::int32_t>(seconds);
}

std::int32_t ListedAttr() { return S_IFREG | 0644; }

std::int32_t FileAgeDos(const fs::path& path) {
  struct stat st {};
  std::tm local{};
  // DOS dates keep the year in seven bits counted from 1980, so only 1980 to 2107 (tm_year 80 to
  // 207) fit.
  if (::stat(path.c_str(), &st) != 0 || localtime_r(&st.st_mtime, &local) == nullptr ||
      local.tm_year < 80 || local.tm_year > 207)
    return -1;
  const auto date = static_cast<std::uint32_t>(((local.tm_year - 80) << 9) |
                                               ((local.tm_mon + 1) << 5) | local.tm_mday);
  // Seconds are stored in steps of two, so an odd second is rounded down.
  const auto time =
      static_cast<std::uint32_t>((local.tm_hour << 11) | (local.tm_min << 5) | (local.tm_sec / 2));
  return static_cast<std::int32_t>((date << 16) | time);
}

// Linux paths are bytes already and pass through unchanged; 65001 below is the code page number of
// UTF-8.
std::string ToAnsi(const fs::path& path) { return path.string(); }
fs::path FromAnsi(const std::string& text) { return fs::path(text); }
unsigned AnsiCodePage() { return 65001; }
bool RepresentableInAnsi(const std::u16string&) { return true; }

THeldFile::THeldFile(const fs::path&) {}
THeldFile::~THeldFile() = default;

TLockedTail::TLockedTail(const fs::path&, std::uint64_t) {}
TLockedTail::~TLockedTail() = default;
bool TLockedTail::Enforced(const fs::path&) { return false; }

TFileSizeLimit::TFileSizeLimit(std::uint64_t bytes) {
  ::signal(SIGXFSZ, SIG_IGN);  // a write past the limit then fails with EFBIG
  rlimit limit{};
  if (::getrlimit(RLIMIT_FSIZE, &limit) != 0) return;
  saved_soft_ = limit.rlim_cur;
  // Only the soft limit is lowered. The hard one stays, so the destructor can raise the soft limit
  // back without privileges.
  limit.rlim_cur = bytes;
  active_ = ::setrlimit(RLIMIT_FSIZE, &limit) == 0;
}

TFileSizeLimit::~TFileSizeLimit() {
  if (!active_) return;
  rlimit limit{};
  ::getrlimit(RLIMIT_FSIZE, &limit);
  limit.rlim_cur = saved_soft_;
  ::setrlimit(RLIMIT_FSIZE, &limit);
}

bool TFileSizeLimit::Supported() { return true; }

TSmallTmpfs::TSmallTmpfs(const fs::path& at, std::uint64_t bytes) : at_(at) {
  const std::string options = "size=" + std::to_string(bytes) + ",mode=0700";
  // Mounting normally needs privileges; when it is refused, mounted_ records that and the
  // destructor leaves the folder alone.
  mounted_ = ::mount("tmpfs", at.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) == 0;
}

TSmallTmpfs::~TSmallTmpfs() {
  // Detached: a file still open elsewhere can't keep the folder mounted.
  if (mounted_) ::umount2(at_.c_str(), MNT_DETACH);
}

namespace {

// The process's present address space in bytes. The kernel reports it in kB, and stoull skips the
// padding before the number and stops at the unit.
std::uint64_t MappedBytes() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmSize:", 0) == 0) return std::stoull(line.substr(7)) * 1024;
  return 0;
}

}  // namespace

TMemoryLimit::TMemoryLimit(std::uint64_t headroom) {
  if (!Supported()) return;
  rlimit limit{};
  if (::getrlimit(RLIMIT_AS, &limit) != 0) return;
  saved_soft_ = limit.rlim_cur;
  // RLIMIT_AS counts everything already mapped, so the headroom is added to the present size; a
  // bare headroom could lie below it and make every new mapping fail.
  limit.rlim_cur = MappedBytes() + headroom;
  active_ = ::setrlimit(RLIMIT_AS, &limit) == 0;
}

TMemoryLimit::~TMemoryLimit() {
  if (!active_) return;
  rlimit limit{};
  ::getrlimit(RLIMIT_AS, &limit);
  limit.rlim_cur = saved_soft_;
  ::setrlimit(RLIMIT_AS, &limit);
}

bool TMemoryLimit::Supported() {
#ifdef HOST_UNDER_ASAN
  return false;  // the sanitizer's allocator dies instead of failing an allocation
#else
  return true;
#endif
}

TGuardedBytes::TGuardedBytes(std::size_t size) {
  const std::size_t page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
  // Whole pages for the data plus one guard page. With 4096-byte pages, 5000 bytes take 2 pages,
  // length_ is 12288 and data_ starts at 8192 - 5000 = 3192, ending at the guard. For size 0,
  // data_ is the guard page itself.
  const std::size_t pages = (size + page - 1) / page;
  length_ = (pages + 1) * page;
  base_ = ::mmap(nullptr, length_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  ::mprotect(static_cast<unsigned char*>(base_) + pages * page, page, PROT_NONE);
  data_ = static_cast<unsigned char*>(base_) + pages * page - size;
}

TGuardedBytes::~TGuardedBytes() { ::munmap(base_, length_); }

TChildProcess::TChildProcess(const std::vector<std::string>& arguments) {
  const std::string program = ExecutablePath().string();
  std::vector<std::string> words = {program};
  words.insert(words.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  // The pointers refer into the strings of words, which must not change until the spawn has
  // returned. The null added after them ends the list.
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  started_ = ::posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv.data(), environ) == 0;
  id_ = pid;
}

TChildProcess::~TChildProcess() { Wait(); }

int TChildProcess::Wait() {
  if (!started_) return -1;
  started_ = false;
  int status = 0;
  // A signal arriving in this process can interrupt the wait, which is then simply repeated.
  while (::waitpid(static_cast<pid_t>(id_), &status, 0) < 0 && errno == EINTR) {
  }
  // A child ended by a signal gives 128 plus its number, as shells do: signal 9 gives 137.
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

#endif

}  // namespace host
