// aplib-bench [--block N] [--runs N] [--unpack-runs N] [--unpack-only] [--csv]
//             [--threads N[,N...]] [--compare OTHER.so] FILE...   (--help lists what each
//             option does).
// Packs and unpacks each file in independent blocks through the library's exported
// functions, checks every round trip and prints sizes and speeds, one row per file; with
// --compare, unpacks the same blocks with another build of the library too, in the same
// runs, and prints its speeds beside; with --threads, then packs all the files' blocks on
// each number of threads, one row each.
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
#include "aplib_bench_library.h"
#include "bench_args.h"

namespace {

struct Options {
  uint32_t block = 65536;
  int pack_runs = 2;
  int unpack_runs = 5;
  bool csv = false;
  std::vector<int> threads;  // thread counts to pack on, one row each
  std::string compare;       // another build of the library to unpack with, if any
  std::vector<std::string> files;
};

struct Result {
  std::string name;
  uint64_t input = 0;
  uint64_t raw = 0;     // packed streams without headers
  uint64_t stream = 0;  // block stream: 4-byte length + safe block each
  std::optional<uint64_t> reference;
  double pack_seconds = 0;
  double unpack_seconds = 0;        // aPsafe_depack: header checks and CRCs included
  double raw_unpack_seconds = 0;    // aP_depack_asm_safe alone
  double other_unpack_seconds = 0;  // the same with the other build, under --compare
  double other_raw_unpack_seconds = 0;
  bool ok = true;
};

using Clock = std::chrono::steady_clock;

// Answers the shortest of the runs, since other activity on the machine can only add time. With no
// runs at all it would answer the starting 1e30.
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

// One independently packed piece of the file. The packed buffer starts at the worst-case size and
// is cut to the real length once packed.
struct Block {
  size_t begin;
  uint32_t size;
  std::vector<uint8_t> packed;
};

// The best time of `runs` passes of `pass` with each depacker. Their passes take turns, and
// the one that starts swaps from run to run, so that other load on the machine falls on
// both alike.
template <typename Pass>
std::vector<double> interleaved_best_times(int runs, const std::vector<bench::Depackers>& depackers,
                                           Pass&& pass) {
  std::vector<double> best(depackers.size(), 1e30);
  for (int run = 0; run < runs; ++run)
    for (size_t k = 0; k < depackers.size(); ++k) {
      const size_t which = (size_t(run) + k) % depackers.size();
      best[which] = std::min(best[which], best_time(1, [&] { pass(depackers[which]); }));
    }
  return best;
}

Result bench_file(const std::string& path, const std::vector<uint8_t>& data, const Options& opt,
                  const bench::Depackers* other) {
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

  // Our build, then the other one if any: each unpacks every block exactly.
  std::vector<bench::Depackers> depackers{bench::LinkedDepackers()};
  if (other != nullptr) depackers.push_back(*other);
  std::vector<uint8_t> out(opt.block);
  for (const auto& d : depackers)
    for (const auto& b : blocks) {
      std::fill(out.begin(), out.end(), 0xA5);
      if (d.safe(b.packed.data(), uint32_t(b.packed.size()), out.data(), b.size) != b.size ||
          std::memcmp(out.data(), data.data() + b.begin, b.size) != 0)
        r.ok = false;
    }
  const auto safe_pass = [&](const bench::Depackers& d) {
    for (const auto& b : blocks)
      if (d.safe(b.packed.data(), uint32_t(b.packed.size()), out.data(), b.size) != b.size)
        r.ok = false;
  };
  const auto raw_pass = [&](const bench::Depackers& d) {
    for (const auto& b : blocks)
      if (b.size > 0 &&
          d.raw(b.packed.data() + 24, uint32_t(b.packed.size() - 24), out.data(), b.size) != b.size)
        r.ok = false;
  };
  const std::vector<double> safe = interleaved_best_times(opt.unpack_runs, depackers, safe_pass);
  const std::vector<double> raw = interleaved_best_times(opt.unpack_runs, depackers, raw_pass);
  r.unpack_seconds = safe[0];
  r.raw_unpack_seconds = raw[0];
  if (other != nullptr) {
    r.other_unpack_seconds = safe[1];
    r.other_raw_unpack_seconds = raw[1];
  }
  return r;
}

// Megabytes are 10^6 bytes here. A time of zero gives 0.0 instead of a division by zero.
double mb_per_s(uint64_t bytes, double seconds) {
  return seconds > 0 ? double(bytes) / 1e6 / seconds : 0.0;
}

void print(const Result& r, bool csv, bool compare) {
  char ratio[32] = "-";
  if (r.reference && *r.reference > 0)
    std::snprintf(ratio, sizeof ratio, "%.2f%%", 100.0 * double(r.raw) / double(*r.reference));
  const double pack = mb_per_s(r.input, r.pack_seconds);
  const double unpack = mb_per_s(r.input, r.unpack_seconds);
  const double raw_unpack = mb_per_s(r.input, r.raw_unpack_seconds);
  const char* status = r.ok ? "ok" : "FAILED";
  if (csv)
    std::printf("%s,%llu,%llu,%llu,%s,%.2f,%.1f,%.1f", r.name.c_str(), (unsigned long long)r.input,
                (unsigned long long)r.raw, (unsigned long long)r.stream, ratio, pack, unpack,
                raw_unpack);
  else
    std::printf("%-12s %11llu %11llu %11llu %9s %9.2f %10.1f %10.1f", r.name.c_str(),
                (unsigned long long)r.input, (unsigned long long)r.raw,
                (unsigned long long)r.stream, ratio, pack, unpack, raw_unpack);
  if (compare) {
    const double other = mb_per_s(r.input, r.other_unpack_seconds);
    const double other_raw = mb_per_s(r.input, r.other_raw_unpack_seconds);
    const double gain = other > 0 ? unpack / other : 0.0;
    const double raw_gain = other_raw > 0 ? raw_unpack / other_raw : 0.0;
    std::printf(csv ? ",%.1f,%.1f,%.2f,%.2f" : " %10.1f %10.1f %7.2fx %7.2fx", other, other_raw,
                gain, raw_gain);
  }
  std::printf(csv ? ",%s\n" : "  %s\n", status);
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
    "                   [--threads N[,N...]] [--compare OTHER.so] FILE...\n"
    "  --block N        bytes per block, 1 to 268435456 (default 65536)\n"
    "  --runs N         packing runs per file, the best one counts (default 2)\n"
    "  --unpack-runs N  unpacking runs per file, the best one counts (default 5)\n"
    "  --unpack-only    pack each file once: only the unpack columns are worth reading\n"
    "  --csv            comma-separated rows instead of the table\n"
    "  --threads N,...  then pack all the files' blocks on each number of threads (1 to 64),\n"
    "                   one row each, with the speed-up against one thread\n"
    "  --compare OTHER.so  unpack the same blocks with another build of the library too, its\n"
    "                   runs taking turns with ours, and print its unpack speeds and ours\n"
    "                   against them\n";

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
    else if (a == "--compare") {
      if (i + 1 >= argc)
        problem = "--compare needs the path of another build of the library";
      else if (const std::string why = bench::WhyNotAnInputFile(argv[++i]); !why.empty())
        problem = std::string(argv[i]) + ": " + why;
      else
        opt.compare = argv[i];
    } else if (a == "--threads") {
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
  std::optional<bench::OtherLibrary> other_library;
  if (!opt->compare.empty()) {
    other_library.emplace(opt->compare);
    if (!other_library->problem().empty()) {
      std::fprintf(stderr, "aplib-bench: cannot compare with %s: %s\n", opt->compare.c_str(),
                   other_library->problem().c_str());
      return 1;
    }
  }
  const bench::Depackers* other = other_library ? &other_library->depackers() : nullptr;
  const bool compare = other != nullptr;
  if (opt->csv)
    std::printf(
        "file,input,raw,stream,raw/reference,pack_MB/s,unpack_MB/s,raw_unpack_MB/s%s,check\n",
        compare ? ",other_unpack_MB/s,other_raw_unpack_MB/s,unpack_gain,raw_gain" : "");
  else
    std::printf("%-12s %11s %11s %11s %9s %9s %10s %10s%s\n", "file", "input", "raw", "stream",
                "raw/ref", "pack MB/s", "unpack MB/s", "raw MB/s",
                compare ? "   other MB/s  other raw   unpack      raw" : "");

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
    const Result r = bench_file(path, *data, *opt, other);
    if (!opt->threads.empty()) contents.push_back(*data);
    print(r, opt->csv, compare);
    total.input += r.input;
    total.raw += r.raw;
    total.stream += r.stream;
    total.pack_seconds += r.pack_seconds;
    total.unpack_seconds += r.unpack_seconds;
    total.raw_unpack_seconds += r.raw_unpack_seconds;
    total.other_unpack_seconds += r.other_unpack_seconds;
    total.other_raw_unpack_seconds += r.other_raw_unpack_seconds;
    total.ok = total.ok && r.ok;
    if (r.reference)
      reference_total += *r.reference;
    else
      all_referenced = false;
  }
  if (all_referenced && reference_total > 0) total.reference = reference_total;
  print(total, opt->csv, compare);
  if (!opt->threads.empty()) print_thread_rows(contents, *opt);
  return total.ok ? 0 : 1;
}
