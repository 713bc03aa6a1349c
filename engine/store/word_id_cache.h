// TWordIdCache: the indexing thread's memo of TISPELL::GetWordId, from a
// word's raw bytes and field to its term id, kind and stop flag, so that a
// word seen before skips lower-casing, the stop-word tests, stemming and the
// checksum. Beside each entry it keeps the row of the id in the word set of
// memory as last seen (a hint the caller checks before use: rows move when
// memory is written out).
//
// The table is direct-mapped: kSlots entries of 32 bytes (1 MB: a body's
// vocabulary misses a smaller table often, and a miss costs the whole
// normalisation; the scan asks for an entry a few words before its lookup,
// so that a lookup seldom waits for memory), a word of more
// than kMaxWordBytes bytes is never kept, a new word takes its slot from the
// word there. A hit gives exactly what GetWordId gives for the same word,
// field and settings; UseSettings empties the table when the TISPELL object
// or its settings (its generation, changed by Init) are not those the
// entries were made with. One object belongs to one TDocInserter and is used
// by the indexing thread alone.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "engine/store/indx_memory.h"
#include "engine/words/ispell.h"

class TWordIdCache {
 public:
  static constexpr size_t kSlotBits = 15;
  static constexpr size_t kSlots = size_t{1} << kSlotBits;
  static constexpr size_t kMaxWordBytes = 24;
  static constexpr uint16_t kNoRow = 0xFFFF;
  static_assert(TINDXMEMORY::kMaxRows < kNoRow, "a row index must fit a hint");

  // What a lookup gives: the term id (0: no term), the word's kind and stop
  // flag, the slot of the entry (kNoSlot when the word is not kept) and the
  // row hint the entry held (-1 for none), read while the entry is loaded.
  struct TResult {
    int32_t Id = 0;
    int Kind = 0;
    bool Stop = false;
    uint32_t Slot = kNoSlot;
    int32_t Row = -1;
  };
  static constexpr uint32_t kNoSlot = 0xFFFFFFFFu;

  TWordIdCache() = default;
  TWordIdCache(const TWordIdCache&) = delete;
  TWordIdCache& operator=(const TWordIdCache&) = delete;

  // Empties the table unless its entries were made with Ispell as it is now.
  void UseSettings(const TISPELL& Ispell);
  // Empties the table.
  void Clear();

  // Where the entry of a word lies: its key and slot (kNoSlot: the word is
  // not kept). Probe asks for the entry's memory, so that a lookup made a
  // few words later does not wait for it.
  struct TProbe {
    uint64_t Key[3];
    uint32_t Slot;
  };
  TProbe Probe(std::string_view Word, int Field);

  // The id of Word in Field (0: body, 1 to 19: the field tags) as
  // Ispell.GetWordId gives it, from the table when the word is there.
  TResult GetWordId(const TISPELL& Ispell, std::string_view Word, int Field) {
    return Lookup(Ispell, Word, Field, Probe(Word, Field));
  }
  // The same with the probe of Word and Field made before.
  TResult Lookup(const TISPELL& Ispell, std::string_view Word, int Field, const TProbe& At);

  // The row hint of the entry in Slot when it still holds Id, else -1.
  int32_t RowHint(uint32_t Slot, int32_t Id) const {
    if (Slot >= kSlots || !slots_) return -1;
    const TEntry& e = slots_[Slot];
    return e.Len != 0 && e.Id == Id && e.Row != kNoRow ? e.Row : -1;
  }
  // Keeps Row as the hint of the entry in Slot when it still holds Id.
  void SetRowHint(uint32_t Slot, int32_t Id, int32_t Row) {
    if (Slot >= kSlots || !slots_ || Row < 0 || Row >= kNoRow) return;
    TEntry& e = slots_[Slot];
    if (e.Len != 0 && e.Id == Id) e.Row = static_cast<uint16_t>(Row);
  }

  // Lookups answered from the table, and all lookups, since the last Clear.
  uint64_t Hits() const { return hits_; }
  uint64_t Lookups() const { return lookups_; }

 private:
  struct alignas(32) TEntry {
    uint64_t Key[3];  // the word's bytes, zero-padded
    int32_t Id;
    uint16_t Row;  // row hint, kNoRow for none
    uint8_t Len;   // 0: empty slot
    uint8_t Info;  // field in the low 5 bits, kind 1 in bit 5, stop in bit 6
  };
  static_assert(sizeof(TEntry) == 32, "an entry is half a cache line, never across two");

  std::unique_ptr<TEntry[]> slots_;
  const TISPELL* ispell_ = nullptr;
  uint64_t generation_ = 0;
  uint64_t hits_ = 0;
  uint64_t lookups_ = 0;
  // The normal form of the last word looked up but not found (its buffer is
  // reused).
  std::string normal_;
};
