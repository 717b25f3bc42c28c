// plugin-bench [--threads N[,N...]] FILE: whole operations through the built plugin against
// a plain copy of the file and against the codec alone, so the engine's own overhead
// (temporary files, copies, CRC passes) shows; with --threads, PackFiles again with the
// threads setting at each count, one row each. Each phase runs in a child process, so its
// peak memory is its own.
#include <dlfcn.h>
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
  bool ok = false;
};

// Runs `work` in a child process and answers its wall time and peak resident memory.
PhaseResult RunPhase(const std::function<bool()>& work) {
  const auto start = std::chrono::steady_clock::now();
  const pid_t child = fork();
  if (child == 0) _exit(work() ? 0 : 1);
  int status = 0;
  rusage usage{};
  wait4(child, &status, 0, &usage);
  PhaseResult result;
  result.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  result.peak_kib = usage.ru_maxrss;
  result.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  return result;
}

fs::path BesideThisProgram(const char* name) {
  return fs::read_symlink("/proc/self/exe").parent_path() / name;
}

template <typename T>
T Resolve(void* library, const char* name) {
  return reinterpret_cast<T>(dlsym(library, name));
}

// The plugin, loaded and configured as a file manager does.
struct Plugin {
  void* library = nullptr;
  PackFilesFn pack = nullptr;
  OpenArchiveFn open = nullptr;
  ReadHeaderFn read_header = nullptr;
  ProcessFileFn process = nullptr;
  CloseArchiveFn close = nullptr;

  bool Load(const fs::path& ini_dir) {
    library = dlopen(BesideThisProgram("zorvent.wcx").c_str(), RTLD_NOW | RTLD_LOCAL);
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

bool PackThroughPlugin(const fs::path& file, const fs::path& archive, const fs::path& ini_dir) {
  Plugin plugin;
  if (!plugin.Load(ini_dir)) return false;
  std::string src_path = file.parent_path().string() + "/";
  std::string list = file.filename().string();
  list.push_back('\0');
  list.push_back('\0');
  std::string packed = archive.string();
  return plugin.pack(packed.data(), nullptr, src_path.data(), list.data(), 0) == 0;
}

bool ExtractThroughPlugin(const fs::path& archive, const fs::path& target,
                          const fs::path& ini_dir) {
  Plugin plugin;
  if (!plugin.Load(ini_dir)) return false;
  std::string name = archive.string();
  tOpenArchiveData data{};
  data.ArcName = name.data();
  data.OpenMode = PK_OM_EXTRACT;
  HANDLE handle = plugin.open(&data);
  if (handle == nullptr) return false;
  tHeaderData header{};
  bool ok = plugin.read_header(handle, &header) == 0;
  std::string dest = target.string();
  ok = ok && plugin.process(handle, PK_EXTRACT, nullptr, dest.data()) == 0;
  plugin.close(handle);
  return ok;
}

bool CopyFile(const fs::path& from, const fs::path& to) {
  std::error_code error;
  fs::copy_file(from, to, fs::copy_options::overwrite_existing, error);
  return !error;
}

// The codec alone, in-process: the file read in 64 KiB chunks, each packed and, when
// `unpack_seconds` is given, unpacked again, with the unpacking alone timed into it.
bool CodecOnly(const fs::path& file, double* unpack_seconds) {
  void* library = dlopen(BesideThisProgram("aplib64.so").c_str(), RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) return false;
  using Size = std::uint32_t (*)(std::uint32_t);
  using Pack = std::uint32_t (*)(const void*, void*, std::uint32_t, void*, void*, void*);
  using Depack = std::uint32_t (*)(const void*, std::uint32_t, void*, std::uint32_t);
  auto workmem_size = Resolve<Size>(library, "aP_workmem_size");
  auto max_packed = Resolve<Size>(library, "aP_max_packed_size");
  auto pack = Resolve<Pack>(library, "aPsafe_pack");
  auto depack = Resolve<Depack>(library, "aPsafe_depack");
  if (!workmem_size || !max_packed || !pack || !depack) return false;
  constexpr std::uint32_t kChunk = 65536;
  std::vector<char> in(kChunk), out(max_packed(kChunk)), work(workmem_size(kChunk)), back(kChunk);
  std::ifstream source(file, std::ios::binary);
  std::chrono::steady_clock::duration unpacking{};
  while (source) {
    source.read(in.data(), kChunk);
    const auto got = static_cast<std::uint32_t>(source.gcount());
    if (got == 0) break;
    const std::uint32_t packed = pack(in.data(), out.data(), got, work.data(), nullptr, nullptr);
    if (packed == 0xFFFFFFFFu) return false;
    if (unpack_seconds == nullptr) continue;
    const auto start = std::chrono::steady_clock::now();
    if (depack(out.data(), packed, back.data(), got) != got) return false;
    unpacking += std::chrono::steady_clock::now() - start;
  }
  if (unpack_seconds != nullptr) *unpack_seconds = std::chrono::duration<double>(unpacking).count();
  return true;
}

void WriteSettings(const fs::path& ini_dir, int threads) {
  std::ofstream(ini_dir / "aplib-config.ini")
      << "[packer_options]\nblock_size=65536\nthreads=" << threads << "\n";
}

bool SameBytes(const fs::path& a, const fs::path& b) {
  std::ifstream x(a, std::ios::binary), y(b, std::ios::binary);
  return std::equal(std::istreambuf_iterator<char>(x), std::istreambuf_iterator<char>(),
                    std::istreambuf_iterator<char>(y), std::istreambuf_iterator<char>());
}

void PrintRow(const char* what, const PhaseResult& r, double mb) {
  std::printf("%-34s %9.3f s %9.1f MB/s %9ld KiB peak %s\n", what, r.seconds, mb / r.seconds,
              r.peak_kib, r.ok ? "" : "FAILED");
}

constexpr char kUsage[] =
    "usage: plugin-bench [--threads N[,N...]] FILE\n"
    "  packs FILE through the plugin beside this program (PackFiles) and extracts it again\n"
    "  (ProcessFile), each against a plain copy of FILE and against the codec alone\n"
    "  --threads N,...  then packs FILE once more with each threads setting (0 to 64), one\n"
    "                   row each, with the speed-up and whether the archive is the same\n";

struct Options {
  fs::path file;
  std::vector<int> thread_counts;  // each packs once more, with that threads setting
};

// The options, or --help, or the reason the command line can't be used.
struct Parsed {
  std::optional<Options> options;
  std::string problem;
  bool help = false;
};

Parsed ParseArgs(int argc, char** argv) {
  Options options;
  std::vector<std::string> files;
  for (int i = 1; i < argc; ++i) {
    const std::string argument = argv[i];
    if (bench::IsHelp(argument)) return {std::nullopt, {}, true};
    if (argument == "--threads") {
      if (i + 1 >= argc || !bench::ParseCountList(argv[++i], 0, 64, options.thread_counts))
        return {std::nullopt, "--threads takes thread counts from 0 to 64, such as 1,2,8,0"};
      continue;
    }
    if (!argument.empty() && argument[0] == '-')
      return {std::nullopt, "unknown option '" + argument + "'"};
    files.push_back(argument);
  }
  if (files.size() != 1) return {std::nullopt, files.empty() ? "no FILE given" : "one FILE only"};
  if (const std::string why = bench::WhyNotAnInputFile(files.front()); !why.empty())
    return {std::nullopt, files.front() + ": " + why};
  options.file = fs::absolute(files.front());
  return {options, {}};
}

int Run(const Options& options) {
  const fs::path& file = options.file;
  const std::vector<int>& thread_counts = options.thread_counts;
  const double mb = static_cast<double>(fs::file_size(file)) / 1e6;
  const fs::path work = fs::temp_directory_path() / ("plugin-bench-" + std::to_string(getpid()));
  fs::create_directories(work);
  const fs::path archive = work / "bench.apl";
  const fs::path extracted = work / "extracted";

  std::printf("%s: %.1f MB\n", file.c_str(), mb);
  const PhaseResult copy = RunPhase([&] { return CopyFile(file, work / "copy"); });
  fs::remove(work / "copy");
  const PhaseResult codec_pack = RunPhase([&] { return CodecOnly(file, nullptr); });
  // The child's own timing of its unpacking comes back through a file.
  const fs::path unpack_time = work / "unpack-seconds";
  const PhaseResult codec_both = RunPhase([&] {
    double seconds = 0;
    if (!CodecOnly(file, &seconds)) return false;
    std::ofstream(unpack_time) << seconds;
    return true;
  });
  double codec_unpack = 0;
  std::ifstream(unpack_time) >> codec_unpack;
  const PhaseResult pack = RunPhase([&] { return PackThroughPlugin(file, archive, work); });
  const PhaseResult extract =
      RunPhase([&] { return ExtractThroughPlugin(archive, extracted, work); });

  PrintRow("cp", copy, mb);
  PrintRow("codec: pack", codec_pack, mb);
  PrintRow("codec: pack + unpack", codec_both, mb);
  PrintRow("plugin: PackFiles", pack, mb);
  PrintRow("plugin: ProcessFile(PK_EXTRACT)", extract, mb);
  // The engine's budget: 1.3 times the codec's own time plus one copy of the file.
  std::printf("codec: unpack alone                %9.3f s\n", codec_unpack);
  const double pack_budget = 1.3 * codec_pack.seconds + copy.seconds;
  const double extract_budget = 1.3 * codec_unpack + copy.seconds;
  std::printf("pack:    %.3f s of a %.3f s budget (%.0f %%)\n", pack.seconds, pack_budget,
              100 * pack.seconds / pack_budget);
  std::printf("extract: %.3f s of a %.3f s budget (%.0f %%)\n", extract.seconds, extract_budget,
              100 * extract.seconds / extract_budget);
  // A failed phase leaves no archive or no extracted file: that shows as a difference.
  std::error_code missing;
  const auto extracted_size = fs::file_size(extracted, missing);
  const bool same = !missing && extracted_size == fs::file_size(file);
  const auto archive_size = fs::file_size(archive, missing);
  std::printf("round trip: %s, archive %.1f MB\n", same ? "sizes match" : "SIZES DIFFER",
              missing ? 0.0 : static_cast<double>(archive_size) / 1e6);

  // The threads setting: every count against threads=1 (the one-thread PackFiles above
  // until that row has run), and byte for byte the archive of that PackFiles.
  double one_thread = pack.seconds;
  if (!thread_counts.empty())
    std::printf("\n%-34s %9s   %9s      %9s      %8s  %s\n", "plugin: PackFiles", "time", "speed",
                "peak", "speed-up", "archive");
  for (const int threads : thread_counts) {
    WriteSettings(work, threads);
    const fs::path threaded = work / ("threads-" + std::to_string(threads) + ".apl");
    const PhaseResult r = RunPhase([&] { return PackThroughPlugin(file, threaded, work); });
    if (threads == 1) one_thread = r.seconds;
    const std::string what = "  threads=" + std::to_string(threads);
    std::printf("%-34s %9.3f s %9.1f MB/s %9ld KiB %7.2fx  %s%s\n", what.c_str(), r.seconds,
                mb / r.seconds, r.peak_kib, one_thread / r.seconds,
                r.ok && SameBytes(threaded, archive) ? "same" : "DIFFERS", r.ok ? "" : " FAILED");
    fs::remove(threaded);
  }
  fs::remove_all(work, missing);
  return same && pack.ok && extract.ok ? 0 : 1;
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
