// What every host test shares: the loaded plugin and its 14 entry points, the scratch
// folders, calls made the way a file manager makes them, and the archive layout for
// building archives by hand.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "archive_layout.h"
#include "host_system.h"
#include "wcxhead.h"

namespace host {

// --- the plugin's entry points (their types come with wcxhead.h) ---------------------------

struct TExport {
  const char* name;
  unsigned ordinal;  // in the Windows export table
};

// The 14 names and their ordinals.
inline constexpr std::array<TExport, 14> kExports{{{"PackSetDefaultParams", 1},
                                                   {"DoneMemPack", 2},
                                                   {"PackToMem", 3},
                                                   {"StartMemPack", 4},
                                                   {"CanYouHandleThisFile", 5},
                                                   {"ConfigurePacker", 6},
                                                   {"PackFiles", 7},
                                                   {"GetPackerCaps", 8},
                                                   {"SetChangeVolProc", 9},
                                                   {"SetProcessDataProc", 10},
                                                   {"ProcessFile", 11},
                                                   {"ReadHeader", 12},
                                                   {"CloseArchive", 13},
                                                   {"OpenArchive", 14}}};

struct TPluginApi {
  OpenArchiveFn OpenArchive = nullptr;
  ReadHeaderFn ReadHeader = nullptr;
  ProcessFileFn ProcessFile = nullptr;
  CloseArchiveFn CloseArchive = nullptr;
  PackFilesFn PackFiles = nullptr;
  GetPackerCapsFn GetPackerCaps = nullptr;
  SetChangeVolProcFn SetChangeVolProc = nullptr;
  SetProcessDataProcFn SetProcessDataProc = nullptr;
  ConfigurePackerFn ConfigurePacker = nullptr;
  PackSetDefaultParamsFn PackSetDefaultParams = nullptr;
  CanYouHandleThisFileFn CanYouHandleThisFile = nullptr;
  StartMemPackFn StartMemPack = nullptr;
  PackToMemFn PackToMem = nullptr;
  DoneMemPackFn DoneMemPack = nullptr;
};

// A plugin file loaded as a file manager loads it, with its entry points resolved by name.
class TPlugin {
 public:
  explicit TPlugin(const fs::path& file);
  const TModule& Module() const { return module_; }
  const TPluginApi& Api() const { return api_; }
  // Empty when every entry point resolved; otherwise what is missing.
  const std::string& Problem() const { return problem_; }

 private:
  TModule module_;
  TPluginApi api_;
  std::string problem_;
};

// The file names of the build's products.
#ifdef _WIN32
inline constexpr char kPluginFileName[] = "zorvent.wcx64";
inline constexpr char kAplibFileName[] = "aplib64.dll";
#else
inline constexpr char kPluginFileName[] = "zorvent.wcx";
inline constexpr char kAplibFileName[] = "aplib64.so";
#endif
inline constexpr char kIncompleteAplibFileName[] = "incomplete-aplib";  // + the module suffix

// Set up by main() before any test runs: the scratch root, the folder the environment's
// temporary directory points at, and the plugin loaded from the build's folder.
struct THostSetup {
  fs::path bin;               // folder of the test program, the plugin and the library
  fs::path root;              // the run's scratch root, removed at the end
  fs::path environment_temp;  // what TMPDIR (Linux) / TMP and TEMP (Windows) name
  fs::path plugin_temp;       // where the plugin keeps its temporary files
  fs::path original_cwd;      // the current folder when the run began
  std::unique_ptr<TPlugin> plugin;
  const TPluginApi* current = nullptr;  // the entry points the helpers call, when not `plugin`'s
  // A second host process started by a test (--child-dir=FOLDER): it shares the first one's
  // scratch root, and so the plugin's temporary folder, and works on FOLDER.
  fs::path child_dir;
};
// The options that start this program as such a second process.
std::vector<std::string> ChildProcessArguments(const std::string& test, const fs::path& folder);
THostSetup& Host();
// The entry points the helpers below call: the main plugin's, or a copy's while a
// TUsePlugin lives.
const TPluginApi& Api();

class TUsePlugin {
 public:
  explicit TUsePlugin(const TPluginApi& api) : saved_(Host().current) { Host().current = &api; }
  ~TUsePlugin() { Host().current = saved_; }
  TUsePlugin(const TUsePlugin&) = delete;
  TUsePlugin& operator=(const TUsePlugin&) = delete;

 private:
  const TPluginApi* saved_;
};

// PackSetDefaultParams as a host calls it, with `ini_name` as DefaultIniName.
void UseConfigFolder(const TPluginApi& api, const fs::path& ini_name);
// A second, independent copy of the plugin loaded from `folder`, with its own module
// state; beside it the library `aplib_source` of the build's folder under the library's
// name, or no library at all. Its configuration folder is the main one's; no progress
// callback is set.
std::unique_ptr<TPlugin> LoadPluginCopy(const fs::path& folder, const char* aplib_source);

// --- progress ---------------------------------------------------------------------------

struct TProgressCall {
  std::string name;
  int size;
};
// Every report the recording callback received since the last Clear; a test may add a
// hook that runs on each report.
struct TProgressLog {
  std::vector<TProgressCall> calls;
  std::function<void(const TProgressCall&)> hook;
  void Clear() {
    calls.clear();
    hook = nullptr;
  }
};
TProgressLog& Progress();
extern "C" int RecordProgress(char* FileName, int Size);

// --- files ------------------------------------------------------------------------------

void WriteFile(const fs::path& path, std::string_view bytes);
std::string ReadFile(const fs::path& path);
void MakeReadOnly(const fs::path& path);
bool IsReadOnly(const fs::path& path);
// Removes a tree, read-only files included; no failure if it is missing.
void RemoveTree(const fs::path& path);
// Every file and folder below `folder`, as paths relative to it, sorted.
std::vector<std::string> ListTree(const fs::path& folder);

enum class TData { Text, Random, Zeros };
std::string MakeData(std::size_t size, TData kind, std::uint32_t seed = 1);
std::uint32_t Crc32(std::string_view bytes);

// --- the archive layout -----------------------------------------------------------------

inline constexpr std::size_t kFrontSize = kSignatureBlockSize;
inline constexpr std::size_t kBlockSize = 65536;  // the default, no configuration file

struct TArchiveParts {
  std::int16_t length_field = 0;
  std::string text;    // the metadata text
  std::string stream;  // the block stream
};
TArchiveParts SplitArchive(const std::string& archive);
// "ZORVENT", 0, the length field (the text's length unless given), the text, the stream.
std::string JoinArchive(std::string_view text, std::string_view stream,
                        std::optional<std::int16_t> length_field = std::nullopt);
// "$" and 12 upper-case hexadecimal digits.
std::string Number(std::uint32_t value);
// The four bytes of `value`, little-endian, as block lengths and safe headers hold it.
std::string Le32(std::uint32_t value);
// KEY=VALUE, quoted as the metadata text quotes items.
std::string Item(std::string_view key, std::string_view value);
std::string Items(const std::vector<std::string>& items);
// The value of the first item with that key (without regard to case); empty when none.
std::string MetadataValue(const std::string& text, std::string_view key);
// The lengths of the blocks of a stream that is well formed; empty when it is not.
std::vector<std::int32_t> BlockLengths(const std::string& stream);

// A metadata text describing `data` under `name` with a stream of `stream_length` bytes.
std::string MetadataFor(std::string_view name, const std::string& data, std::size_t stream_length,
                        std::uint32_t date = 0x42B473C5);

// --- calls as a file manager makes them ---------------------------------------------------

// A writable copy of a text, with room for the zero (the exports take char*).
class TText {
 public:
  explicit TText(std::string_view text) : bytes_(text.begin(), text.end()) { bytes_.push_back(0); }
  char* get() { return bytes_.data(); }

 private:
  std::vector<char> bytes_;
};

// PackFiles with SrcPath the source's folder and AddList its one name.
int PackFile(const fs::path& archive, const fs::path& source);
// PackFiles with the texts as given; AddList's names are separated by '\0' in `add_list`,
// the closing empty name is added.
int PackFilesRaw(std::string_view packed_file, std::string_view src_path, std::string_view add_list,
                 int flags = 0, std::string_view sub_path = "");

struct TOpenResult {
  HANDLE handle;
  int open_result;
};
// OpenArchive; a handle it gives becomes the one the calls below without a handle use.
TOpenResult OpenForList(const fs::path& archive, int mode = PK_OM_LIST);
// The handle the last successful OpenForList gave.
HANDLE LastOpened();
int ReadHeaderInto(tHeaderData& header);
// ProcessFile; DestPath null when `dest_path` is nullopt.
int Process(HANDLE handle, int operation, const std::optional<std::string>& dest_path,
            const std::string& dest_name);
int Process(int operation, const std::optional<std::string>& dest_path,
            const std::string& dest_name);
// CloseArchive of LastOpened.
int CloseOpened();

// The whole reading round of a file manager: OpenArchive, ReadHeader, ProcessFile with
// the operation, ReadHeader (end), CloseArchive. Answers ProcessFile's result, or the
// first failing step's; the header goes to `header` when given.
int ReadRound(const fs::path& archive, int operation, const std::optional<std::string>& dest_path,
              const std::string& dest_name, tHeaderData* header = nullptr);
int TestArchive(const fs::path& archive);
int ExtractTo(const fs::path& archive, const fs::path& destination);

// What an in-memory job handed back: the archive's bytes, every Written and the answer
// that ended the job (MEMPACK_DONE or a failure code).
struct TMemJob {
  std::string archive;
  std::vector<int> written;
  int end = -1;
};

// One in-memory job driven step by step, so that several can interleave: StartMemPack
// when made, DoneMemPack when it goes (unless Done was called).
class TMemPackCalls {
 public:
  explicit TMemPackCalls(const std::string& file_name);
  ~TMemPackCalls();
  TMemPackCalls(const TMemPackCalls&) = delete;
  TMemPackCalls& operator=(const TMemPackCalls&) = delete;

  int Handle() const { return handle_; }
  // Hands `input` over in pieces: MEMPACK_OK, or the first answer that was not.
  int Feed(std::string_view input, std::size_t piece = 1 << 16);
  // Output calls of `out_len` bytes until the job answers anything but MEMPACK_OK.
  TMemJob Drain(int out_len = 1 << 16);
  int Done();

 private:
  int handle_;
  bool done_ = false;
};

// One whole in-memory job: StartMemPack, the input in pieces, then output calls of
// `out_len` bytes until MEMPACK_DONE (or a failure code), then DoneMemPack.
TMemJob RunMemPack(const std::string& file_name, const std::string& input,
                   std::size_t piece = 1 << 16, int out_len = 1 << 16);

// Makes a folder the current one for as long as the object lives.
class TCurrentFolder {
 public:
  explicit TCurrentFolder(const fs::path& folder) : saved_(fs::current_path()) {
    fs::current_path(folder);
  }
  ~TCurrentFolder() { fs::current_path(saved_); }
  TCurrentFolder(const TCurrentFolder&) = delete;
  TCurrentFolder& operator=(const TCurrentFolder&) = delete;

 private:
  fs::path saved_;
};

// --- the fixture ------------------------------------------------------------------------

// Each test gets a fresh folder of its own and the recording progress callback; at its end
// the plugin's temporary folder must be empty: no operation, failed or not, leaves a file
// there.
class HostTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  const fs::path& Dir() const { return dir_; }
  fs::path At(const fs::path& relative) const { return dir_ / relative; }
  const fs::path& PluginTemp() const { return Host().plugin_temp; }
  // A sound archive of `data` packed by the plugin from a file named `name`.
  fs::path PackedArchive(const std::string& data, const std::string& name = "entry.txt",
                         const std::string& archive_name = "packed.apl");

 private:
  fs::path dir_;
};

// Archives built by hand around the block stream of a sound one (5000 bytes of text in
// `data_`), with metadata of the test's own.
class HandMade : public HostTest {
 protected:
  void SetUp() override;
  fs::path Write(const std::string& text, const std::string& file = "hand.apl") {
    WriteFile(At(file), JoinArchive(text, stream_));
    return At(file);
  }
  // Opens, reads the entry, closes.
  tHeaderData List(const fs::path& archive);
  std::string data_;
  std::string stream_;
};

}  // namespace host
