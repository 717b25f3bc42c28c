// The few operating-system services the host tests need beyond the standard library:
// loading a module, the ANSI code page, held (locked) files, resource limits and guarded
// memory. Kept apart from wcxhead.h, whose handle types clash with the Windows headers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace host {

namespace fs = std::filesystem;

#ifdef _WIN32
inline constexpr bool kWindows = true;
#else
inline constexpr bool kWindows = false;
#endif

// The running test program's own file.
fs::path ExecutablePath();
// Sets a variable of the process's environment (seen by modules loaded afterwards).
void SetEnvironment(const char* name, const fs::path& value);
// The private folder the plugin keeps its temporary files in, given the folder the test
// pointed the environment at: on Linux a per-user folder below it, on Windows that folder.
fs::path PluginTempFolder(const fs::path& environment_temp);

// A module loaded by full path; unloaded when the object goes.
class TModule {
 public:
  explicit TModule(const fs::path& path);
  ~TModule();
  TModule(const TModule&) = delete;
  TModule& operator=(const TModule&) = delete;

  bool Loaded() const { return handle_ != nullptr; }
  const std::string& Error() const { return error_; }
  void* Resolve(const char* name) const;
  // Windows only: the export at an ordinal (nullptr elsewhere).
  void* ResolveOrdinal(unsigned ordinal) const;
  // Every name the module's export table carries.
  std::vector<std::string> ExportedNames() const;

 private:
  void* handle_ = nullptr;
  fs::path path_;
  std::string error_;
};

// What a listing reports for an entry stored with a DOS date and time, in the host's terms:
// Windows hosts read the DOS value and DOS attributes (the archive attribute); Linux hosts
// read a Unix time (the DOS value taken as local time; 0 when it names no moment) and a
// file mode (a regular file, rw-r--r--).
std::int32_t ListedTime(std::int32_t dos_date_time);
std::int32_t ListedAttr();
// A file's last-write time in local time as a DOS date (high 16 bits) and time (low 16
// bits), or -1 when it can't be read or has no DOS form.
std::int32_t FileAgeDos(const fs::path& path);

// Texts as a host passes them: 8-bit, in the system ANSI code page (UTF-8 on Linux).
std::string ToAnsi(const fs::path& path);
fs::path FromAnsi(const std::string& text);
// The system ANSI code page: 1252, 1251, ... on Windows; 65001 (UTF-8) on Linux.
unsigned AnsiCodePage();
// True when every character of `name` has a form in the ANSI code page.
bool RepresentableInAnsi(const std::u16string& name);

// A file held open by the test with no sharing, as another program might hold it. Only
// Windows enforces that; elsewhere Held() is false and the test has nothing to show.
class THeldFile {
 public:
  explicit THeldFile(const fs::path& path);
  ~THeldFile();
  THeldFile(const THeldFile&) = delete;
  THeldFile& operator=(const THeldFile&) = delete;
  bool Held() const { return handle_ != nullptr; }

 private:
  void* handle_ = nullptr;
};

// Windows: a file opened beside its current users (sharing reads and writes) with every
// byte from `from` on locked, so that their reads there fail. Held() is false elsewhere,
// where byte-range locks bind nobody.
class TLockedTail {
 public:
  TLockedTail(const fs::path& path, std::uint64_t from);
  ~TLockedTail();
  TLockedTail(const TLockedTail&) = delete;
  TLockedTail& operator=(const TLockedTail&) = delete;
  bool Held() const { return locked_; }
  // Whether the system keeps other handles from reading locked bytes (wine does not).
  static bool Enforced(const fs::path& scratch_file);

 private:
  void* handle_ = nullptr;
  std::uint64_t from_ = 0;
  bool locked_ = false;
};

// Linux: while the object lives, no file of this process may grow beyond `bytes` (a write
// past that fails as on a full disk). Supported() is false where there is no such limit.
class TFileSizeLimit {
 public:
  explicit TFileSizeLimit(std::uint64_t bytes);
  ~TFileSizeLimit();
  TFileSizeLimit(const TFileSizeLimit&) = delete;
  TFileSizeLimit& operator=(const TFileSizeLimit&) = delete;
  static bool Supported();

 private:
  std::uint64_t saved_soft_ = 0;
  bool active_ = false;
};

// Linux, with the right to mount: a fresh tmpfs of at most `bytes` mounted on the empty
// folder `at` while the object lives, a temporary folder with little room. Mounted() is
// false where none can be had (Windows, no privilege).
class TSmallTmpfs {
 public:
  TSmallTmpfs(const fs::path& at, std::uint64_t bytes);
  ~TSmallTmpfs();
  TSmallTmpfs(const TSmallTmpfs&) = delete;
  TSmallTmpfs& operator=(const TSmallTmpfs&) = delete;
  bool Mounted() const { return mounted_; }

 private:
  fs::path at_;
  bool mounted_ = false;
};

// Linux without AddressSanitizer: while the object lives, the process may map at most
// `headroom` more bytes than it has now, so a large allocation fails.
class TMemoryLimit {
 public:
  explicit TMemoryLimit(std::uint64_t headroom);
  ~TMemoryLimit();
  TMemoryLimit(const TMemoryLimit&) = delete;
  TMemoryLimit& operator=(const TMemoryLimit&) = delete;
  static bool Supported();

 private:
  std::uint64_t saved_soft_ = 0;
  bool active_ = false;
};

// `size` writable bytes that end exactly where an inaccessible page begins: reading one
// byte past them faults.
class TGuardedBytes {
 public:
  explicit TGuardedBytes(std::size_t size);
  ~TGuardedBytes();
  TGuardedBytes(const TGuardedBytes&) = delete;
  TGuardedBytes& operator=(const TGuardedBytes&) = delete;
  unsigned char* Data() const { return data_; }

 private:
  void* base_ = nullptr;
  std::size_t length_ = 0;
  unsigned char* data_ = nullptr;
};

// This test program started once more as a process of its own, with `arguments`.
class TChildProcess {
 public:
  explicit TChildProcess(const std::vector<std::string>& arguments);
  ~TChildProcess();
  TChildProcess(const TChildProcess&) = delete;
  TChildProcess& operator=(const TChildProcess&) = delete;
  bool Started() const { return started_; }
  // Waits for the process to end and answers its exit status (-1 when it did not start).
  int Wait();

 private:
  bool started_ = false;
  long long id_ = 0;  // the process id, or its handle on Windows
};

}  // namespace host
