// aplib-bench [--block N] [--runs N] [--unpack-runs N] [--unpack-only] [--csv]
//             [--threads N[,N...]] FILE...   (--help lists what each option does).
// Packs and unpacks each file in independent blocks through the library's exported
// functions, checks every round trip and prints sizes and speeds, one row per file; with
// --threads, then packs all the files' blocks on each number of threads, one row each.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>

#include "aplib.h"
#include "aplib_bench_corpus.h"
#include "bench_args.h"

namespace {

struct Options {
  uint32_t block = 65536;
  int pack_runs = 2;
  int unpack_runs = 5;
  bool csv = false;
  std::vector<int> threads;  // thread counts to pack on, one row each
  std::vector<std::string> files;
};

struct Result {
  std::string name;
  uint64_t input = 0;
  uint64_t raw = 0;     // packed streams without headers
  uint64_t stream = 0;  // block stream: 4-byte length + safe block each
  std::optional<uint64_t> reference;
  double pack_seconds = 0;
  double unpack_seconds = 0;      // aPsafe_depack: header checks and CRCs included
  double raw_unpack_seconds = 0;  // aP_depack_asm_safe alone
  bool ok = true;
};

using Clock = std::chrono::steady_clock;

template <typename F>
double best_time(int runs, F&& work) {
  double best = 1e30;
  for (int r = 0; r < runs; ++r) {
    const auto t0 = Clock::now();
    work();
    best = std::min(best, std::chrono::duration<double>(Clock::now() - t0).count());
  }
  return best;
}

std::string base_name(const std::string& path) {
  const auto slash = path.find_last_of("/\\");
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Nothing when the file can't be read to its end (the stream reports a failing read by
// throwing).
std::optional<std::vector<uint8_t>> read_file(const std::string& path) {
  try {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

struct Block {
  size_t begin;
  uint32_t size;
  std::vector<uint8_t> packed;
};

Result bench_file(const std::string& path, const std::vector<uint8_t>& data, const Options& opt) {
  Result r;
  r.name = base_name(path);
  r.input = data.size();
  r.reference = opt.block == 65536 ? reference_raw_size(r.name) : std::nullopt;

  std::vector<Block> blocks;
  for (size_t at = 0; at < data.size() || blocks.empty(); at += opt.block) {
    const auto size = uint32_t(std::min<size_t>(opt.block, data.size() - at));
    blocks.push_back(Block{at, size, {}});
  }
  std::vector<uint8_t> workmem(aP_workmem_size(opt.block));
  for (auto& b : blocks) b.packed.resize(aP_max_packed_size(b.size));

  r.pack_seconds = best_time(opt.pack_runs, [&] {
    for (auto& b : blocks) {
      const uint32_t n = aPsafe_pack(data.data() + b.begin, b.packed.data(), b.size, workmem.data(),
                                     nullptr, nullptr);
      if (n == APLIB_ERROR)
        r.ok = false;
      else
        b.packed.resize(n);
    }
  });
  for (const auto& b : blocks) {
    r.stream += 4 + b.packed.size();
    r.raw += b.packed.size() - 24;
  }

  std::vector<uint8_t> out(opt.block);
  r.unpack_seconds = best_time(opt.unpack_runs, [&] {
    for (const auto& b : blocks)
      if (aPsafe_depack(b.packed.data(), uint32_t(b.packed.size()), out.data(), b.size) != b.size)
        r.ok = false;
  });
  for (const auto& b : blocks) {
    std::fill(out.begin(), out.end(), 0xA5);
    if (aPsafe_depack(b.packed.data(), uint32_t(b.packed.size()), out.data(), b.size) != b.size ||
        std::memcmp(out.data(), data.data() + b.begin, b.size) != 0)
      r.ok = false;
  }
  r.raw_unpack_seconds = best_time(opt.unpack_runs, [&] {
    for (const auto& b : blocks)
      if (b.size > 0 && aP_depack_asm_safe(b.packed.data() + 24, uint32_t(b.packed.size() - 24),
                                           out.data(), b.size) != b.size)
        r.ok = false;
  });
  return r;
}

double mb_per_s(uint64_t bytes, double seconds) {
  return seconds > 0 ? double(bytes) / 1e6 / seconds : 0.0;
}

void print(const Result& r, bool csv) {
  char ratio[32] = "-";
  if (r.reference && *r.reference > 0)
    std::snprintf(ratio, sizeof ratio, "%.2f%%", 100.0 * double(r.raw) / double(*r.reference));
  const double pack = mb_per_s(r.input, r.pack_seconds);
  const double unpack = mb_per_s(r.input, r.unpack_seconds);
  const double raw_unpack = mb_per_s(r.input, r.raw_unpack_seconds);
  const char* status = r.ok ? "ok" : "FAILED";
  if (csv)
    std::printf("%s,%llu,%llu,%llu,%s,%.2f,%.1f,%.1f,%s\n", r.name.c_str(),
                (unsigned long long)r.input, (unsigned long long)r.raw,
                (unsigned long long)r.stream, ratio, pack, unpack, raw_unpack, status);
  else
    std::printf("%-12s %11llu %11llu %11llu %9s %9.2f %10.1f %10.1f  %s\n", r.name.c_str(),
                (unsigned long long)r.input, (unsigned long long)r.raw,
                (unsigned long long)r.stream, ratio, pack, unpack, raw_unpack, status);
}

// One block of one file: where its bytes are and what it packed to.
struct ThreadBlock {
  const uint8_t* data;
  uint32_t size;
  std::vector<uint8_t> packed;
};

// Packs every block on `threads` threads, each with its own work memory kept for the run,
// the blocks taken in order; answers the best wall time of `runs`.
double pack_on_threads(std::vector<ThreadBlock>& blocks, int threads, int runs, uint32_t block,
                       bool& ok) {
  return best_time(runs, [&] {
    std::atomic<size_t> next{0};
    std::atomic<bool> failed{false};
    auto work = [&] {
      std::vector<uint8_t> workmem(aP_workmem_size(block));
      for (size_t i = next++; i < blocks.size(); i = next++) {
        ThreadBlock& b = blocks[i];
        b.packed.resize(aP_max_packed_size(b.size));
        const uint32_t n =
            aPsafe_pack(b.data, b.packed.data(), b.size, workmem.data(), nullptr, nullptr);
        if (n == APLIB_ERROR)
          failed = true;
        else
          b.packed.resize(n);
      }
    };
    std::vector<std::thread> pool;
    for (int t = 1; t < threads; ++t) pool.emplace_back(work);
    work();
    for (auto& thread : pool) thread.join();
    if (failed) ok = false;
  });
}

// One row per thread count: the speed of packing all files, against one thread (the first
// row when 1 is not among the counts), and whether every block came out the same.
void print_thread_rows(const std::vector<std::vector<uint8_t>>& files, const Options& opt) {
  std::vector<ThreadBlock> blocks;
  uint64_t input = 0;
  for (const auto& data : files) {
    input += data.size();
    size_t at = 0;
    do {
      blocks.push_back(
          {data.data() + at, uint32_t(std::min<size_t>(opt.block, data.size() - at)), {}});
      at += opt.block;
    } while (at < data.size());
  }
  std::printf("\n%7s %11s %9s %9s %8s  %s\n", "threads", "input", "pack s", "pack MB/s", "speed-up",
              "blocks");
  std::vector<std::vector<uint8_t>> first;
  double base = 0;
  for (const int threads : opt.threads) {
    bool ok = true;
    const double seconds = pack_on_threads(blocks, threads, opt.pack_runs, opt.block, ok);
    if (first.empty()) {
      for (const auto& b : blocks) first.push_back(b.packed);
    } else {
      for (size_t i = 0; i < blocks.size(); ++i) ok = ok && blocks[i].packed == first[i];
    }
    if (base == 0 || threads == 1) base = seconds;
    std::printf("%7d %11llu %9.2f %9.2f %7.2fx  %s\n", threads, (unsigned long long)input, seconds,
                mb_per_s(input, seconds), base / seconds, ok ? "same" : "DIFFER");
  }
}

constexpr char kUsage[] =
    "usage: aplib-bench [--block N] [--runs N] [--unpack-runs N] [--unpack-only] [--csv]\n"
    "                   [--threads N[,N...]] FILE...\n"
    "  --block N        bytes per block, 1 to 268435456 (default 65536)\n"
    "  --runs N         packing runs per file, the best one counts (default 2)\n"
    "  --unpack-runs N  unpacking runs per file, the best one counts (default 5)\n"
    "  --unpack-only    pack each file once: only the unpack columns are worth reading\n"
    "  --csv            comma-separated rows instead of the table\n"
    "  --threads N,...  then pack all the files' blocks on each number of threads (1 to 64),\n"
    "                   one row each, with the speed-up against one thread\n";

constexpr std::uint64_t kMaxBlock = 1u << 28;  // the codec's largest input
constexpr std::uint64_t kMaxRuns = 1000000;

// The options, or --help, or the reason the command line can't be used.
struct Parsed {
  std::optional<Options> options;
  std::string problem;
  bool help = false;
};

Parsed parse_args(int argc, char** argv) {
  Options opt;
  const auto count = [&](int& i, std::uint64_t most, auto& field) {
    const std::string name = argv[i];
    if (i + 1 >= argc) return name + " needs a number";
    const auto value = bench::ParseCount(argv[++i], 1, most);
    if (!value)
      return name + " takes a whole number from 1 to " + std::to_string(most) + ", not '" +
             argv[i] + "'";
    field = static_cast<std::remove_reference_t<decltype(field)>>(*value);
    return std::string();
  };
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    std::string problem;
    if (bench::IsHelp(a))
      return {std::nullopt, {}, true};
    else if (a == "--block")
      problem = count(i, kMaxBlock, opt.block);
    else if (a == "--runs")
      problem = count(i, kMaxRuns, opt.pack_runs);
    else if (a == "--unpack-runs")
      problem = count(i, kMaxRuns, opt.unpack_runs);
    else if (a == "--unpack-only")  // pack just once; the unpack columns are what counts
      opt.pack_runs = 1;
    else if (a == "--csv")
      opt.csv = true;
    else if (a == "--threads") {
      if (i + 1 >= argc || !bench::ParseCountList(argv[++i], 1, 64, opt.threads))
        problem = "--threads takes thread counts from 1 to 64, such as 1,2,8";
    } else if (!a.empty() && a[0] == '-')
      problem = "unknown option '" + a + "'";
    else if (const std::string why = bench::WhyNotAnInputFile(a); !why.empty())
      problem = a + ": " + why;
    else
      opt.files.push_back(a);
    if (!problem.empty()) return {std::nullopt, problem};
  }
  if (opt.files.empty()) return {std::nullopt, "no FILE given"};
  return {opt, {}};
}

}  // namespace

int main(int argc, char** argv) {
  const Parsed parsed = parse_args(argc, argv);
  if (parsed.help) return bench::ShowHelp(kUsage);
  if (!parsed.options) return bench::BadArguments("aplib-bench", parsed.problem, kUsage);
  const auto& opt = parsed.options;
  if (opt->csv)
    std::printf(
        "file,input,raw,stream,raw/reference,pack_MB/s,unpack_MB/s,raw_unpack_MB/s,check\n");
  else
    std::printf("%-12s %11s %11s %11s %9s %9s %10s %10s\n", "file", "input", "raw", "stream",
                "raw/ref", "pack MB/s", "unpack MB/s", "raw MB/s");

  Result total;
  total.name = "all";
  uint64_t reference_total = 0;
  bool all_referenced = true;
  std::vector<std::vector<uint8_t>> contents;  // kept for the rows per thread count
  for (const auto& path : opt->files) {
    const auto data = read_file(path);
    if (!data) {
      std::fprintf(stderr, "cannot read %s\n", path.c_str());
      total.ok = false;
      continue;
    }
    const Result r = bench_file(path, *data, *opt);
    if (!opt->threads.empty()) contents.push_back(*data);
    print(r, opt->csv);
    total.input += r.input;
    total.raw += r.raw;
    total.stream += r.stream;
    total.pack_seconds += r.pack_seconds;
    total.unpack_seconds += r.unpack_seconds;
    total.raw_unpack_seconds += r.raw_unpack_seconds;
    total.ok = total.ok && r.ok;
    if (r.reference)
      reference_total += *r.reference;
    else
      all_referenced = false;
  }
  if (all_referenced && reference_total > 0) total.reference = reference_total;
  print(total, opt->csv);
  if (!opt->threads.empty()) print_thread_rows(contents, *opt);
  return total.ok ? 0 : 1;
}
