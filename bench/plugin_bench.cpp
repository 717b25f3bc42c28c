// plugin-bench [--threads N,...] [--compare PLUGIN] [--runs N] [--work DIR] FILE...: whole
// operations through the built plugin - PackFiles, test and extraction - against a plain
// copy of the file and against the codec alone on the same blocks, so the engine's own
// overhead (copies, CRC passes, writes) shows. Each operation runs in a child process, so
// its time, peak memory and bytes written are its own. --compare runs every operation
// through another build of the plugin (with the library beside it) as well, in the same
// run; --threads runs them again with the threads setting at each count.
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "bench_args.h"
#include "wcxhead.h"

namespace fs = std::filesystem;

namespace {

struct PhaseResult {
  double seconds = 0;
  long peak_kib = 0;
  std::uint64_t written = 0;  // bytes the child handed to write calls
  double measured = 0;        // what the child timed itself, when it did
  bool ok = false;
};

// The bytes this process has handed to write calls so far.
std::uint64_t BytesWritten() {
  std::ifstream io("/proc/self/io");
  std::string key;
  std::uint64_t value = 0;
  while (io >> key >> value)
    if (key == "wchar:") return value;
  return 0;
}

// What a child process sends back besides its exit status.
struct ChildReport {
  std::uint64_t written = 0;
  double measured = 0;
};

// Runs `work` in a child process and answers its wall time, peak resident memory, the bytes
// it wrote and what it timed itself (through `measured`). Nothing runs in this process
// but forks, so no child inherits memory a phase before it took.
PhaseResult RunPhase(const std::function<bool(double& measured)>& work) {
  int channel[2];
  if (pipe(channel) != 0) return {};
  const auto start = std::chrono::steady_clock::now();
  const pid_t child = fork();
  if (child == 0) {
    close(channel[0]);
    ChildReport report;
    const std::uint64_t before = BytesWritten();
    const bool ok = work(report.measured);
    report.written = BytesWritten() - before;
    if (write(channel[1], &report, sizeof report) != sizeof report) _exit(1);
    _exit(ok ? 0 : 1);
  }
  close(channel[1]);
  PhaseResult result;
  ChildReport report;
  if (read(channel[0], &report, sizeof report) == sizeof report) {
    result.written = report.written;
    result.measured = report.measured;
  }
  close(channel[0]);
  int status = 0;
  rusage usage{};
  wait4(child, &status, 0, &usage);
  result.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  result.peak_kib = usage.ru_maxrss;
  result.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  return result;
}

fs::path BesideThisProgram(const char* name) {
  return fs::read_symlink("/proc/self/exe").parent_path() / name;
}

// Answers null for a name the library does not export; the callers test for that before they call
// anything.
template <typename T>
T Resolve(void* library, const char* name) {
  return reinterpret_cast<T>(dlsym(library, name));
}

// A plugin file, loaded and configured as a file manager does.
struct Plugin {
  void* library = nullptr;
  PackFilesFn pack = nullptr;
  OpenArchiveFn open = nullptr;
  ReadHeaderFn read_header = nullptr;
  ProcessFileFn process = nullptr;
  CloseArchiveFn close = nullptr;

  bool Load(const fs::path& file, const fs::path& ini_dir) {
    library = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) return false;
    pack = Resolve<decltype(pack)>(library, "PackFiles");
    open = Resolve<decltype(open)>(library, "OpenArchive");
    read_header = Resolve<decltype(read_header)>(library, "ReadHeader");
    process = Resolve<decltype(process)>(library, "ProcessFile");
    close = Resolve<decltype(close)>(library, "CloseArchive");
    auto defaults = Resolve<PackSetDefaultParamsFn>(library, "PackSetDefaultParams");
    if (!pack || !open || !read_header || !process || !close || !defaults) return false;
    PackDefaultParamStruct params{};
    params.size = sizeof params;
    std::snprintf(params.DefaultIniName, sizeof params.DefaultIniName, "%s",
                  (ini_dir / "wcx.ini").c_str());
    defaults(&params);
    return true;
  }
};

bool PackThroughPlugin(const fs::path& plugin_file, const fs::path& file, const fs::path& archive,
                       const fs::path& ini_dir) {
  Plugin plugin;
  if (!plugin.Load(plugin_file, ini_dir)) return false;
  std::string src_path = file.parent_path().string() + "/";
  std::string list = file.filename().string();
  list.push_back('\0');
  list.push_back('\0');
  std::string packed = archive.string();
  return plugin.pack(packed.data(), nullptr, src_path.data(), list.data(), 0) == 0;
}

// PK_TEST, or PK_EXTRACT to `target`.
bool ProcessThroughPlugin(const fs::path& plugin_file, const fs::path& archive, int operation,
                          const fs::path& target, const fs::path& ini_dir) {
  Plugin plugin;
  if (!plugin.Load(plugin_file, ini_dir)) return false;
  std::string name = archive.string();
  tOpenArchiveData data{};
  data.ArcName = name.data();
  data.OpenMode = PK_OM_EXTRACT;
  HANDLE handle = plugin.open(&data);
  if (handle == nullptr) return false;
  tHeaderData header{};
  bool ok = plugin.read_header(handle, &header) == 0;
  std::string dest = target.string();
  ok = ok && plugin.process(handle, operation, nullptr, dest.data()) == 0;
  plugin.close(handle);
  return ok;
}

// The error_code overload reports trouble by value instead of throwing, so a failed copy turns
// into a failed phase.
bool CopyFile(const fs::path& from, const fs::path& to) {
  std::error_code error;
  fs::copy_file(from, to, fs::copy_options::overwrite_existing, error);
  return !error;
}

// The codec's exports, from the library beside this program.
struct Codec {
  using Size = std::uint32_t (*)(std::uint32_t);
  using Pack = std::uint32_t (*)(const void*, void*, std::uint32_t, void*, void*, void*);
  using OrigSize = std::uint32_t (*)(const void*);
  using Depack = std::uint32_t (*)(const void*, std::uint32_t, void*, std::uint32_t);
  Size workmem_size = nullptr;
  Size max_packed = nullptr;
  Pack pack = nullptr;
  OrigSize orig_size = nullptr;
  Depack depack = nullptr;

  bool Load() {
    void* library = dlopen(BesideThisProgram("aplib64.so").c_str(), RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) return false;
    workmem_size = Resolve<Size>(library, "aP_workmem_size");
    max_packed = Resolve<Size>(library, "aP_max_packed_size");
    pack = Resolve<Pack>(library, "aPsafe_pack");
    orig_size = Resolve<OrigSize>(library, "aPsafe_get_orig_size");
    depack = Resolve<Depack>(library, "aPsafe_depack");
    return workmem_size && max_packed && pack && orig_size && depack;
  }
};

// The codec alone, in-process: the file read in 64 KiB chunks, each packed.
bool CodecPack(const fs::path& file) {
  Codec codec;
  if (!codec.Load()) return false;
  constexpr std::uint32_t kChunk = 65536;
  std::vector<char> in(kChunk), out(codec.max_packed(kChunk)), work(codec.workmem_size(kChunk));
  std::ifstream source(file, std::ios::binary);
  while (source) {
    source.read(in.data(), kChunk);
    const auto got = static_cast<std::uint32_t>(source.gcount());
    if (got == 0) break;
    if (codec.pack(in.data(), out.data(), got, work.data(), nullptr, nullptr) == 0xFFFFFFFFu)
      return false;
  }
  return true;
}

std::uint32_t LittleEndian32(const unsigned char* bytes) {
  return bytes[0] | (bytes[1] << 8) | (bytes[2] << 16) |
         (static_cast<std::uint32_t>(bytes[3]) << 24);
}

// The blocks of an archive's block stream, as the plugin wrote them.
std::vector<std::vector<unsigned char>> ArchiveBlocks(const fs::path& archive) {
  std::ifstream in(archive, std::ios::binary);
  const std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(in)),
                                         std::istreambuf_iterator<char>());
  std::vector<std::vector<unsigned char>> blocks;
  if (bytes.size() < 10) return blocks;
  std::size_t at = 10 + (bytes[8] | (bytes[9] << 8));
  while (at + 4 <= bytes.size()) {
    const std::size_t length = LittleEndian32(&bytes[at]);
    at += 4;
    if (length == 0 || at + length > bytes.size()) return {};
    blocks.emplace_back(bytes.begin() + static_cast<std::ptrdiff_t>(at),
                        bytes.begin() + static_cast<std::ptrdiff_t>(at + length));
    at += length;
  }
  return blocks;
}

// The codec's own unpacking of the archive's blocks, the depacking alone timed, best of
// `runs`; 0 when a block does not unpack.
double CodecUnpackSeconds(const fs::path& archive, int runs) {
  Codec codec;
  if (!codec.Load()) return 0;
  const auto blocks = ArchiveBlocks(archive);
  std::vector<unsigned char> out;
  double best = 0;
  for (int run = 0; run < runs; ++run) {
    std::chrono::steady_clock::duration spent{};
    for (const auto& block : blocks) {
      const std::uint32_t size = codec.orig_size(block.data());
      if (size == 0xFFFFFFFFu) return 0;
      out.resize(std::max<std::size_t>(size, 1));
      const auto start = std::chrono::steady_clock::now();
      const std::uint32_t got =
          codec.depack(block.data(), static_cast<std::uint32_t>(block.size()), out.data(), size);
      spent += std::chrono::steady_clock::now() - start;
      if (got != size) return 0;
    }
    const double seconds = std::chrono::duration<double>(spent).count();
    if (run == 0 || seconds < best) best = seconds;
  }
  return best;
}

void WriteSettings(const fs::path& ini_dir, std::optional<int> threads) {
  std::ofstream settings(ini_dir / "aplib-config.ini");
  settings << "[packer_options]\nblock_size=65536\n";
  if (threads) settings << "threads=" << *threads << "\n";
}

bool SameBytes(const fs::path& a, const fs::path& b) {
  std::ifstream x(a, std::ios::binary), y(b, std::ios::binary);
  return std::equal(std::istreambuf_iterator<char>(x), std::istreambuf_iterator<char>(),
                    std::istreambuf_iterator<char>(y), std::istreambuf_iterator<char>());
}

std::uint64_t SizeOf(const fs::path& path) {
  std::error_code missing;
  const auto size = fs::file_size(path, missing);
  return missing ? 0 : size;
}

// Bytes written besides the operation's result: the temporary copies, in the temporary
// folder or beside the target (and, when packing, the few bytes of the settings file).
double StagedMb(const PhaseResult& r, std::uint64_t result_bytes) {
  return r.written > result_bytes ? static_cast<double>(r.written - result_bytes) / 1e6 : 0.0;
}

void PrintHeading() {
  std::printf("%-36s %9s   %9s      %9s      %10s\n", "", "time", "speed", "peak", "staged");
}

void PrintRow(const std::string& what, const PhaseResult& r, double mb, double staged_mb,
              const std::string& note = "") {
  std::printf("%-36s %9.3f s %9.1f MB/s %9ld KiB %10.3f MB %s%s\n", what.c_str(), r.seconds,
              mb / r.seconds, r.peak_kib, staged_mb, note.c_str(), r.ok ? "" : " FAILED");
}

void PrintCodecRow(const std::string& what, double seconds, double mb) {
  std::printf("%-36s %9.3f s %9.1f MB/s\n", what.c_str(), seconds, mb / seconds);
}

std::string Percent(double part, double whole) {
  char text[32];
  std::snprintf(text, sizeof text, "%3.0f %% of the codec", whole > 0 ? 100 * part / whole : 0);
  return text;
}

constexpr char kUsage[] =
    "usage: plugin-bench [--threads N[,N...]] [--compare PLUGIN] [--runs N] [--work DIR] FILE...\n"
    "  per FILE: packs it through the plugin beside this program (PackFiles), then tests\n"
    "  (PK_TEST) and extracts (PK_EXTRACT) the archive, each in a child process, against a\n"
    "  plain copy of FILE and the codec alone on the archive's own blocks; prints time,\n"
    "  speed, peak memory and the bytes written besides the result (staged)\n"
    "  --compare PLUGIN  the same operations through another build of the plugin (its\n"
    "                    library beside it), in the same run\n"
    "  --runs N          each operation through a plugin N times (1 to 100), the builds taking\n"
    "                    turns; the best counts (default 1)\n"
    "  --threads N,...   then the operations once more with each threads setting (0 to 64),\n"
    "                    one row each, with the speed-up and whether the output is the same\n"
    "  --work DIR        where the archive and the extracted file go (default: the system's\n"
    "                    temporary folder)\n";

struct Options {
  std::vector<fs::path> files;
  std::vector<int> thread_counts;  // each runs once more, with that threads setting
  std::optional<fs::path> compare;
  fs::path work_root = fs::temp_directory_path();
  int runs = 1;  // of each operation through the plugin, the best counts
};

// The options, or --help, or the reason the command line can't be used.
struct Parsed {
  std::optional<Options> options;
  std::string problem;
  bool help = false;
};

Parsed ParseArgs(int argc, char** argv) {
  Options options;
  for (int i = 1; i < argc; ++i) {
    const std::string argument = argv[i];
    if (bench::IsHelp(argument)) return {std::nullopt, {}, true};
    if (argument == "--threads") {
      if (i + 1 >= argc || !bench::ParseCountList(argv[++i], 0, 64, options.thread_counts))
        return {std::nullopt, "--threads takes thread counts from 0 to 64, such as 1,2,8,0"};
      continue;
    }
    if (argument == "--runs") {
      const auto runs = i + 1 < argc ? bench::ParseCount(argv[++i], 1, 100) : std::nullopt;
      if (!runs) return {std::nullopt, "--runs takes a count from 1 to 100"};
      options.runs = static_cast<int>(*runs);
      continue;
    }
    if (argument == "--compare" || argument == "--work") {
      if (i + 1 >= argc) return {std::nullopt, argument + " takes a path"};
      const fs::path path = fs::absolute(argv[++i]);
      if (argument == "--work") {
        if (!fs::is_directory(path)) return {std::nullopt, path.string() + ": not a folder"};
        options.work_root = path;
      } else {
        if (const std::string why = bench::WhyNotAnInputFile(path); !why.empty())
          return {std::nullopt, path.string() + ": " + why};
        options.compare = path;
      }
      continue;
    }
    if (!argument.empty() && argument[0] == '-')
      return {std::nullopt, "unknown option '" + argument + "'"};
    if (const std::string why = bench::WhyNotAnInputFile(argument); !why.empty())
      return {std::nullopt, argument + ": " + why};
    options.files.push_back(fs::absolute(argument));
  }
  if (options.files.empty()) return {std::nullopt, "no FILE given"};
  return {options, {}};
}

// One plugin build's results for one file: the best of each operation's runs.
struct BuildRun {
  PhaseResult pack, test, extract;
  bool same_file = true;  // every extracted file is the source, byte for byte
};

// One plugin build, the archive it writes and its results.
struct Build {
  std::string label;
  fs::path plugin;
  fs::path archive;
  BuildRun run;
};

// Keeps the faster run; a failed run always stays seen.
void KeepBest(PhaseResult& best, const PhaseResult& run, int round) {
  if (round == 0 || (run.ok && best.ok && run.seconds < best.seconds) || !run.ok) best = run;
}

// Each operation `runs` times through every build, the builds taking turns, so that a
// change in the machine's load meets them alike.
void RunBuilds(std::vector<Build>& builds, const fs::path& file, const fs::path& extracted,
               const fs::path& ini_dir, int runs) {
  for (int round = 0; round < runs; ++round)
    for (Build& b : builds)
      KeepBest(b.run.pack, RunPhase([&](double&) {
                 return PackThroughPlugin(b.plugin, file, b.archive, ini_dir);
               }),
               round);
  for (int round = 0; round < runs; ++round)
    for (Build& b : builds)
      KeepBest(b.run.test, RunPhase([&](double&) {
                 return ProcessThroughPlugin(b.plugin, b.archive, PK_TEST, extracted, ini_dir);
               }),
               round);
  for (int round = 0; round < runs; ++round)
    for (Build& b : builds) {
      const PhaseResult r = RunPhase([&](double&) {
        return ProcessThroughPlugin(b.plugin, b.archive, PK_EXTRACT, extracted, ini_dir);
      });
      KeepBest(b.run.extract, r, round);
      b.run.same_file = b.run.same_file && r.ok && SameBytes(extracted, file);
      fs::remove(extracted);
    }
}

void PrintBuild(const std::string& label, const BuildRun& run, double mb, double codec_unpack,
                std::uint64_t archive_bytes, std::uint64_t file_bytes) {
  PrintRow(label + ": PackFiles", run.pack, mb, StagedMb(run.pack, archive_bytes));
  PrintRow(label + ": test (PK_TEST)", run.test, mb, StagedMb(run.test, 0),
           Percent(codec_unpack, run.test.seconds));
  PrintRow(label + ": extract (PK_EXTRACT)", run.extract, mb, StagedMb(run.extract, file_bytes),
           Percent(codec_unpack, run.extract.seconds) +
               (run.same_file ? "" : ", EXTRACTED FILE DIFFERS"));
}

// Writes the bytes of `file` to a new file `probe` and answers in `seconds` how long its
// flush to the disk took.
bool TimeFlush(const fs::path& file, const fs::path& probe, double& seconds) {
  std::ifstream in(file, std::ios::binary);
  const int fd = open(probe.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  std::vector<char> chunk(1 << 20);
  bool ok = true;
  while (ok && in) {
    in.read(chunk.data(), static_cast<std::streamsize>(chunk.size()));
    const auto got = static_cast<std::size_t>(in.gcount());
    ok = got == 0 || write(fd, chunk.data(), got) == static_cast<ssize_t>(got);
  }
  const auto start = std::chrono::steady_clock::now();
  ok = ok && fsync(fd) == 0;
  seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  ok = close(fd) == 0 && ok;
  fs::remove(probe);
  return ok;
}

// Each operation again with the threads setting at each count, the best of the runs,
// against the same operation on one thread (the row of threads=1 once it has run, the runs
// above until then); the output must be the same, byte for byte. Test and extraction read
// the one-thread archive.
void RunThreadRows(const Options& options, const fs::path& plugin, const fs::path& file,
                   const fs::path& archive, const fs::path& extracted, const fs::path& work,
                   const BuildRun& one, double codec_unpack) {
  const double mb = static_cast<double>(fs::file_size(file)) / 1e6;
  BuildRun base = one;
  std::printf("\n%-12s %-34s %-34s %-34s %s\n", "threads", "PackFiles", "test", "extract",
              "test against the codec on one thread");
  for (const int threads : options.thread_counts) {
    WriteSettings(work, threads);
    const fs::path threaded = work / ("threads-" + std::to_string(threads) + ".apl");
    BuildRun row;
    bool same_archive = true;
    for (int round = 0; round < options.runs; ++round) {
      KeepBest(row.pack,
               RunPhase([&](double&) { return PackThroughPlugin(plugin, file, threaded, work); }),
               round);
      same_archive = same_archive && row.pack.ok && SameBytes(threaded, archive);
      KeepBest(row.test, RunPhase([&](double&) {
                 return ProcessThroughPlugin(plugin, archive, PK_TEST, extracted, work);
               }),
               round);
      const PhaseResult r = RunPhase([&](double&) {
        return ProcessThroughPlugin(plugin, archive, PK_EXTRACT, extracted, work);
      });
      KeepBest(row.extract, r, round);
      row.same_file = row.same_file && r.ok && SameBytes(extracted, file);
      fs::remove(extracted);
    }
    fs::remove(threaded);
    if (threads == 1) base = row;
    auto cell = [&](const PhaseResult& r, const PhaseResult& one_thread, const char* verdict) {
      char text[96];
      std::snprintf(text, sizeof text, "%7.3f s %7.1f MB/s %5.2fx %s%s", r.seconds, mb / r.seconds,
                    one_thread.seconds / r.seconds, verdict, r.ok ? "" : " FAILED");
      return std::string(text);
    };
    std::printf("%-12d %-34s %-34s %-34s %s\n", threads,
                cell(row.pack, base.pack, same_archive ? "same" : "DIFFERS").c_str(),
                cell(row.test, base.test, "").c_str(),
                cell(row.extract, base.extract, row.same_file ? "same" : "DIFFERS").c_str(),
                Percent(codec_unpack, row.test.seconds).c_str());
  }
  WriteSettings(work, std::nullopt);
}

bool RunFile(const Options& options, const fs::path& file) {
  const std::uint64_t file_bytes = fs::file_size(file);
  const double mb = static_cast<double>(file_bytes) / 1e6;
  const fs::path work = options.work_root / ("plugin-bench-" + std::to_string(getpid()));
  fs::create_directories(work);
  const fs::path archive = work / "bench.apl";
  const fs::path extracted = work / "extracted";
  const fs::path plugin = BesideThisProgram("zorvent.wcx");
  WriteSettings(work, std::nullopt);

  std::printf("%s: %.1f MB\n", file.c_str(), mb);
  PrintHeading();
  const PhaseResult copy = RunPhase([&](double&) { return CopyFile(file, work / "copy"); });
  fs::remove(work / "copy");
  PrintRow("cp", copy, mb, 0);
  const PhaseResult codec_pack = RunPhase([&](double&) { return CodecPack(file); });
  PrintRow("codec: pack in 64 KiB blocks", codec_pack, mb, 0);

  std::vector<Build> builds = {{"plugin", plugin, archive, {}}};
  if (options.compare) builds.push_back({"compare", *options.compare, work / "compare.apl", {}});
  RunBuilds(builds, file, extracted, work, options.runs);
  const BuildRun& mine = builds.front().run;
  const std::uint64_t archive_bytes = SizeOf(archive);
  const PhaseResult codec_run = RunPhase([&](double& seconds) {
    seconds = CodecUnpackSeconds(archive, 3);
    return seconds > 0;
  });
  const double codec_unpack = codec_run.measured;
  PrintCodecRow("codec: unpack the archive's blocks", codec_unpack, mb);
  for (const Build& b : builds)
    PrintBuild(b.label, b.run, mb, codec_unpack, SizeOf(b.archive), file_bytes);
  bool ok = mine.pack.ok && mine.test.ok && mine.same_file;
  if (options.compare) {
    const BuildRun& other = builds.back().run;
    std::printf("%-36s %s\n", "compare: archive",
                SameBytes(builds.back().archive, archive) ? "the same, byte for byte" : "DIFFERS");
    std::printf("%-36s pack %.2fx, test %.2fx, extract %.2fx\n", "plugin against compare",
                other.pack.seconds / mine.pack.seconds, other.test.seconds / mine.test.seconds,
                other.extract.seconds / mine.extract.seconds);
    fs::remove(builds.back().archive);
  }
  // The engine's budget: 1.3 times the codec's own time plus one copy of the file.
  const double pack_budget = 1.3 * codec_pack.seconds + copy.seconds;
  const double extract_budget = 1.3 * codec_unpack + copy.seconds;
  std::printf("pack:    %.3f s of a %.3f s budget (%.0f %%)\n", mine.pack.seconds, pack_budget,
              100 * mine.pack.seconds / pack_budget);
  std::printf("extract: %.3f s of a %.3f s budget (%.0f %%)\n", mine.extract.seconds,
              extract_budget, 100 * mine.extract.seconds / extract_budget);
  std::printf("round trip: %s, archive %.1f MB\n",
              mine.same_file ? "the same bytes" : "THE BYTES DIFFER",
              static_cast<double>(archive_bytes) / 1e6);

  // The flush that extraction ends with, measured apart: a file of the same size written
  // to the same folder, its flush alone timed.
  const PhaseResult flush =
      RunPhase([&](double& seconds) { return TimeFlush(file, work / "flush-probe", seconds); });
  const double unflushed = mine.extract.seconds - flush.measured;
  std::printf("%-36s %9.3f s\n", "flush of a file this size", flush.measured);
  std::printf("%-36s %9.3f s %9.1f MB/s  %s\n", "plugin: extract less the flush", unflushed,
              mb / unflushed, Percent(codec_unpack, unflushed).c_str());
  if (!options.thread_counts.empty())
    RunThreadRows(options, plugin, file, archive, extracted, work, mine, codec_unpack);
  std::error_code missing;
  fs::remove_all(work, missing);
  std::printf("\n");
  return ok;
}

int Run(const Options& options) {
  bool ok = true;
  for (const fs::path& file : options.files) ok = RunFile(options, file) && ok;
  return ok ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  const Parsed parsed = ParseArgs(argc, argv);
  if (parsed.help) return bench::ShowHelp(kUsage);
  if (!parsed.options) return bench::BadArguments("plugin-bench", parsed.problem, kUsage);
  try {
    return Run(*parsed.options);
  } catch (const std::exception& error) {
    // The scratch folder could not be made, or the file changed under the benchmark.
    std::fprintf(stderr, "plugin-bench: %s\n", error.what());
    return 1;
  }
}
