/*
 * Keeps found documents as an array of items, a shared array of word positions that the items
 * point into by offset, and an optional hash table from document id to item index. SetSize comes
 * first, because it sets the capacities that Add and AppendItem check. Find expects items hashed
 * in ascending id order. Sort moves items without touching the table, so the stored indexes hold
 * only while that order stands.
 */
#include "engine/search/find_docs.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <utility>

#include "engine/common/quick_sort.h"

void TFINDDOCS::Clear() {
  Empty();
  // Swapping with an empty vector gives the memory back; clear alone would keep it.
  std::vector<int32_t>().swap(hash_);
  items_.reset();
  items_allocated_ = 0;
  positions_.reset();
  pos_allocated_ = 0;
}

void TFINDDOCS::Empty() {
  count_ = 0;
  capacity_ = 0;
  pos_used_ = 0;
  pos_capacity_ = 0;
  hash_count_ = 0;
  hash_size_ = 0;
  run_start_ = 0;
  run_end_ = 0;
  Cursor = 0;
  // Buffers up to kKeepBytes stay allocated for the next SetSize to reuse; larger ones are given
  // back.
  if (hash_.capacity() * sizeof(int32_t) > kKeepBytes) std::vector<int32_t>().swap(hash_);
  hash_.clear();
  if (items_allocated_ * sizeof(TFindDocItem) > kKeepBytes) {
    items_.reset();
    items_allocated_ = 0;
  }
  if (pos_allocated_ * sizeof(uint16_t) > kKeepBytes) {
    positions_.reset();
    pos_allocated_ = 0;
  }
}

bool TFINDDOCS::SetSize(int32_t N, int32_t M, bool WithHash, double Factor) {
  Empty();
  const int32_t capacity = (N >= 1 && N <= kMaxItems) ? N : kMaxItems;
  int32_t pos_capacity = kMaxPositions;
  if (M == kNoPositions)
    pos_capacity = 0;
  else if (M >= 1 && M <= kMaxPositions)
    pos_capacity = M;
  int32_t hash_size = 0;
  if (WithHash) {
    const double slots = std::nearbyint(static_cast<double>(capacity) * Factor);
    // Written as a negation so that a NaN from Factor also takes this branch and is not cast. With
    // capacity 1000, Factor 1.5 gives 1500 slots, while 0.5 gives fewer slots than items and so
    // falls to kMaxHashSlots.
    if (!(slots <= kMaxHashSlots) || slots < 1 || slots < capacity)
      hash_size = kMaxHashSlots;
    else
      hash_size = static_cast<int32_t>(slots);
  }
  // Items and positions are written before they are read: no need to
  // touch the pages of a large capacity that a small result never uses.
  if (items_allocated_ < static_cast<size_t>(capacity)) {
    items_.reset(static_cast<TFindDocItem*>(
        std::malloc(static_cast<size_t>(capacity) * sizeof(TFindDocItem))));
    items_allocated_ = items_ ? static_cast<size_t>(capacity) : 0;
  }
  if (!items_) {
    Clear();
    return false;
  }
  try {
    if (pos_capacity > 0 && pos_allocated_ < static_cast<size_t>(pos_capacity)) {
      // The old values are not needed, so the array is freed first and the two do not take up
      // memory together.
      positions_.reset();
      pos_allocated_ = 0;
      positions_ = std::make_unique_for_overwrite<uint16_t[]>(static_cast<size_t>(pos_capacity));
      pos_allocated_ = static_cast<size_t>(pos_capacity);
    }
    // -1 marks a free slot; the other values are item indexes.
    if (WithHash) hash_.assign(static_cast<size_t>(hash_size), -1);
  } catch (const std::bad_alloc&) {
    Clear();
    return false;
  }
  // Set only after the allocations have succeeded. After a failure capacity_ is still 0, so Add
  // and AppendItem refuse all items.
  capacity_ = capacity;
  pos_capacity_ = pos_capacity;
  hash_size_ = WithHash ? hash_size : 0;
  return true;
}

void TFINDDOCS::Add(const TFindDocItem& Item, bool WithHash) {
  if (count_ >= capacity_) return;
  TFindDocItem& slot = items_[count_];
  slot = Item;
  // An offset copied from Item would refer to another set's positions, so the new item starts
  // without any; SetPositions can attach them later.
  slot.PosOffset = 0;
  slot.PosCount = 0;
  // HashInsert reads the id from the item, so the slot is filled first; count_ is still the new
  // item's index here.
  if (WithHash) HashInsert(count_);
  ++count_;
}

// Only reserves room: the caller writes the NPos values through PosDest, and should do so before
// SetPositions is called, which may move the array. On false the set is unchanged.
bool TFINDDOCS::AppendItem(int32_t DocId, int32_t NPos, bool WithHash, uint16_t*& PosDest) {
  PosDest = nullptr;
  if (count_ >= capacity_ || NPos < 0) return false;
  if (static_cast<int64_t>(pos_used_) + NPos > pos_capacity_) return false;
  TFindDocItem& slot = items_[count_];
  slot.DocId = DocId;
  slot.PosOffset = pos_used_;
  slot.PosCount = NPos;
  slot.Weight = 1;
  if (NPos > 0) PosDest = positions_.get() + pos_used_;
  if (WithHash) HashInsert(count_);
  pos_used_ += NPos;
  ++count_;
  return true;
}

bool TFINDDOCS::ReservePositions(int64_t Wanted) {
  if (Wanted <= static_cast<int64_t>(pos_allocated_)) return true;
  // Grow the real allocation geometrically: the weighting appends a few
  // positions per item to sets of millions of items.
  const size_t size = std::max(static_cast<size_t>(Wanted), pos_allocated_ * 2);
  try {
    auto grown = std::make_unique_for_overwrite<uint16_t[]>(size);
    // positions_ may still be null when nothing is used, and memcpy must not get a null source.
    if (pos_used_ > 0)
      std::memcpy(grown.get(), positions_.get(), static_cast<size_t>(pos_used_) * sizeof(uint16_t));
    positions_ = std::move(grown);
    pos_allocated_ = size;
  } catch (const std::bad_alloc&) {
    return false;
  }
  return true;
}

// Appends the values at the end of the shared array and points the item at them; a block the item
// had before is not reused. Values must not point into this set's own positions, because growing
// frees the old array before the copy. If the values do not fit, the item keeps what it had.
void TFINDDOCS::SetPositions(int32_t Index, const uint16_t* Values, int32_t Start, int32_t N) {
  if (Index < 0 || Index >= count_ || N <= 0 || Start < 0) return;
  const int64_t needed = static_cast<int64_t>(pos_used_) + N;
  if (needed > kMaxPositions) return;
  int64_t capacity = pos_capacity_;
  while (capacity < needed) capacity += kPositionStep;
  if (!ReservePositions(capacity)) return;
  pos_capacity_ = static_cast<int32_t>(capacity);
  std::memcpy(positions_.get() + pos_used_, Values + Start,
              static_cast<size_t>(N) * sizeof(uint16_t));
  items_[Index].PosOffset = pos_used_;
  items_[Index].PosCount = N;
  pos_used_ += N;
}

bool TFINDDOCS::HashInsert(int32_t Index) {
  // Also refuses when there is no table: hash_size_ is then 0, and the remainder below would
  // divide by zero.
  if (Index < 0 || Index >= hash_size_) return false;
  ++hash_count_;
  const int32_t home = static_cast<int32_t>(static_cast<uint32_t>(items_[Index].DocId) %
                                            static_cast<uint32_t>(hash_size_));
  if (hash_[home] == -1) {
    hash_[home] = Index;
    return true;
  }
  int32_t slot;
  // Remembering the last run of taken slots saves probing it again. With 10 slots and ids 3, 13
  // and 23, id 3 takes slot 3, id 13 takes slot 4 and records the run 3..4, and id 23 starts
  // directly at slot 5. A run_start_ of 0 means that no run is remembered.
  if (run_start_ != 0 && run_start_ <= home && home <= run_end_) {
    // Every slot of the remembered run is taken: continue after it.
    slot = run_end_ + 1;
  } else {
    run_start_ = home;
    run_end_ = home + 1;
    slot = home + 1;
  }
  for (;; ++slot) {
    if (slot >= hash_size_) slot = 0;
    // Back at the home slot: the table is full and the item stays unhashed.
    if (slot == home) return false;
    if (hash_[slot] == -1) {
      hash_[slot] = Index;
      run_end_ = slot;
      // The probe wrapped past the end, so start and end no longer enclose a run; it is forgotten.
      if (slot < run_start_) run_start_ = 0;
      return true;
    }
  }
}

bool TFINDDOCS::Find(int32_t DocId, int32_t& Index) const {
  Index = -1;
  if (count_ == 0 || hash_count_ == 0) return false;
  // False tells a caller that the id lies past the last item; true with Index -1 means only that
  // this id is absent. With ids 10, 20 and 30, 25 gives true and -1, while 31 gives false.
  if (DocId > items_[count_ - 1].DocId) return false;
  if (DocId < items_[0].DocId) return true;
  // The same home slot as HashInsert (the id as unsigned), so that an id
  // that is not positive cannot index outside the table.
  const int32_t home =
      static_cast<int32_t>(static_cast<uint32_t>(DocId) % static_cast<uint32_t>(hash_size_));
  int32_t entry = hash_[home];
  if (entry == -1) return true;
  const int32_t first_id = items_[entry].DocId;
  if (first_id == DocId) {
    Index = entry;
    return true;
  }
  // Ids were hashed in ascending order, so a smaller id would have come while this slot was still
  // free and would be sitting in it.
  if (DocId < first_id) return true;
  for (int32_t slot = home + 1;; ++slot) {
    if (slot >= hash_size_) slot = 0;
    if (slot == home) return true;
    entry = hash_[slot];
    // Nothing is removed from the table singly, so a free slot ends the chain.
    if (entry == -1) return true;
    if (items_[entry].DocId == DocId) {
      Index = entry;
      return true;
    }
  }
}

void TFINDDOCS::Sort(TFindDocsOrder Order, int32_t Lo, int32_t Hi, bool Descending) {
  if (Lo == -1) Lo = 0;
  if (Hi == -1) Hi = count_ - 1;
  // An empty set gives Hi = -1 and returns here, as does a range of one item.
  if (Lo < 0 || Hi >= count_ || Lo >= Hi) return;
  if (Order == TFindDocsOrder::ByWeight)
    SortByWeight(Lo, Hi, Descending);
  else
    SortById(Lo, Hi);
}

// Both sorts are the engine's middle-pivot quicksort (quick_sort.h).
void TFINDDOCS::SortByWeight(int32_t Lo, int32_t Hi, bool Descending) {
  MiddlePivotQuickSort(
      items_.get(), Lo, Hi, [](const TFindDocItem& d) { return d.Weight; },
      [Descending](int32_t x, int32_t w) {
        // A negative result puts x before w: for weights 5 and 3, descending gives -1 and
        // ascending gives 1.
        if (x == w) return 0;
        return ((x > w) == Descending) ? -1 : 1;
      });
}

void TFINDDOCS::SortById(int32_t Lo, int32_t Hi) {
  // Ids are compared as signed numbers, as Find does, and without subtraction, which could
  // overflow.
  MiddlePivotQuickSort(
      items_.get(), Lo, Hi, [](const TFindDocItem& d) { return d.DocId; },
      [](int32_t x, int32_t p) { return x < p ? -1 : (x > p ? 1 : 0); });
}
