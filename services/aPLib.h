// TaPLib: one loaded instance of the compression library, packing and unpacking one
// memory block at a time in the library's safe block format.
#pragma once

#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <string>

#include "aPLibud.h"
#include "platform.h"

// The library's file name beside the plugin.
#ifdef _WIN32
inline constexpr char16_t kAplibFileName[] = u"aplib64.dll";
#else
inline constexpr char16_t kAplibFileName[] = u"aplib64.so";
#endif

// The safe block's header: the least a packed block can be, and what the library reads
// to learn a block's unpacked size.
inline constexpr std::uint32_t kSafeHeaderSize = 24;

// The most bytes the library packs into one block (it refuses longer inputs). Another
// writer's blocks may be larger: reading takes any claim up to what the caller allows.
inline constexpr std::uint32_t kMaxBlockLength = 1u << 28;

class TaPLib {
  struct FreeDeleter {
    void operator()(void* p) const;
  };
  using THeapBuffer = std::unique_ptr<std::uint8_t[], FreeDeleter>;

 public:
  // An output buffer held apart from the object. SwapDestination exchanges it with the
  // object's own, so a caller can keep one packed block while the object packs the next
  // one into another buffer (which Pack grows when it is too small).
  class TBuffer {
   public:
    const std::uint8_t* Data() const { return bytes_.get(); }

   private:
    friend class TaPLib;
    THeapBuffer bytes_;
    std::uint32_t capacity_ = 0;
  };

  // Loads `directory` (the plugin's own, ending in a delimiter) + the library's file name and
  // resolves its six entry points; a library that is missing or incomplete fails as
  // unsupported.
  explicit TaPLib(const std::u16string& directory);
  ~TaPLib();
  TaPLib(const TaPLib&) = delete;
  TaPLib& operator=(const TaPLib&) = delete;

  void Pack();
  // Unpacks the block at Source. A block whose header claims more than `limit` bytes fails
  // as bad data before any buffer is taken; a claim that memory can't hold fails as out of
  // memory.
  void DePack(std::uint32_t limit = std::numeric_limits<std::uint32_t>::max());
  // What the safe block of `length` bytes at `block` says it unpacks to; nullopt when it
  // has no valid header. Uses nothing of the object's own state, so it may be asked while
  // another thread packs or unpacks with the object.
  std::optional<std::uint32_t> ClaimedSize(const void* block, std::uint32_t length) const;
  // The CRC-32 of what the last DePack unpacked, as the block's header states it, when the
  // library has shown that it refuses a block whose bytes don't match that CRC-32: the
  // caller need not take it again. nullopt when the caller must take it over the bytes.
  std::optional<std::uint32_t> CheckedCrc() const { return checked_crc_; }

  void SetSource(const void* source) { FSource = source; }
  const std::uint8_t* Destination() const { return FDestination.get(); }
  std::uint32_t Length() const { return FLength; }
  void SetLength(std::uint32_t length) { FLength = length; }

  void SwapDestination(TBuffer& buffer);

  // The library's progress callback while packing; none lets packing always go on.
  TaPack_Status CallBack = nullptr;
  // Handed to CallBack with every report.
  void* CallBackParam = nullptr;

 private:
  // A heap block of `size` bytes; an empty, non-null buffer for a size of 0.
  static THeapBuffer Allocate(std::uint32_t size);

  // Makes `buffer` hold at least `size` bytes, keeping it when it already does.
  static bool Reserve(THeapBuffer& buffer, std::uint32_t& capacity, std::uint32_t size);

  // Packing keeps its work memory and output buffer from block to block: a file's blocks
  // are never larger than its first, so they are taken once per file.
  THeapBuffer FWorkMem;
  std::uint32_t FWorkMemCapacity = 0;
  std::uint32_t FLength = 0;
  const void* FSource = nullptr;
  THeapBuffer FDestination;
  std::uint32_t FDestinationCapacity = 0;
  // Whether the library's aPsafe_depack checks the unpacked bytes' CRC-32, found at load.
  bool library_checks_crc_ = false;
  std::optional<std::uint32_t> checked_crc_;

  // The library and its entry points, resolved when it is loaded.
  TaP_workmem_size aP_workmem_size = nullptr;
  TaP_max_packed_size aP_max_packed_size = nullptr;
  TaP_depack_asm_safe aP_depack_asm_safe = nullptr;
  TaPsafe_pack aPsafe_pack = nullptr;
  TaPsafe_get_orig_size aPsafe_get_orig_size = nullptr;
  TaPsafe_depack aPsafe_depack = nullptr;
  platform::Library dll;
};
