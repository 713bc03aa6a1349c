// TPostingArena: size-class regions for the rows' postings.
#include "engine/store/posting_arena.h"

#include <cstring>
#include <new>

// Serves requests of up to kLargestClass bytes from a region given back in the same class, then
// from the current block, then from the next kept block, and adds a block only past the last one.
// Release feeds the free lists; Reset rewinds to the first block.
size_t TPostingArena::RegionSize(size_t Bytes) {
  if (Bytes > kLargestClass) return Bytes;
  return kSmallestClass << ClassOf(Bytes);
}

// The class of the smallest region that holds Size bytes (Size at most
// kLargestClass): the bit length of (Size - 1) / 32.
size_t TPostingArena::ClassOf(size_t Size) {
  const size_t units = (Size + kSmallestClass - 1) / kSmallestClass;
  // Size 100 gives 4 units, and the bit length of 3 is class 2, a 128-byte region. Zero or one
  // unit is answered apart because __builtin_clzll(0) is undefined.
  return units <= 1 ? 0 : static_cast<size_t>(64 - __builtin_clzll(units - 1));
}

uint8_t* TPostingArena::Allocate(size_t Bytes) {
  const size_t size = RegionSize(Bytes);
  if (size > kLargestClass) {
    large_.push_back({std::make_unique_for_overwrite<uint8_t[]>(size), size});
    return large_.back().Bytes.get();
  }
  const size_t c = ClassOf(size);
  if (uint8_t* region = free_[c]) {
    std::memcpy(&free_[c], region, sizeof(uint8_t*));
    return region;
  }
  // A region never spans two blocks; the tail left here stays uncut until Reset.
  if (block_ < blocks_.size() && used_ + size > kBlockBytes) {
    ++block_;
    used_ = 0;
  }
  if (block_ == blocks_.size()) {
    blocks_.reserve(blocks_.size() + 1);
    blocks_.push_back(std::make_unique_for_overwrite<uint8_t[]>(kBlockBytes));
    used_ = 0;
  }
  uint8_t* region = blocks_[block_].get() + used_;
  used_ += size;
  return region;
}

void TPostingArena::Release(uint8_t* Region, size_t Size) {
  if (!Region || Size > kLargestClass) return;  // large regions go at Reset
  const size_t c = ClassOf(Size);
  // The link overwrites the region's first bytes, so its contents must be copied out before the
  // release.
  std::memcpy(Region, &free_[c], sizeof(uint8_t*));
  free_[c] = Region;
}

void TPostingArena::Reset() {
  block_ = 0;
  used_ = 0;
  // Blocks are cut again from the start, so a stale list entry would hand out the same bytes
  // twice.
  for (uint8_t*& f : free_) f = nullptr;
  large_.clear();
}

void TPostingArena::FreeAll() {
  Reset();
  // Swapping with an empty vector also frees the capacity, which clear would keep.
  std::vector<std::unique_ptr<uint8_t[]>>().swap(blocks_);
  std::vector<TLarge>().swap(large_);
}

size_t TPostingArena::HeldBytes() const {
  size_t bytes = blocks_.size() * kBlockBytes;
  for (const TLarge& l : large_) bytes += l.Size;
  return bytes;
}
