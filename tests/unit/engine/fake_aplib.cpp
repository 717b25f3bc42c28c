// A stand-in for the compression library: a header and the bytes as they are, with
// answers a test can turn into failures. Built once complete and once lacking its last
// entry point.
#include <cstdint>
#include <cstring>

#include "fake_control.h"

#ifdef _WIN32
#define FAKE_EXPORT extern "C" __declspec(dllexport)
#else
#define FAKE_EXPORT extern "C" __attribute__((visibility("default")))
#endif

namespace {

// The one failure answer of each entry point here. No real size can be mistaken for it as long as
// lengths stay well below 4 GiB.
constexpr std::uint32_t kError = 0xFFFFFFFFu;
constexpr char kTag[4] = {'F', 'A', 'K', 'E'};

TFakeControl g_control;

using TStatus = std::uint32_t (*)(std::uint32_t, std::uint32_t, std::uint32_t, void*);

std::uint32_t StoredSize(const unsigned char* header) {
  return header[4] | (header[5] << 8) | (header[6] << 16) |
         (static_cast<std::uint32_t>(header[7]) << 24);
}

}  // namespace

FAKE_EXPORT TFakeControl* fake_control() { return &g_control; }

FAKE_EXPORT std::uint32_t aP_workmem_size(std::uint32_t) { return g_control.workmem_answer; }

// Exactly what aPsafe_pack writes, not just a bound: 3 bytes need 27.
FAKE_EXPORT std::uint32_t aP_max_packed_size(std::uint32_t input_size) {
  return input_size + kFakeHeaderSize;
}

FAKE_EXPORT std::uint32_t aP_depack_asm_safe(const void*, std::uint32_t, void*, std::uint32_t) {
  return kError;
}

FAKE_EXPORT std::uint32_t aPsafe_pack(const void* source, void* destination, std::uint32_t length,
                                      void* workmem, TStatus callback, void* cbparam) {
  ++g_control.pack_calls;
  g_control.last_cbparam = cbparam;
  // A heap block that was freed and taken again has lost what it held: the heap keeps its
  // own records at its start.
  constexpr char kMark[8] = {'W', 'O', 'R', 'K', 'M', 'E', 'M', '!'};
  if (g_control.workmem_answer >= sizeof kMark) {
    g_control.workmem_kept =
        workmem == g_control.last_workmem && std::memcmp(workmem, kMark, sizeof kMark) == 0;
    std::memcpy(workmem, kMark, sizeof kMark);
  }
  g_control.last_workmem = workmem;
  g_control.callback_answer = callback(length, length, length + kFakeHeaderSize, cbparam);
  if (g_control.mode == TFakeMode::PackFails || length > kFakeMaxInput) return kError;
  auto* out = static_cast<unsigned char*>(destination);
  std::memset(out, 0, kFakeHeaderSize);
  std::memcpy(out, kTag, sizeof kTag);
  for (int i = 0; i < 4; ++i) out[4 + i] = static_cast<unsigned char>(length >> (8 * i));
  if (g_control.mode == TFakeMode::HeaderOnly) return kFakeHeaderSize;
  if (length > 0) std::memcpy(out + kFakeHeaderSize, source, length);
  return length + kFakeHeaderSize;
}

FAKE_EXPORT std::uint32_t aPsafe_get_orig_size(const void* source) {
  ++g_control.get_orig_size_calls;
  const auto* header = static_cast<const unsigned char*>(source);
  if (g_control.mode == TFakeMode::NoHeader || std::memcmp(header, kTag, sizeof kTag) != 0)
    return kError;
  return StoredSize(header);
}

#ifndef FAKE_APLIB_INCOMPLETE
FAKE_EXPORT std::uint32_t aPsafe_depack(const void* source, std::uint32_t source_length,
                                        void* destination, std::uint32_t destination_length) {
  const auto* header = static_cast<const unsigned char*>(source);
  // Another format's block (the binding's look at what the library checks) is not counted.
  if (std::memcmp(header, kTag, sizeof kTag) != 0) {
    constexpr char kProbeText[] = {'z', 'o', 'r', 'v', 'e', 'n', 't'};
    if (g_control.mode != TFakeMode::UncheckedRealFormat || source_length != 34 ||
        destination_length != sizeof kProbeText)
      return kError;
    std::memcpy(destination, kProbeText, sizeof kProbeText);
    return sizeof kProbeText;
  }
  ++g_control.depack_calls;
  if (g_control.mode == TFakeMode::DepackFails) return kError;
  if (g_control.mode == TFakeMode::DepackOverruns) return destination_length + 1;
  const std::uint32_t size = StoredSize(header);
  if (source_length != size + kFakeHeaderSize || size != destination_length) return kError;
  if (size > 0) std::memcpy(destination, header + kFakeHeaderSize, size);
  return size;
}
#endif
