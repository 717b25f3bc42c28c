#include "aPLib.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>

#include "failure.h"
#include "little_endian.h"

namespace {

[[noreturn]] void Fail(TFailureKind kind, const char* message) { throw TFailure(kind, message); }

// Resolves one entry point; an incomplete library is refused before anything is called.
template <typename TEntry>
TEntry Entry(const platform::Library& dll, const char* name, const std::u16string& path) {
  void* address = dll.Resolve(name);
  if (address == nullptr)
    throw TFailure(TFailureKind::Unsupported, "The compression library \"" +
                                                  platform::Utf16ToAnsi(path) +
                                                  "\" lacks the entry point \"" + name + "\".");
  return reinterpret_cast<TEntry>(address);
}

// The library's progress callback when the caller sets none: packing always goes on.
std::uint32_t GoOn(std::uint32_t, std::uint32_t, std::uint32_t, void*) { return 1; }

// The seven bytes "zorvent" as one safe block of the library's format.
constexpr unsigned char kProbeText[] = {'z', 'o', 'r', 'v', 'e', 'n', 't'};
constexpr unsigned char kProbeBlock[] = {
    0x41, 0x50, 0x33, 0x32, 0x18, 0x00, 0x00, 0x00, 0x0A, 0x00, 0x00, 0x00,
    0xAA, 0x64, 0xF8, 0x4D, 0x07, 0x00, 0x00, 0x00, 0xBC, 0x5B, 0x9A, 0x03,  // orig_crc last
    0x7A, 0x03, 0x6F, 0x72, 0x76, 0x65, 0x6E, 0x74, 0x00, 0x00};
// Where the safe header keeps the CRC-32 of the unpacked bytes.
constexpr std::size_t kOrigCrcOffset = 20;

// Whether `depack` refuses a block whose unpacked bytes don't match its header's CRC-32: it
// must unpack the probe block, and refuse it once that CRC-32 is off by one bit. A library
// that does neither (another format, a stand-in) leaves the CRC-32 to the caller.
bool ChecksUnpackedCrc(TaPsafe_depack depack) {
  unsigned char block[sizeof kProbeBlock];
  std::memcpy(block, kProbeBlock, sizeof block);
  unsigned char text[sizeof kProbeText] = {};
  if (depack(block, sizeof block, text, sizeof text) != sizeof text ||
      std::memcmp(text, kProbeText, sizeof text) != 0)
    return false;
  block[kOrigCrcOffset] ^= 1;
  return depack(block, sizeof block, text, sizeof text) == APLIB_ERROR;
}

}  // namespace

void TaPLib::FreeDeleter::operator()(void* p) const { std::free(p); }

TaPLib::THeapBuffer TaPLib::Allocate(std::uint32_t size) {
  // The heap gives nothing for 0 bytes; an empty block still needs a buffer to point at.
  return THeapBuffer(static_cast<std::uint8_t*>(std::malloc(size == 0 ? 1 : size)));
}

bool TaPLib::Reserve(THeapBuffer& buffer, std::uint32_t& capacity, std::uint32_t size) {
  if (buffer && capacity >= size) return true;
  buffer.reset();
  capacity = 0;
  buffer = Allocate(size);
  if (!buffer) return false;
  capacity = size;
  return true;
}

void TaPLib::SwapDestination(TBuffer& buffer) {
  std::swap(FDestination, buffer.bytes_);
  std::swap(FDestinationCapacity, buffer.capacity_);
}

TaPLib::TaPLib(const std::u16string& directory) {
  const std::u16string path = directory + kAplibFileName;
  dll = platform::Library(path);
  if (!dll.IsLoaded())
    throw TFailure(TFailureKind::Unsupported,
                   "Cannot load the compression library \"" + platform::Utf16ToAnsi(path) + "\".");
  aP_workmem_size = Entry<TaP_workmem_size>(dll, "aP_workmem_size", path);
  aP_max_packed_size = Entry<TaP_max_packed_size>(dll, "aP_max_packed_size", path);
  aP_depack_asm_safe = Entry<TaP_depack_asm_safe>(dll, "aP_depack_asm_safe", path);
  aPsafe_pack = Entry<TaPsafe_pack>(dll, "aPsafe_pack", path);
  aPsafe_get_orig_size = Entry<TaPsafe_get_orig_size>(dll, "aPsafe_get_orig_size", path);
  aPsafe_depack = Entry<TaPsafe_depack>(dll, "aPsafe_depack", path);
  library_checks_crc_ = ChecksUnpackedCrc(aPsafe_depack);
}

TaPLib::~TaPLib() = default;

void TaPLib::Pack() {
  checked_crc_.reset();
  const std::uint32_t capacity = aP_max_packed_size(FLength);
  if (!Reserve(FDestination, FDestinationCapacity, capacity))
    Fail(TFailureKind::Memory, "Out of memory");
  if (!Reserve(FWorkMem, FWorkMemCapacity, aP_workmem_size(FLength)))
    Fail(TFailureKind::Memory, "Out of memory");
  FLength = aPsafe_pack(FSource, FDestination.get(), FLength, FWorkMem.get(),
                        CallBack != nullptr ? CallBack : GoOn, CallBackParam);
  // An answer beyond the buffer's size would let callers read past it.
  if (FLength > capacity) FLength = APLIB_ERROR;
  if (FLength == APLIB_ERROR) Fail(TFailureKind::Unsupported, "Compression error");
}

void TaPLib::DePack(std::uint32_t limit) {
  checked_crc_.reset();
  FDestination.reset();
  FDestinationCapacity = 0;
  const std::optional<std::uint32_t> claim = ClaimedSize(FSource, FLength);
  if (!claim) Fail(TFailureKind::BadData, "File is not packed with aPLib");
  const std::uint32_t size = *claim;
  // The claim comes from the data: a damaged header must not cost more memory than the
  // caller lets a block have.
  if (size > limit)
    throw TFailure(TFailureKind::BadData, "The block claims " + std::to_string(size) +
                                              " bytes, more than the " + std::to_string(limit) +
                                              " it may hold");
  FDestination = Allocate(size);
  if (!FDestination) Fail(TFailureKind::Memory, "Out of memory");
  FLength = aPsafe_depack(FSource, FLength, FDestination.get(), size);
  if (FLength > size) FLength = APLIB_ERROR;  // more than the header promised
  if (FLength == APLIB_ERROR) Fail(TFailureKind::BadData, "Decompression error");
  // The header is whole: ClaimedSize found one.
  if (library_checks_crc_ && FLength == size)
    checked_crc_ = LittleEndian32(static_cast<const unsigned char*>(FSource) + kOrigCrcOffset);
}

std::optional<std::uint32_t> TaPLib::ClaimedSize(const void* block, std::uint32_t length) const {
  // The library reads a whole header to learn the size: a shorter block has none.
  if (length < kSafeHeaderSize) return std::nullopt;
  const std::uint32_t size = aPsafe_get_orig_size(block);
  if (size == APLIB_ERROR) return std::nullopt;
  return size;
}
