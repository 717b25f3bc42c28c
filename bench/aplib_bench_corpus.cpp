/*
 * Looks up a file's base name, by exact and case-sensitive match, in a small fixed table of packed
 * sizes, answering nullopt when it is absent.
 */
#include "aplib_bench_corpus.h"

#include <array>
#include <utility>

std::optional<uint64_t> reference_raw_size(std::string_view base_name) {
  static constexpr std::array<std::pair<std::string_view, uint64_t>, 5> kReference{{
      {"prose.txt", 2'249'874},
      {"source.tar", 2'590'510},
      {"binary.bin", 3'393'135},
      {"packed.gz", 962'183},
      {"small.txt", 4'167},
  }};
  for (const auto& [name, raw] : kReference)
    if (name == base_name) return raw;
  return std::nullopt;
}
