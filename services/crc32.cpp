#include "crc32.h"

#include <array>
#include <cstddef>
#include <exception>

#include "failure.h"
#include "platform.h"

namespace {

constexpr std::uint32_t kPolynomial = 0xEDB88320u;  // IEEE 802.3, reflected
constexpr std::size_t kReadChunk = 32768;

constexpr std::array<std::uint32_t, 256> MakeTable() {
  std::array<std::uint32_t, 256> table{};
  for (std::uint32_t i = 0; i < 256; ++i) {
    std::uint32_t value = i;
    for (int bit = 0; bit < 8; ++bit) value = (value & 1u) ? (value >> 1) ^ kPolynomial : value >> 1;
    table[i] = value;
  }
  return table;
}

constexpr std::array<std::uint32_t, 256> kTable = MakeTable();
static_assert(kTable[1] == 0x77073096u && kTable[255] == 0x2D02EF8Du);

// One buffer for the whole module: the host makes one call at a time.
unsigned char g_read_buffer[kReadChunk];

void ShowFileError(const std::string& message, const std::u16string& path) {
  const std::u16string text =
      u"Error '" + platform::AnsiToUtf16(message) + u"' on file processing '" + path + u"'";
  platform::ShowMessageBox(platform::DesktopWindow(), text, u"Error",
                           platform::kMessageBoxInformation);
}

}  // namespace

std::uint32_t CrcUpdate(std::uint32_t crc, const void* buffer, std::uint32_t count) {
  const auto* bytes = static_cast<const unsigned char*>(buffer);
  for (std::uint32_t i = 0; i < count; ++i) crc = (crc >> 8) ^ kTable[(crc ^ bytes[i]) & 0xFFu];
  return crc;
}

std::uint32_t FileCrc32(const std::u16string& path) {
  std::uint32_t crc = 0xFFFFFFFFu;
  if (!platform::FileExists(path)) return ~crc;
  try {
    platform::File file(path, platform::Access::Read, platform::Share::ReadWrite,
                        platform::Disposition::OpenExisting);
    for (std::size_t got; (got = file.Read(g_read_buffer, kReadChunk)) != 0;)
      crc = CrcUpdate(crc, g_read_buffer, static_cast<std::uint32_t>(got));
  } catch (const std::exception& failure) {
    // The caller still gets an answer: what was reached before the failure.
    ShowFileError(failure.what(), path);
  }
  return ~crc;
}
