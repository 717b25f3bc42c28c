#include "crc32.h"

#include <array>
#include <cstddef>
#include <exception>

#include "failure.h"
#include "platform.h"

namespace {

constexpr std::uint32_t kPolynomial = 0xEDB88320u;  // IEEE 802.3, reflected
constexpr std::size_t kReadChunk = 32768;

using TCrcTables = std::array<std::array<std::uint32_t, 256>, 8>;

// Table 0 is the classic byte table; table k advances a byte k more zero bytes, so eight
// bytes can be folded in at once ("slicing by eight") with the same result.
constexpr TCrcTables MakeTables() {
  TCrcTables tables{};
  for (std::uint32_t i = 0; i < 256; ++i) {
    std::uint32_t value = i;
    for (int bit = 0; bit < 8; ++bit) value = (value & 1u) ? (value >> 1) ^ kPolynomial : value >> 1;
    tables[0][i] = value;
  }
  for (std::size_t k = 1; k < 8; ++k)
    for (std::uint32_t i = 0; i < 256; ++i)
      tables[k][i] = (tables[k - 1][i] >> 8) ^ tables[0][tables[k - 1][i] & 0xFFu];
  return tables;
}

constexpr TCrcTables kTables = MakeTables();
constexpr const std::array<std::uint32_t, 256>& kTable = kTables[0];
static_assert(kTable[1] == 0x77073096u && kTable[255] == 0x2D02EF8Du);

std::uint32_t LoadLittleEndian32(const unsigned char* p) {
  return std::uint32_t(p[0]) | (std::uint32_t(p[1]) << 8) | (std::uint32_t(p[2]) << 16) |
         (std::uint32_t(p[3]) << 24);
}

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
  for (; count >= 8; count -= 8, bytes += 8) {
    const std::uint32_t low = crc ^ LoadLittleEndian32(bytes);
    const std::uint32_t high = LoadLittleEndian32(bytes + 4);
    crc = kTables[7][low & 0xFF] ^ kTables[6][(low >> 8) & 0xFF] ^ kTables[5][(low >> 16) & 0xFF] ^
          kTables[4][low >> 24] ^ kTables[3][high & 0xFF] ^ kTables[2][(high >> 8) & 0xFF] ^
          kTables[1][(high >> 16) & 0xFF] ^ kTables[0][high >> 24];
  }
  for (; count > 0; --count, ++bytes) crc = (crc >> 8) ^ kTable[(crc ^ *bytes) & 0xFFu];
  return crc;
}

namespace {

// Feeds the whole file to `crc`; a failure to open or read it is thrown, with `crc` holding
// what was reached.
void FeedFile(const std::u16string& path, std::uint32_t& crc) {
  platform::File file(path, platform::Access::Read, platform::Share::ReadWrite,
                      platform::Disposition::OpenExisting);
  for (std::size_t got; (got = file.Read(g_read_buffer, kReadChunk)) != 0;)
    crc = CrcUpdate(crc, g_read_buffer, static_cast<std::uint32_t>(got));
}

}  // namespace

std::uint32_t CheckedFileCrc32(const std::u16string& path) {
  std::uint32_t crc = 0xFFFFFFFFu;
  FeedFile(path, crc);
  return ~crc;
}

std::uint32_t FileCrc32(const std::u16string& path) {
  std::uint32_t crc = 0xFFFFFFFFu;
  if (!platform::FileExists(path)) return ~crc;
  try {
    FeedFile(path, crc);
  } catch (const std::exception& failure) {
    // The caller still gets an answer: what was reached before the failure.
    ShowFileError(failure.what(), path);
  }
  return ~crc;
}
