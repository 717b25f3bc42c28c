// plugin-stress [OPERATIONS]: 10,000 (by default) mixed operations through the built
// plugin's exports in one process - pack, list, test, extract, in-memory packing, and the
// same on damaged and truncated archives - printing the open file handles and the memory
// as it goes. Flat figures after the warm-up mean nothing leaks.
#include <dlfcn.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "archive_layout.h"
#include "bench_args.h"
#include "wcxhead.h"

namespace fs = std::filesystem;

namespace {

// The plugin's exports as typed pointers. The initialiser in main fills them by position, so a new
// field has to go in at the same place in both. Resolve ends the program on a missing export, so
// no pointer here is null.
struct TPlugin {
  PackFilesFn PackFiles;
  OpenArchiveFn OpenArchive;
  ReadHeaderFn ReadHeader;
  ProcessFileFn ProcessFile;
  CloseArchiveFn CloseArchive;
  PackSetDefaultParamsFn PackSetDefaultParams;
  CanYouHandleThisFileFn CanYouHandleThisFile;
  StartMemPackFn StartMemPack;
  PackToMemFn PackToMem;
  DoneMemPackFn DoneMemPack;
};

// Exits with 2 when the export is missing, so callers use the result without a check.
template <typename T>
T Resolve(void* library, const char* name) {
  void* address = dlsym(library, name);
  if (address == nullptr) {
    std::fprintf(stderr, "the plugin lacks %s\n", name);
    std::exit(2);
  }
  return reinterpret_cast<T>(address);
}

// --- what the process holds -------------------------------------------------------------

int OpenHandles() {
  // Standard streams are in the figure too, so it is the change between two calls that tells
  // something, not the number itself.
  int count = 0;
  for ([[maybe_unused]] const auto& entry : fs::directory_iterator("/proc/self/fd")) ++count;
  return count - 1;  // the directory being read
}

// A line of /proc/self/status in KiB, e.g. VmRSS (resident now) or VmHWM (peak resident).
long StatusKib(const char* key) {
  std::ifstream status("/proc/self/status");
  std::string line;
  // The colon makes the match cover the whole key, not just the start of a longer one. For "VmRSS:
  // 5120 kB" strtol skips the blanks, stops at the unit and gives 5120; a key that isn't found
  // gives -1.
  const std::string prefix = std::string(key) + ":";
  while (std::getline(status, line))
    if (line.rfind(prefix, 0) == 0) return std::strtol(line.c_str() + prefix.size(), nullptr, 10);
  return -1;
}

// --- files --------------------------------------------------------------------------------

std::string ReadAll(const fs::path& path) {
  // A file that can't be opened reads as an empty string, without an error.
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteAll(const fs::path& path, const std::string& bytes) {
  // Truncation matters because the damaged and garbage archives reuse their names with other
  // lengths. The stream closes on return, so the bytes are written out before the plugin opens the
  // file.
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Alternates stretches of about 4096 bytes of text and of noise, so one source holds data that
// packs well and data that hardly packs. The same size and seed give the same bytes: 10000 bytes
// are text, then noise from about 4096 to 8192, then text again.
std::string Sample(std::size_t size, std::uint32_t seed) {
  std::string bytes;
  std::uint32_t state = seed;
  while (bytes.size() < size) {
    if ((bytes.size() / 4096) % 2 == 0) {
      bytes += "Line " + std::to_string(bytes.size()) + " of a sample that packs well.\n";
    } else {
      // Unsigned arithmetic wraps by definition. The top byte is taken because the low bits of
      // such a generator repeat after short periods.
      state = state * 1103515245u + 12345u;
      bytes += static_cast<char>(state >> 24);
    }
  }
  // The last text line may run past the requested size; this cuts it off.
  bytes.resize(size);
  return bytes;
}

// --- the mix ------------------------------------------------------------------------------

class TStress {
 public:
  // Keeps a reference to the plugin table, which therefore has to outlive this object. The folders
  // come first because opening a stream for writing doesn't create them.
  TStress(const TPlugin& plugin, fs::path work) : api_(plugin), work_(std::move(work)) {
    fs::create_directories(work_ / "src");
    fs::create_directories(work_ / "arc");
    fs::create_directories(work_ / "out");
    // An empty file, a single byte and two larger ones. With blocks of 16384 bytes, 10000 bytes
    // fit in one and 100000 need seven.
    const std::vector<std::pair<std::string, std::string>> sources = {
        {"empty.txt", ""},
        {"one.bin", "A"},
        {"text.txt", Sample(10000, 1)},
        {"mixed.bin", Sample(100000, 2)}};
    for (const auto& [name, bytes] : sources) {
      WriteAll(work_ / "src" / name, bytes);
      names_.push_back(name);
      contents_[name] = bytes;
    }
  }

  // The operation with index `i`; counts each answer by its kind.
  void Step(int i) {
    // Nine operations in a row share one source, and a full round takes 36 steps: i = 31 gives
    // source 3, mixed.bin, and operation 4, mempack. Indices have to run upwards from 0, since
    // operation 0 writes the archive that later ones read.
    const std::string& name = names_[static_cast<std::size_t>(i / 9) % names_.size()];
    const fs::path archive = work_ / "arc" / (name + ".apl");
    switch (i % 9) {
      case 0:
        Count("pack", Pack(name, archive));
        break;
      case 1:
        Count("list", List(archive));
        break;
      case 2:
        Count("test", Process(archive, PK_TEST, fs::path()));
        break;
      case 3:
        Count("extract", ExtractAndCompare(archive, name));
        break;
      case 4:
        // Every third group of nine is abandoned. As 3 and the four sources share no factor, each
        // source gets its turn within 12 groups, or 108 steps.
        Count("mempack", MemPack(name, (i / 9) % 3 == 0));
        break;
      case 5:
        // The index also decides where the damage falls, so a run with the same steps damages the
        // same places.
        Count("test-truncated", Process(Damaged(archive, i, false), PK_TEST, fs::path()));
        break;
      case 6:
        Count("extract-flipped",
              Process(Damaged(archive, i, true), PK_EXTRACT, work_ / "out" / "x"));
        break;
      case 7:
        Count("list-garbage", List(Garbage(i)));
        break;
      case 8:
        // Turned round so that 0 means success here as in the other operations. The temporary
        // buffer lives until the call has returned.
        Count("recognise", api_.CanYouHandleThisFile(Chars(archive).data()) ? 0 : 1);
        break;
    }
  }

  void PrintCounts() const {
    for (const auto& [what, codes] : counts_) {
      std::printf("  %-16s", what.c_str());
      for (const auto& [code, times] : codes) std::printf(" code %d: %d", code, times);
      std::printf("\n");
    }
  }

  int Mismatches() const { return mismatches_; }

 private:
  // The interface takes writable char pointers, so the path is copied together with its
  // terminating zero. The caller has to keep the vector for as long as the pointer is in use.
  static std::vector<char> Chars(const fs::path& path) {
    const std::string text = path.string();
    return std::vector<char>(text.c_str(), text.c_str() + text.size() + 1);
  }

  void Count(const char* what, int code) { ++counts_[what][code]; }

  int Pack(const std::string& name, const fs::path& archive) {
    auto packed = Chars(archive);
    auto dir = Chars(work_ / "src");
    // The list form is each name with its zero and one more zero to end the list: "one.bin", 0, 0.
    std::vector<char> list(name.begin(), name.end());
    list.push_back('\0');
    list.push_back('\0');
    return api_.PackFiles(packed.data(), nullptr, dir.data(), list.data(), 0);
  }

  int List(const fs::path& archive) {
    auto name = Chars(archive);
    tOpenArchiveData open{};
    open.ArcName = name.data();
    open.OpenMode = PK_OM_LIST;
    HANDLE handle = api_.OpenArchive(&open);
    if (handle == nullptr) return open.OpenResult;
    tHeaderData header{};
    int result;
    // Each header has to be followed by a ProcessFile call, here a skip, to move on to the next
    // entry. The loop ends on any other code, and only the regular end of the archive is turned
    // into success.
    while ((result = api_.ReadHeader(handle, &header)) == E_SUCCESS)
      api_.ProcessFile(handle, PK_SKIP, nullptr, nullptr);
    api_.CloseArchive(handle);
    return result == E_END_ARCHIVE ? E_SUCCESS : result;
  }

  // Handles the first entry only. An empty target means no destination, as testing needs, and the
  // null pointer is passed instead of an empty name.
  int Process(const fs::path& archive, int operation, const fs::path& target) {
    auto name = Chars(archive);
    tOpenArchiveData open{};
    open.ArcName = name.data();
    open.OpenMode = PK_OM_EXTRACT;
    HANDLE handle = api_.OpenArchive(&open);
    if (handle == nullptr) return open.OpenResult;
    tHeaderData header{};
    int result = api_.ReadHeader(handle, &header);
    if (result == E_SUCCESS) {
      auto dest = Chars(target);
      result = api_.ProcessFile(handle, operation, nullptr, target.empty() ? nullptr : dest.data());
    }
    api_.CloseArchive(handle);
    std::error_code ignored;
    // A failed extraction may leave part of a file, so the target goes whatever the result. The
    // error code keeps a missing file from throwing.
    if (!target.empty()) fs::remove(target, ignored);
    return result;
  }

  // Process can't serve here because it deletes the target before its content could be compared.
  int ExtractAndCompare(const fs::path& archive, const std::string& name) {
    const fs::path target = work_ / "out" / name;
    auto arc = Chars(archive);
    tOpenArchiveData open{};
    open.ArcName = arc.data();
    open.OpenMode = PK_OM_EXTRACT;
    HANDLE handle = api_.OpenArchive(&open);
    if (handle == nullptr) return open.OpenResult;
    tHeaderData header{};
    int result = api_.ReadHeader(handle, &header);
    if (result == E_SUCCESS) {
      auto dest = Chars(target);
      result = api_.ProcessFile(handle, PK_EXTRACT, nullptr, dest.data());
    }
    api_.CloseArchive(handle);
    // Read after CloseArchive, and only if the plugin reported success: a mismatch is wrong
    // content behind a good code, which the counts by code wouldn't show.
    if (result == E_SUCCESS && ReadAll(target) != contents_[name]) ++mismatches_;
    std::error_code ignored;
    fs::remove(target, ignored);
    return result;
  }

  // Hands the source over in pieces and takes the archive back; `abandon` stops halfway
  // through the output, as a host that gives up does.
  int MemPack(const std::string& name, bool abandon) {
    std::string target = name + ".apl";
    const int handle = api_.StartMemPack(0, target.data());
    // A copy, since the plugin gets a writable pointer and contents_ has to stay as the reference
    // for later comparisons.
    std::string input = contents_[name];
    int result = MEMPACK_OK;
    // Pieces of 8192 bytes: 100000 bytes take 13 calls, the last with 1696. An empty source skips
    // the loop and goes straight to the output phase.
    for (std::size_t at = 0; at < input.size() && result == MEMPACK_OK; at += 8192) {
      int taken = 0, written = 0;
      const int len = static_cast<int>(std::min<std::size_t>(8192, input.size() - at));
      result =
          api_.PackToMem(handle, input.data() + at, len, &taken, nullptr, 0, &written, nullptr);
    }
    std::string out;
    char buffer[4096];
    // A null input tells the plugin that the source is complete, and calls then fetch output until
    // the code is no longer MEMPACK_OK. The limit on calls keeps a plugin that never reports the
    // end from hanging the run.
    for (int calls = 0; result == MEMPACK_OK && calls < 100000; ++calls) {
      int written = 0;
      result =
          api_.PackToMem(handle, nullptr, 0, nullptr, buffer, sizeof buffer, &written, nullptr);
      if (result == MEMPACK_OK) out.append(buffer, static_cast<std::size_t>(written));
      // An archive that stays within 600 bytes never gets here and runs to its end even when
      // abandoned.
      if (abandon && out.size() > 600) break;
    }
    // Called after an abandoned run too, since releasing a half-finished session is what that case
    // exercises.
    api_.DoneMemPack(handle);
    // An abandoned run has no final code to judge, so it counts as success.
    if (abandon) return E_SUCCESS;
    return result == MEMPACK_DONE ? E_SUCCESS : result;
  }

  // A copy of the archive cut inside its block stream, or with one byte of it flipped.
  fs::path Damaged(const fs::path& archive, int i, bool flip) {
    std::string bytes = ReadAll(archive);
    const fs::path damaged = work_ / "arc" / (flip ? "flipped.apl" : "truncated.apl");
    // Behind the signature block and the metadata text whose length it holds.
    const std::size_t front =
        bytes.size() < kSignatureBlockSize
            ? bytes.size()
            : kSignatureBlockSize + static_cast<std::uint16_t>(ReadTextLength(
                                        reinterpret_cast<const unsigned char*>(bytes.data())));
    // With nothing behind the front part, the modulo would divide by zero, so the copy is then
    // written unchanged.
    if (bytes.size() > front) {
      const std::size_t at = front + static_cast<std::size_t>(i * 7919) % (bytes.size() - front);
      // The index picks the bit as well. Flips come every nine steps, so the bit moves on by one
      // each time: 6 for i = 6, 7 for i = 15, 0 for i = 24.
      if (flip)
        bytes[at] = static_cast<char>(bytes[at] ^ (1 << (i % 8)));
      else
        bytes.resize(at);
    }
    // Written under a separate name, so the good archive stays intact for the operations after
    // this one.
    WriteAll(damaged, bytes);
    return damaged;
  }

  // The signature and then anything.
  fs::path Garbage(int i) {
    std::string bytes = "ZORVENT";
    std::uint32_t state = static_cast<std::uint32_t>(i);
    // From 207 to 506 bytes with the signature; i = 7 gives 214. The index is the seed, so each
    // step's file can be reproduced.
    for (int n = 0; n < 200 + i % 300; ++n) {
      state = state * 1103515245u + 12345u;
      bytes += static_cast<char>(state >> 24);
    }
    const fs::path garbage = work_ / "arc" / "garbage.apl";
    WriteAll(garbage, bytes);
    return garbage;
  }

  const TPlugin& api_;
  fs::path work_;
  std::vector<std::string> names_;
  // What each source file holds, by name; the reference for extraction and the input for in-memory
  // packing.
  std::map<std::string, std::string> contents_;
  // Operation name, then return code, then how often it came.
  std::map<std::string, std::map<int, int>> counts_;
  int mismatches_ = 0;
};

void PrintFigures(const char* when, int done) {
  std::printf("%-10s %7d ops  open handles %3d  RSS %7ld KiB  peak RSS %7ld KiB\n", when, done,
              OpenHandles(), StatusKib("VmRSS"), StatusKib("VmHWM"));
  // Shows progress at once when output goes to a pipe, and keeps the lines so far if the plugin
  // crashes.
  std::fflush(stdout);
}

// The limits and the default are repeated in Parsed and ParseArgs; change them together.
constexpr char kUsage[] =
    "usage: plugin-stress [OPERATIONS]\n"
    "  OPERATIONS mixed calls through the plugin beside this program, 1 to 100000000\n"
    "  (default 10000), printing open handles and memory every 1,000\n";

// The number of operations, or --help, or the reason the command line can't be used.
struct Parsed {
  int operations = 10000;
  // Empty means the arguments are usable.
  std::string problem;
  bool help = false;
};

Parsed ParseArgs(int argc, char** argv) {
  Parsed parsed;
  if (argc > 2) {
    parsed.problem = "one OPERATIONS number at most";
  } else if (argc == 2) {
    const std::string argument = argv[1];
    const auto count = bench::ParseCount(argument, 1, 100000000);
    // Help is checked before the count, or it would be reported as a bad number.
    if (bench::IsHelp(argument))
      parsed.help = true;
    else if (!count)
      parsed.problem = "OPERATIONS is a whole number from 1 to 100000000, not '" + argument + "'";
    else
      parsed.operations = static_cast<int>(*count);
  }
  return parsed;
}

}  // namespace

int main(int argc, char** argv) {
  const Parsed parsed = ParseArgs(argc, argv);
  if (parsed.help) return bench::ShowHelp(kUsage);
  if (!parsed.problem.empty()) return bench::BadArguments("plugin-stress", parsed.problem, kUsage);
  const int operations = parsed.operations;
  // A writable array, because mkdtemp replaces the X characters in place.
  char pattern[] = "/tmp/zorvent-stress-XXXXXX";
  if (mkdtemp(pattern) == nullptr) return 2;
  const fs::path work = pattern;
  // The plugin's temporary folder comes from TMPDIR when it loads: our own, so leftovers show.
  fs::create_directories(work / "tmp");
  setenv("TMPDIR", (work / "tmp").c_str(), 1);

  // Found from the executable's own path, so the working directory doesn't matter.
  const fs::path self = fs::read_symlink("/proc/self/exe").parent_path();
  // RTLD_NOW makes unresolved symbols fail here and not in the middle of the run.
  void* library = dlopen((self / "zorvent.wcx").c_str(), RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) {
    std::fprintf(stderr, "cannot load %s: %s\n", (self / "zorvent.wcx").c_str(), dlerror());
    return 2;
  }
  const TPlugin plugin{Resolve<PackFilesFn>(library, "PackFiles"),
                       Resolve<OpenArchiveFn>(library, "OpenArchive"),
                       Resolve<ReadHeaderFn>(library, "ReadHeader"),
                       Resolve<ProcessFileFn>(library, "ProcessFile"),
                       Resolve<CloseArchiveFn>(library, "CloseArchive"),
                       Resolve<PackSetDefaultParamsFn>(library, "PackSetDefaultParams"),
                       Resolve<CanYouHandleThisFileFn>(library, "CanYouHandleThisFile"),
                       Resolve<StartMemPackFn>(library, "StartMemPack"),
                       Resolve<PackToMemFn>(library, "PackToMem"),
                       Resolve<DoneMemPackFn>(library, "DoneMemPack")};
  // Blocks of 16 KiB, so the larger sources take several.
  fs::create_directories(work / "ini");
  WriteAll(work / "ini" / "aplib-config.ini", "[packer_options]\nblock_size=16384\n");
  PackDefaultParamStruct params{};
  params.size = sizeof params;
  params.PluginInterfaceVersionLow = 10;
  params.PluginInterfaceVersionHi = 2;
  std::snprintf(params.DefaultIniName, sizeof params.DefaultIniName, "%s",
                (work / "ini" / "wcx.ini").c_str());
  // Comes after the ini file is written and before the first operation, so the settings are there
  // from the first pack on.
  plugin.PackSetDefaultParams(&params);

  TStress stress(plugin, work);
  PrintFigures("loaded", 0);
  // A run of 500 operations or fewer is all warm-up, and the main loop then does nothing.
  const int warm_up = operations < 500 ? operations : 500;
  int done = 0;
  for (; done < warm_up; ++done) stress.Step(done);
  PrintFigures("warmed up", done);
  const int handles_before = OpenHandles();
  // The peak never falls, so a higher value at the end means that some later operation needed more
  // than the whole warm-up did.
  const long peak_before = StatusKib("VmHWM");
  const long rss_before = StatusKib("VmRSS");
  // Goes on with the same index, so the mix continues where the warm-up stopped.
  for (; done < operations; ++done) {
    stress.Step(done);
    if ((done + 1) % 1000 == 0) PrintFigures("", done + 1);
  }
  PrintFigures("after", done);
  std::printf("answers by operation (code 0 is success):\n");
  stress.PrintCounts();

  std::vector<std::string> left;
  // Has to run before the work folder is removed below, as the temporary folder lies inside it.
  for (const auto& entry : fs::recursive_directory_iterator(work / "tmp"))
    if (!entry.is_directory()) left.push_back(entry.path().filename().string());
  std::printf("open handles after warm-up %d, at the end %d\n", handles_before, OpenHandles());
  std::printf(
      "RSS after warm-up %ld KiB, at the end %ld KiB; peak RSS after warm-up %ld KiB, at the end "
      "%ld KiB\n",
      rss_before, StatusKib("VmRSS"), peak_before, StatusKib("VmHWM"));
  std::printf("temporary files left: %zu; extractions that differed from their source: %d\n",
              left.size(), stress.Mismatches());
  for (const std::string& name : left) std::printf("  left: %s\n", name.c_str());
  std::error_code ignored;
  fs::remove_all(work, ignored);
  // Leaks and mismatches don't change the exit code; the printed figures are the result.
  return 0;
}
