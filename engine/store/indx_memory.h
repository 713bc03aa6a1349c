// TINDXMEMORY: the part of the index being built, held in memory until the
// store writes it out: the document records (416-byte "_d" records, encoded
// by the caller), the bins ("_b" entries of the documents inserted since the
// last write), the temp bin of the document being inserted (offset table and
// compressed fragments) and the word set (one row of postings per term id).
//
// Every change is made by the indexing thread under the engine's full lock
// (TIndxStore::LockIndx kind 1); search threads read rows (FindWord, Row) under
// their own connection's lock, which the full lock includes. The merge reads
// rows without a lock: only the indexing thread changes them.
//
// Limits (they decide when the store writes memory out, so they are kept as
// accounted capacities even though real buffers grow geometrically): 1,000
// records, 1,500,000 bin bytes, 40,000 rows, 5,000,000 postings bytes in all
// (each growth of a row counts 14 bytes with positions, 12 without) and
// 100,000 bytes per row.
//
// A row's postings are entries in ascending document id: {DocId int32, n
// int32, n x u16 position} for a word with positions, {DocId int32} without.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <utility>
#include <vector>

#include "engine/store/index_format.h"
#include "engine/store/posting_arena.h"
#include "platform/log.h"

class TIndxConfBase;

struct TWordRow {
  int32_t WordId = 0;
  int32_t DocCount = 0;
  int32_t Used = 0;             // bytes of Postings in use
  int32_t PosCount = 0;         // positions in the row
  int32_t Capacity = 0;         // accounted capacity of the postings buffer
  int32_t LastDocId = -1;       // last document added, -1 none
  int32_t LastDocPosCount = 0;  // positions of that document
  // The postings buffer, a region of the memory's arena of BufSize bytes
  // (at least Used; it doubles as the row grows). Readers go by Used: the
  // bytes past it are not initialised.
  uint8_t* Buf = nullptr;
  uint32_t BufSize = 0;

  const uint8_t* Data() const { return Buf; }
  // Bytes of the last entry (the entry of LastDocId).
  int32_t LastEntryBytes() const { return PosCount > 0 ? 8 + 2 * LastDocPosCount : 4; }
};

// The entries of a postings block (a row's, or a block of the fast dump)
// whose document ids are at most LastId: they come first, since the ids
// ascend. Bytes, Docs and Positions measure them, LastId and LastPositions
// are those of the last of them (-1 and 0 for none), and NextId is the id
// of the entry after them (0 when there is none, or the block ends in a
// damaged entry).
struct TPostingsPrefix {
  int32_t Bytes = 0;
  int32_t Docs = 0;
  int32_t Positions = 0;
  int32_t LastId = -1;
  int32_t LastPositions = 0;
  int32_t NextId = 0;
};
TPostingsPrefix PostingsPrefixThrough(const uint8_t* Block, int32_t Length, bool WithPositions,
                                      int32_t LastId);
inline TPostingsPrefix RowPrefixThrough(const TWordRow& Row, int32_t LastId) {
  return PostingsPrefixThrough(Row.Data(), Row.Used, Row.PosCount > 0, LastId);
}

class TINDXMEMORY {
 public:
  static constexpr int32_t kMaxDocs = 1000;
  static constexpr int32_t kMaxRows = 40000;
  static constexpr int32_t kMaxBins = 1500000;
  static constexpr int32_t kMaxPostingsSize = 5000000;
  static constexpr int32_t kMaxRowBytes = 100000;
  static constexpr int32_t kPostingReserve = 140;
  static constexpr int32_t kGrowWithPos = 14;
  static constexpr int32_t kGrowNoPos = 12;

  explicit TINDXMEMORY(TIndxConfBase* Conf = nullptr);
  TINDXMEMORY(const TINDXMEMORY&) = delete;
  TINDXMEMORY& operator=(const TINDXMEMORY&) = delete;

  bool SetSize(int32_t DocCapacity, int32_t RowCapacity, int32_t BinsCapacity, bool Docs,
               bool Words, bool Bins, bool CheckWords);
  void Clear(bool Docs, bool Words, bool Bins);

  // Temp bin of the document being inserted.
  bool BinTemp_SetSize(int32_t CoordCapacity, int32_t FragCapacity);
  void BinTemp_Reset();
  bool BinTemp_Coords_Write(const uint8_t* Data, int32_t Count);
  // The fragment part, appended to by the compression routine.
  std::vector<uint8_t>& TempFrags() { return temp_frags_; }
  size_t& TempFragsUsed() { return temp_frags_used_; }
  int32_t TempCoordsUsed() const { return static_cast<int32_t>(temp_coords_used_); }
  int32_t TempFragsUsedCount() const { return static_cast<int32_t>(temp_frags_used_); }
  const uint8_t* TempCoordsData() const { return temp_coords_.data(); }
  const uint8_t* TempFragsData() const { return temp_frags_.data(); }

  // Bins.
  bool AppendBin(const uint8_t* Data, int32_t Count, bool& TooBig);
  bool TempCoordsToBin(bool& TooBig);
  bool TempBinToBin(bool& TooBig);
  int32_t BinsUsed() const { return bins_used_; }
  int32_t BinsCapacity() const { return bins_capacity_; }
  const uint8_t* BinsData() const { return bins_.data(); }

  // Document records (416 bytes each, already encoded).
  int32_t AddDoc(const uint8_t* Record);
  int32_t DocCount() const { return doc_count_; }
  int32_t DocCapacity() const { return doc_capacity_; }
  const uint8_t* DocRecord(int32_t Index) const { return docs_.data() + Index * kDocRecSize; }

  // Word set.
  bool AddPosting(int32_t WordId, uint16_t Position, int32_t DocId);
  // The same, for a word whose row may be known: Row, when it is the row of
  // WordId, saves the search for it; after a successful add Row is the row
  // of WordId.
  bool AddPosting(int32_t WordId, uint16_t Position, int32_t DocId, int32_t& Row);
  int32_t FindWord(int32_t WordId, int32_t& Slot) const;
  void SortWLists();
  void RebuildHash();
  void DeleteWordsForLastDocId(int32_t DocId);
  // Removes every posting of a document above LastId (documents whose
  // records were lost, whose ids are given out again); rows left without an
  // entry go.
  void DropWordsAbove(int32_t LastId);
  void PreserveWordsForLastDocId(int32_t DocId, bool RebuildHashToo);

  // Where an add of WordId will touch memory, for the caller to prefetch
  // (a function that only prefetched would be dropped by the compiler as
  // having no effect). Row is the row WordId is thought to be in (-1: not
  // known). RecordAddress: the row's record, or, for a row not known, the
  // word's home slot in the hash. EndAddress, asked for later: the end of
  // the row's postings, or the record of the row that home slot names.
  // nullptr when there is nothing to load; an index that is out of date or
  // out of range only gives an address of no use.
  const char* RecordAddress(int32_t Row, int32_t WordId) const {
    if (Row >= 0 && Row < row_count_)
      return reinterpret_cast<const char*>(&rows_[static_cast<size_t>(Row)]);
    if (hash_.empty()) return nullptr;
    return reinterpret_cast<const char*>(&hash_[HomeSlot(WordId, hash_.size())]);
  }
  const char* EndAddress(int32_t Row, int32_t WordId) const {
    if (Row < 0 || Row >= row_count_ || rows_[static_cast<size_t>(Row)].WordId != WordId) {
      if (hash_.empty()) return nullptr;
      Row = hash_[HomeSlot(WordId, hash_.size())];
      if (Row < 0 || Row >= row_count_) return nullptr;
      return reinterpret_cast<const char*>(&rows_[static_cast<size_t>(Row)]);
    }
    const TWordRow& r = rows_[static_cast<size_t>(Row)];
    if (static_cast<uint32_t>(r.Used) >= r.BufSize) return nullptr;
    return reinterpret_cast<const char*>(r.Buf + r.Used);
  }

  int32_t RowCount() const { return row_count_; }
  int32_t RowCapacity() const { return row_capacity_; }
  const TWordRow& Row(int32_t Index) const { return rows_[Index]; }
  TWordRow& MutableRow(int32_t Index) { return rows_[Index]; }
  // Appends a row read back from a dump (no checks of the limits beyond the
  // row capacity); false when the rows are full.
  bool AppendRow(TWordRow&& Row);
  // Gives Row a buffer of its own holding the Bytes at Data (Used and the
  // counts are the caller's); false when no memory is left.
  bool SetRowPostings(TWordRow& Row, const uint8_t* Data, size_t Bytes);
  bool Sorted() const { return sorted_; }
  int64_t PostingsSize() const { return postings_size_; }
  void SetPostingsSize(int64_t Size) { postings_size_ = Size; }

 private:
  static uint32_t HomeSlot(int32_t Key, size_t Slots) {
    return static_cast<uint32_t>((static_cast<uint32_t>(Key) + 0x80000000u) % Slots);
  }
  bool HashInsert(int32_t RowIndex);
  bool AddToRow(TWordRow& Row, uint16_t Position, int32_t DocId);
  // Room for N more bytes after the row's Used ones, the buffer grown (at
  // least doubled) when it has less; throws std::bad_alloc.
  uint8_t* RoomFor(TWordRow& Row, size_t N);
  // Empties the word set and keeps its buffers for the next fill.
  void ResetWords();

  TIndxConfBase* conf_;
  // The configuration's log.
  TLogTo Log;

  std::vector<uint8_t> docs_;
  int32_t doc_capacity_ = 0;
  int32_t doc_count_ = 0;

  std::vector<uint8_t> bins_;
  int32_t bins_capacity_ = 0;
  int32_t bins_used_ = 0;

  std::vector<uint8_t> temp_coords_;
  size_t temp_coords_used_ = 0;
  size_t temp_coords_start_ = 0;
  std::vector<uint8_t> temp_frags_;
  size_t temp_frags_used_ = 0;
  size_t temp_frags_start_ = 0;

  std::vector<TWordRow> rows_;
  int32_t row_capacity_ = 0;
  int32_t row_count_ = 0;
  std::vector<int32_t> hash_;
  bool sorted_ = false;
  int64_t postings_size_ = 0;
  TPostingArena arena_;
};

// TMyMemoryManager: the memory checkpoint object the application hands to the
// engine. Its checkpoint operation does nothing.
class TMyMemoryManager {
 public:
  void CheckPoint(const char* /*Name*/) {}
};
