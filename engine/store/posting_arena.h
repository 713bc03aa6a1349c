// TPostingArena: where the rows of the word lists in memory keep their
// postings. A row's buffer starts small and doubles as the row grows, tens
// of thousands of rows between two saves of memory; taken from the general
// heap each growth is an allocation, a copy and a free with the heap's
// bookkeeping, and each save frees every buffer. Here a buffer is a region of
// a size class (32 bytes times a power of two, up to kLargestClass) cut from
// large blocks that the arena keeps; a region given back goes on the free
// list of its class and is the next one handed out of that class. Reset
// forgets every region at once and keeps the blocks for the next fill, so a
// save frees nothing one by one. Regions larger than the largest class (a
// damaged dump's row, say) are allocated apart and freed by Reset.
//
// Region bytes are not initialised. An arena belongs to one TINDXMEMORY and
// is used under its owner's locks; it is neither copied nor moved.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

class TPostingArena {
 public:
  static constexpr size_t kSmallestClass = 32;
  static constexpr size_t kClassCount = 13;  // 32 bytes to 128 KB
  static constexpr size_t kLargestClass = kSmallestClass << (kClassCount - 1);
  static constexpr size_t kBlockBytes = size_t{1} << 20;

  TPostingArena() = default;
  TPostingArena(const TPostingArena&) = delete;
  TPostingArena& operator=(const TPostingArena&) = delete;

  // The size of the region Allocate gives for Bytes: the smallest class that
  // holds them, or Bytes itself above the largest class.
  static size_t RegionSize(size_t Bytes);

  // A region of RegionSize(Bytes) bytes. Throws std::bad_alloc when no
  // memory is left (the arena is unchanged then).
  uint8_t* Allocate(size_t Bytes);
  // Gives back a region of Size bytes (RegionSize of what was asked) that
  // Allocate handed out since the last Reset.
  void Release(uint8_t* Region, size_t Size);

  // Forgets every region; the blocks are kept for the regions to come.
  void Reset();
  // Forgets every region and frees the blocks too.
  void FreeAll();

  // Bytes of the blocks and large regions held (for tests and logs).
  size_t HeldBytes() const;

 private:
  static size_t ClassOf(size_t Size);

  std::vector<std::unique_ptr<uint8_t[]>> blocks_;
  size_t block_ = 0;  // the block regions are cut from
  size_t used_ = 0;   // bytes of it cut so far
  // The first free region of each class; each free region holds the
  // address of the next one in its first bytes.
  uint8_t* free_[kClassCount] = {};
  struct TLarge {
    std::unique_ptr<uint8_t[]> Bytes;
    size_t Size;
  };
  std::vector<TLarge> large_;
};
