// TFINDDOCS: a set of found documents: the documents of one query term, of one
// node of a query, or the result of a whole search. One item per document,
// optionally the 16-bit word positions of each item (each item's positions
// contiguous in one shared array) and optionally a hash index by document id.
//
// Items keep the order in which they were added. The word lookup adds each
// source's documents in ascending id order and the set operations produce
// ascending ids from ascending inputs; Find and the set operations rely on
// that order. The result of a search is reordered by Sort afterwards.
//
// Limits: 10,000,000 items, 100,000,000 positions, 13,000,000 hash slots.
// The hash probes linearly with wrap-around from the home slot id mod slots
// (the id taken as unsigned 32-bit); a lookup stops at the first empty slot,
// and early when the slot holds a larger id (ids enter in ascending order).
//
// Not thread-safe: a set belongs to one search at a time, which works on it
// under its connection's lock. Allocation failures are reported as false.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

// One found document. The member initialisers serve items that callers
// build; a set's own item buffer is left unwritten until items are added.
struct TFindDocItem {
  int32_t DocId = 0;      // positive
  int32_t PosOffset = 0;  // index of the first position in the set's array
  int32_t PosCount = 0;   // positions of the item
  int32_t Weight = 1;     // relevance; every item is added with weight 1
};

// The orders of TFINDDOCS::Sort.
enum class TFindDocsOrder { ByWeight, ByDocId };

class TFINDDOCS {
 public:
  static constexpr int32_t kMaxItems = 10000000;
  static constexpr int32_t kMaxPositions = 100000000;
  static constexpr int32_t kMaxHashSlots = 13000000;
  // SetPositions grows the position capacity in steps of this many entries.
  static constexpr int32_t kPositionStep = 8000;
  // Arrays larger than this are not kept by Empty.
  static constexpr size_t kKeepBytes = 8u << 20;
  // M of SetSize for a set that keeps no positions.
  static constexpr int32_t kNoPositions = -2;
  // The hash factor every caller passes.
  static constexpr double kHashFactor = 1.7;

  TFINDDOCS() = default;
  TFINDDOCS(const TFINDDOCS&) = delete;
  TFINDDOCS& operator=(const TFINDDOCS&) = delete;

  // All counts 0 and the three arrays freed.
  void Clear();
  // All counts 0 as after Clear, but the arrays stay for the next SetSize,
  // except those above kKeepBytes, which are freed.
  void Empty();

  // Empties, then makes room for N items (1..10,000,000, anything else
  // means the maximum), M positions (kNoPositions: none; 1..100,000,000,
  // anything else the maximum) and, with WithHash, Round(capacity x Factor)
  // hash slots (the maximum when that is out of range or below the item
  // capacity). An array the set still has is used again when it is large
  // enough, so a set sized search after search does not touch fresh memory
  // each time. False, with the set cleared, when an allocation fails.
  bool SetSize(int32_t N, int32_t M, bool WithHash, double Factor = kHashFactor);

  // Stores Item at index Count with no positions (entered in the hash with
  // WithHash). A full set ignores the call.
  void Add(const TFindDocItem& Item, bool WithHash);

  // Appends an item for DocId with weight 1 and room for NPos positions
  // after the used ones, for the word lookup that copies the positions of a
  // postings entry straight in. PosDest receives where the NPos positions go
  // (nullptr when NPos is 0). False, and nothing added, when the set is full
  // or the positions do not fit its position capacity.
  bool AppendItem(int32_t DocId, int32_t NPos, bool WithHash, uint16_t*& PosDest);

  // Appends Values[Start .. Start+N-1] after the used positions (growing the
  // capacity by kPositionStep entries until they fit) and points item Index
  // at them. Nothing when Index is not an item, N is 0 or the positions
  // would pass kMaxPositions. Earlier positions of the item stay unreferenced.
  void SetPositions(int32_t Index, const uint16_t* Values, int32_t Start, int32_t N);

  // Enters item Index in the hash; false when Index is outside the hash or
  // the table is full.
  bool HashInsert(int32_t Index);

  // Looks DocId up by the hash. False when the set is empty, not hashed, or
  // DocId lies beyond the last item's id (the set holds no larger id).
  // Otherwise true, with Index the item holding DocId or -1 when none does.
  bool Find(int32_t DocId, int32_t& Index) const;

  TFindDocItem GetItem(int32_t Index) const { return items_[Index]; }
  uint16_t GetPosition(int32_t Index, int32_t J) const {
    return positions_[items_[Index].PosOffset + J];
  }

  // Sorts items Lo..Hi (-1 for either: the whole set) with the engine's
  // middle-pivot quicksort: by weight (heaviest first when Descending) or by
  // ascending id. Not stable; positions are not moved.
  void Sort(TFindDocsOrder Order, int32_t Lo, int32_t Hi, bool Descending);

  int32_t Count() const { return count_; }
  int32_t Capacity() const { return capacity_; }
  int32_t PosUsed() const { return pos_used_; }
  int32_t PosCapacity() const { return pos_capacity_; }
  int32_t HashCount() const { return hash_count_; }
  int32_t HashSize() const { return hash_size_; }
  int32_t HashSlot(int32_t Slot) const { return hash_[Slot]; }

  // Direct access for the lookup, the set operations and the weighting.
  TFindDocItem& Item(int32_t Index) { return items_[Index]; }
  const TFindDocItem& Item(int32_t Index) const { return items_[Index]; }
  const uint16_t* ItemPositions(int32_t Index) const {
    return positions_.get() + items_[Index].PosOffset;
  }

  // Per-set read position of the intersection, union and weighting loops.
  int32_t Cursor = 0;

 private:
  // Makes room for at least Wanted positions; false when that fails.
  bool ReservePositions(int64_t Wanted);
  void SortByWeight(int32_t Lo, int32_t Hi, bool Descending);
  void SortById(int32_t Lo, int32_t Hi);

  int32_t count_ = 0;
  int32_t capacity_ = 0;
  int32_t pos_used_ = 0;
  int32_t pos_capacity_ = 0;  // the capacity as the set accounts it
  int32_t hash_count_ = 0;
  int32_t hash_size_ = 0;
  int32_t run_start_ = 0;
  int32_t run_end_ = 0;
  // The items' block comes from malloc and is not written when it is
  // allocated (TFindDocItem's member initialisers would otherwise be run for
  // the whole capacity, up to 160 MB for a set sized for the maximum): the
  // items are implicit-lifetime aggregates, written by Add and AppendItem
  // before anything reads them.
  struct TFreeItems {
    void operator()(TFindDocItem* p) const { std::free(p); }
  };
  std::vector<int32_t> hash_;
  std::unique_ptr<TFindDocItem[], TFreeItems> items_;
  std::unique_ptr<uint16_t[]> positions_;
  size_t pos_allocated_ = 0;    // entries really allocated (grows geometrically)
  size_t items_allocated_ = 0;  // items really allocated
};
