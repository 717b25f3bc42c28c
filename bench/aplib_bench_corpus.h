// Packed sizes of the benchmark corpus by an independent optimal packer (64 KiB blocks).
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

// The reference's raw packed bytes for a corpus file (by base name) packed in 65,536-byte
// blocks, if known.
std::optional<uint64_t> reference_raw_size(std::string_view base_name);
