/*
 * Collects document records, bins and word postings in fixed-capacity buffers, and refuses an add
 * once a limit is reached so that the caller can act on it. SetSize must come first, since every
 * capacity starts at zero. A posting goes through AddPosting, which finds or creates the word's
 * row by way of an open-addressing hash and lets AddToRow extend the row's buffer in the arena.
 * Rows, hash, row count and the accounted postings size have to change together, so the methods
 * that remove rows compact the table and then refill the hash.
 */
#include "engine/store/indx_memory.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <string>

#include "engine/common/indx_conf_base.h"
#include "engine/store/index_files_format.h"
#include "platform/little_endian.h"

TINDXMEMORY::TINDXMEMORY(TIndxConfBase* Conf) : conf_(Conf), Log(ConfLogOf(Conf)) {}

// Sizes the parts chosen by Docs, Words and Bins and empties them. With CheckWords, a word set
// that already holds rows is left alone. If memory runs out, the chosen parts are cleared and the
// result is false.
bool TINDXMEMORY::SetSize(int32_t DocCapacity, int32_t RowCapacity, int32_t BinsCapacity, bool Docs,
                          bool Words, bool Bins, bool CheckWords) {
  DocCapacity = std::clamp(DocCapacity, 0, kMaxDocs);
  RowCapacity = std::clamp(RowCapacity, 0, kMaxRows);
  BinsCapacity = std::clamp(BinsCapacity, 0, kMaxBins);
  bool words = Words;
  if (Words) {
    if (CheckWords) {
      if (row_count_ > 0) {
        Log("[MEM_SET_SIZE] check_words, don't realloc mem", TIndxLog::kDetail);
        words = false;
      } else {
        Log("[MEM_SET_SIZE] check_words, realloc mem", TIndxLog::kDetail);
      }
    } else {
      Log("[MEM_SET_SIZE] not check_words", TIndxLog::kDetail);
    }
  }
  // Buffers of records and bins that already have the asked size are
  // emptied and kept: the saves during a run empty them again and again, and
  // a new buffer would be allocated and zeroed each time (readers go by the
  // counts, never past them).
  const bool keep_docs = Docs && doc_capacity_ == DocCapacity &&
                         docs_.size() == static_cast<size_t>(DocCapacity) * kDocRecSize;
  const bool keep_bins =
      Bins && bins_capacity_ == BinsCapacity && bins_.size() == static_cast<size_t>(BinsCapacity);
  // The word set's buffers are kept the same way: the arena's blocks and the
  // row table are filled again by the next save.
  const bool keep_words = words && row_capacity_ == RowCapacity;
  // Old buffers are freed before new ones are allocated, so the two never take up memory at the
  // same time.
  Clear(Docs && !keep_docs, words && !keep_words, Bins && !keep_bins);
  if (keep_words) ResetWords();
  if (keep_docs) doc_count_ = 0;
  if (keep_bins) bins_used_ = 0;
  try {
    if (Docs && !keep_docs) {
      docs_.assign(static_cast<size_t>(DocCapacity) * kDocRecSize, 0);
      doc_capacity_ = DocCapacity;
    }
    if (Bins && !keep_bins) {
      bins_.assign(static_cast<size_t>(BinsCapacity), 0);
      bins_capacity_ = BinsCapacity;
    }
    if (words) {
      rows_.reserve(static_cast<size_t>(RowCapacity));
      // Five slots per row keep the table at most one fifth full and the probe runs short: 40,000
      // rows get 200,000 slots. This also wipes the row indexes that ResetWords leaves behind.
      hash_.assign(static_cast<size_t>(RowCapacity) * 5, -1);
      row_capacity_ = RowCapacity;
      sorted_ = false;
    }
  } catch (const std::bad_alloc&) {
    Log("Exception TINDXMemory.SetSize 2", TIndxLog::kError);
    // Uses words, not Words: rows that CheckWords protected must survive a failure in the other
    // parts.
    Clear(Docs, words, Bins);
    return false;
  }
  return true;
}

// Swapping with an empty vector gives the memory back, which clear() would not do.
void TINDXMEMORY::Clear(bool Docs, bool Words, bool Bins) {
  if (Docs) {
    std::vector<uint8_t>().swap(docs_);
    doc_capacity_ = 0;
    doc_count_ = 0;
  }
  if (Bins) {
    std::vector<uint8_t>().swap(bins_);
    bins_capacity_ = 0;
    bins_used_ = 0;
  }
  if (Words) {
    ResetWords();
    std::vector<TWordRow>().swap(rows_);
    std::vector<int32_t>().swap(hash_);
    row_capacity_ = 0;
    arena_.FreeAll();
  }
}

// hash_ keeps its old row indexes here. Clear frees the table and SetSize refills it with -1, so a
// new caller has to do one or the other.
void TINDXMEMORY::ResetWords() {
  Log("[MEM_CLEAR] clear words mem", TIndxLog::kDetail);
  rows_.clear();
  row_count_ = 0;
  sorted_ = false;
  postings_size_ = 0;
  arena_.Reset();
}

// ---- temp bin ---------------------------------------------------------------

bool TINDXMEMORY::BinTemp_SetSize(int32_t CoordCapacity, int32_t FragCapacity) {
  temp_coords_used_ = 0;
  temp_frags_used_ = 0;
  try {
    temp_coords_.assign(static_cast<size_t>(std::max(CoordCapacity, 0)), 0);
    temp_coords_.shrink_to_fit();
    // Remembered so that BinTemp_Reset knows what size to return to after a large document.
    temp_coords_start_ = temp_coords_.size();
  } catch (const std::bad_alloc&) {
    Log("Exception TINDXMemory.BinTemp_SetSize 1", TIndxLog::kError);
    return false;
  }
  try {
    temp_frags_.assign(static_cast<size_t>(std::max(FragCapacity, 0)), 0);
    temp_frags_.shrink_to_fit();
    temp_frags_start_ = temp_frags_.size();
  } catch (const std::bad_alloc&) {
    Log("Exception TINDXMemory.SetSize 2", TIndxLog::kError);
    return false;
  }
  return true;
}

void TINDXMEMORY::BinTemp_Reset() {
  temp_coords_used_ = 0;
  temp_frags_used_ = 0;
  // Shrink a part that grew for a large document back to its starting size.
  if (temp_coords_.size() > temp_coords_start_) {
    temp_coords_.resize(temp_coords_start_);
    // Memory is given back only when the excess is large, to avoid reallocating after each
    // document: with a starting size of 10,000 the capacity must exceed 105,536.
    if (temp_coords_.capacity() > 4 * temp_coords_start_ + 65536) temp_coords_.shrink_to_fit();
  }
  if (temp_frags_.size() > temp_frags_start_) {
    temp_frags_.resize(temp_frags_start_);
    if (temp_frags_.capacity() > 4 * temp_frags_start_ + 65536) temp_frags_.shrink_to_fit();
  }
}

// Grows the part when needed, so the starting size is no limit. A Count of zero or less writes
// nothing and counts as success.
bool TINDXMEMORY::BinTemp_Coords_Write(const uint8_t* Data, int32_t Count) {
  if (Count <= 0) return true;
  size_t need = temp_coords_used_ + static_cast<size_t>(Count);
  if (need > temp_coords_.size()) {
    try {
      temp_coords_.resize(need);
    } catch (const std::bad_alloc&) {
      Log("Exception TINDXMemory.BinTemp_Coords_Write", TIndxLog::kError);
      return false;
    }
  }
  std::memcpy(temp_coords_.data() + temp_coords_used_, Data, static_cast<size_t>(Count));
  temp_coords_used_ = need;
  return true;
}

// ---- bins and records ---------------------------------------------------------

bool TINDXMEMORY::AppendBin(const uint8_t* Data, int32_t Count, bool& TooBig) {
  // TooBig separates data that would not fit even into empty bins from data that only lacks room
  // now. With 1,499,000 of 1,500,000 bytes used, adding 2,000 fails with TooBig false.
  TooBig = Count > bins_capacity_;
  if (Count < 0 || Count > bins_capacity_ - bins_used_) return false;
  if (Count > 0) std::memcpy(bins_.data() + bins_used_, Data, static_cast<size_t>(Count));
  bins_used_ += Count;
  return true;
}

// Copies the offset table and leaves the temp part filled; BinTemp_Reset empties it.
bool TINDXMEMORY::TempCoordsToBin(bool& TooBig) {
  return AppendBin(temp_coords_.data(), static_cast<int32_t>(temp_coords_used_), TooBig);
}

bool TINDXMEMORY::TempBinToBin(bool& TooBig) {
  return AppendBin(temp_frags_.data(), static_cast<int32_t>(temp_frags_used_), TooBig);
}

// Returns the record's index counted from 0, or -1 when the records are full.
int32_t TINDXMEMORY::AddDoc(const uint8_t* Record) {
  if (doc_count_ >= doc_capacity_) return -1;
  std::memcpy(docs_.data() + static_cast<size_t>(doc_count_) * kDocRecSize, Record, kDocRecSize);
  return doc_count_++;
}

// ---- word set -----------------------------------------------------------------

bool TINDXMEMORY::HashInsert(int32_t RowIndex) {
  size_t n = hash_.size();
  if (n == 0) return false;
  // Linear probing from the home slot, wrapping at the end. It does not look for an equal WordId,
  // so the caller must know that the word has no row yet.
  uint32_t home = HomeSlot(rows_[RowIndex].WordId, n);
  uint32_t s = home;
  do {
    if (hash_[s] == -1) {
      hash_[s] = RowIndex;
      return true;
    }
    s = (s + 1 == n) ? 0 : s + 1;
  } while (s != home);
  return false;
}

// Returns the row index or -1. Slot is set only when the hash finds the row; a hit by binary
// search leaves it at -1.
int32_t TINDXMEMORY::FindWord(int32_t WordId, int32_t& Slot) const {
  Slot = -1;
  if (row_count_ == 0) return -1;
  if (sorted_) {
    int32_t lo = 0, hi = row_count_ - 1;
    while (lo <= hi) {
      int32_t mid = lo + (hi - lo) / 2;
      int32_t id = rows_[mid].WordId;
      if (id < WordId) {
        lo = mid + 1;
      } else if (id > WordId) {
        hi = mid - 1;
      } else {
        return mid;
      }
    }
  }
  // A miss in sorted rows also comes here. The hash may then hold indexes from before the sort,
  // but comparing WordId keeps a wrong row from being returned.
  size_t n = hash_.size();
  if (n == 0) return -1;
  uint32_t home = HomeSlot(WordId, n);
  uint32_t s = home;
  do {
    int32_t r = hash_[s];
    // An empty slot ends the search. This holds because entries are never taken out singly:
    // removing rows refills the whole table.
    if (r == -1) return -1;
    if (r < row_count_ && rows_[r].WordId == WordId) {
      Slot = static_cast<int32_t>(s);
      return r;
    }
    s = (s + 1 == n) ? 0 : s + 1;
  } while (s != home);
  return -1;
}

namespace {

// A new row starts with room for a few entries: most rows of a save hold
// one or two documents, and each growth is a copy.
constexpr size_t kFirstRowBytes = 32;

}  // namespace

// Returns the write position but leaves Used to the caller. With Used 30, BufSize 32 and N 8, need
// is 38 and the row asks for 64 bytes.
uint8_t* TINDXMEMORY::RoomFor(TWordRow& Row, size_t N) {
  const size_t need = static_cast<size_t>(Row.Used) + N;
  if (need > Row.BufSize) {
    const size_t want = std::max({need, static_cast<size_t>(Row.BufSize) * 2, kFirstRowBytes});
    // Allocate may throw, so it comes before any change to the row; the old region is released
    // only after its bytes are copied.
    uint8_t* grown = arena_.Allocate(want);
    if (Row.Used > 0) std::memcpy(grown, Row.Buf, static_cast<size_t>(Row.Used));
    arena_.Release(Row.Buf, Row.BufSize);
    Row.Buf = grown;
    Row.BufSize = static_cast<uint32_t>(TPostingArena::RegionSize(want));
  }
  return Row.Buf + Row.Used;
}

bool TINDXMEMORY::SetRowPostings(TWordRow& Row, const uint8_t* Data, size_t Bytes) {
  try {
    // The minimum size gives even an empty row a real buffer with room to grow.
    uint8_t* buf = arena_.Allocate(std::max(Bytes, kFirstRowBytes));
    if (Bytes > 0) std::memcpy(buf, Data, Bytes);
    Row.Buf = buf;
    Row.BufSize = static_cast<uint32_t>(TPostingArena::RegionSize(std::max(Bytes, kFirstRowBytes)));
  } catch (const std::bad_alloc&) {
    return false;
  }
  return true;
}

// Position 0 means a word without positions; repeating it for the same document adds nothing. A
// word must stay with one kind, because readers pick the entry layout from PosCount.
bool TINDXMEMORY::AddToRow(TWordRow& Row, uint16_t Position, int32_t DocId) {
  // The usual case first: one more position of the row's last document,
  // within the accounted capacity and the buffer.
  if (DocId == Row.LastDocId && Position != 0 && Row.Capacity <= kMaxRowBytes &&
      Row.Used + 2 < Row.Capacity && static_cast<uint32_t>(Row.Used) + 2 <= Row.BufSize) {
    uint8_t* data = Row.Buf;
    platform::le::Put16(data + Row.Used, Position);
    Row.Used += 2;
    Row.PosCount++;
    Row.LastDocPosCount++;
    // Steps back over the positions and the count itself. For the first entry with two positions,
    // Used is 12 and the count lies at 12 - 4 - 4 = 4.
    platform::le::PutI32(data + Row.Used - 2 * Row.LastDocPosCount - 4, Row.LastDocPosCount);
    return true;
  }
  // Tested before growing, so a row at exactly 100,000 may still take one more add and end
  // slightly above the limit.
  if (Row.Capacity > kMaxRowBytes) {
    Log("MEM > 100000", TIndxLog::kDetail);
    return false;
  }
  try {
    if (DocId != Row.LastDocId) {
      if (Position != 0) {
        // Capacity is only the accounted size; RoomFor looks after the real buffer. A new row goes
        // from 0 to 14 here, and its third position raises it to 28.
        if (Row.Used + 8 >= Row.Capacity) {
          Row.Capacity += kGrowWithPos;
          postings_size_ += kGrowWithPos;
        }
        uint8_t* p = RoomFor(Row, 8);
        platform::le::PutI32(p, DocId);
        // The count starts at 0 and is rewritten as each position is added.
        platform::le::PutI32(p + 4, 0);
        Row.Used += 8;
      } else {
        if (Row.Used + 4 >= Row.Capacity) {
          Row.Capacity += kGrowNoPos;
          postings_size_ += kGrowNoPos;
        }
        platform::le::PutI32(RoomFor(Row, 4), DocId);
        Row.Used += 4;
      }
      Row.DocCount++;
      Row.LastDocId = DocId;
      Row.LastDocPosCount = 0;
    }
    if (Position != 0) {
      if (Row.Used + 2 >= Row.Capacity) {
        Row.Capacity += kGrowWithPos;
        postings_size_ += kGrowWithPos;
      }
      platform::le::Put16(RoomFor(Row, 2), Position);
      Row.Used += 2;
      Row.PosCount++;
      Row.LastDocPosCount++;
      // Rewrite the count of the entry's header.
      int32_t header = Row.Used - 2 * Row.LastDocPosCount - 4;
      platform::le::PutI32(Row.Buf + header, Row.LastDocPosCount);
    }
  } catch (const std::bad_alloc&) {
    Log(Position != 0 ? "Exception TINDXMemory.AllocMemForWordDocsAndPos"
                      : "Exception TINDXMemory.AllocMemForWordDocsNoPos",
        TIndxLog::kError);
    return false;
  }
  return true;
}

bool TINDXMEMORY::AddPosting(int32_t WordId, uint16_t Position, int32_t DocId) {
  int32_t row = -1;
  return AddPosting(WordId, Position, DocId, row);
}

bool TINDXMEMORY::AddPosting(int32_t WordId, uint16_t Position, int32_t DocId, int32_t& Row) {
  // The reserve is kept free ahead of the add: a size of 4,999,860 is still accepted, 4,999,861 is
  // not.
  if (postings_size_ + kPostingReserve > kMaxPostingsSize) return false;
  // Term ids are unique over the rows, so a row holding WordId is its row.
  if (Row >= 0 && Row < row_count_ && rows_[Row].WordId == WordId)
    return AddToRow(rows_[Row], Position, DocId);
  int32_t slot;
  int32_t r = FindWord(WordId, slot);
  if (r >= 0) {
    Row = r;
    return AddToRow(rows_[r], Position, DocId);
  }
  if (row_count_ >= row_capacity_) return false;
  TWordRow row;
  row.WordId = WordId;
  if (!AddToRow(row, Position, DocId)) {
    // AddToRow has already counted the new row's capacity in the total, so it is taken out again.
    postings_size_ -= row.Capacity;
    return false;
  }
  rows_.push_back(std::move(row));
  // The row is pushed first because HashInsert reads its WordId from rows_; row_count_ rises only
  // once both steps have succeeded.
  if (!HashInsert(row_count_)) {
    postings_size_ -= rows_.back().Capacity;
    rows_.pop_back();
    return false;
  }
  Row = row_count_++;
  return true;
}

// Neither checks for a second row of the same word nor adds to the postings size; the caller sets
// that with SetPostingsSize.
bool TINDXMEMORY::AppendRow(TWordRow&& Row) {
  if (row_count_ >= row_capacity_) return false;
  rows_.push_back(std::move(Row));
  if (!HashInsert(row_count_)) {
    rows_.pop_back();
    return false;
  }
  row_count_++;
  return true;
}

// Moves rows without updating the hash, so lookups switch to binary search until RebuildHash runs.
void TINDXMEMORY::SortWLists() {
  if (row_count_ == 0) return;
  std::sort(rows_.begin(), rows_.end(),
            [](const TWordRow& a, const TWordRow& b) { return a.WordId < b.WordId; });
  sorted_ = true;
}

// Clearing sorted_ sends FindWord back to the hash, which matches the row order again after this.
void TINDXMEMORY::RebuildHash() {
  sorted_ = false;
  std::fill(hash_.begin(), hash_.end(), -1);
  for (int32_t i = 0; i < row_count_; ++i) HashInsert(i);
}

// Takes back the postings of one document. Only a row's last entry can be cut off this way, so
// DocId must be the document added most recently.
void TINDXMEMORY::DeleteWordsForLastDocId(int32_t DocId) {
  ConfLogOf(conf_)(
      [&] {
        return "[DeleteWordsForLastDocId] word_count=" + std::to_string(row_count_) +
               ", docspossize=" + std::to_string(postings_size_);
      },
      TIndxLog::kDetail);
  bool removed = false;
  size_t out = 0;
  for (size_t i = 0; i < rows_.size(); ++i) {
    TWordRow& row = rows_[i];
    if (row.LastDocId == DocId) {
      if (row.DocCount < 2) {
        postings_size_ -= row.Capacity;
        // TWordRow has no destructor, so dropping a row does not free its buffer; it must be
        // released by hand.
        arena_.Release(row.Buf, row.BufSize);
        removed = true;
        continue;
      }
      // Measured before the counts change, since it is computed from them: three positions make 8
      // + 6 = 14 bytes.
      int32_t bytes = row.LastEntryBytes();
      if (row.PosCount > 0) row.PosCount -= row.LastDocPosCount;
      row.DocCount--;
      row.Used -= bytes;
      postings_size_ += row.Used - row.Capacity;
      row.Capacity = row.Used;
      // The id of the entry now last is not looked up. With -1, the next add starts a new entry.
      row.LastDocId = -1;
      row.LastDocPosCount = 0;
    }
    if (out != i) rows_[out] = std::move(row);
    ++out;
  }
  rows_.resize(out);
  row_count_ = static_cast<int32_t>(out);
  // Without a removal every row keeps its index, and the hash still fits.
  if (removed) RebuildHash();
  ConfLogOf(conf_)(
      [&] {
        return "[DeleteWordsForLastDocId] new_word_count=" + std::to_string(row_count_) +
               ", new_docspossize=" + std::to_string(postings_size_);
      },
      TIndxLog::kDetail);
}

// Measures whole entries only. Ids 3, 5 and 9 without positions and LastId 5 give Bytes 8, Docs 2,
// LastId 5 and NextId 9.
TPostingsPrefix PostingsPrefixThrough(const uint8_t* Block, int32_t Length, bool WithPositions,
                                      int32_t LastId) {
  TPostingsPrefix prefix;
  int32_t at = 0;
  while (at + 4 <= Length) {
    const int32_t id = platform::le::GetI32(Block + at);
    if (id > LastId) {
      prefix.NextId = id;
      break;
    }
    int32_t n = 0;
    if (WithPositions) {
      if (at + 8 > Length) break;
      n = platform::le::GetI32(Block + at + 4);
      // Dividing the remaining bytes avoids the overflow that 2 * n could cause with a damaged
      // count. at still points to the start of the entry, so Bytes leaves it out.
      if (n < 0 || n > (Length - at - 8) / 2) break;
      at += 8 + 2 * n;
    } else {
      at += 4;
    }
    ++prefix.Docs;
    prefix.Positions += n;
    prefix.LastId = id;
    prefix.LastPositions = n;
  }
  prefix.Bytes = at;
  return prefix;
}

// Scans each row from its start, so it can cut several documents at once, unlike
// DeleteWordsForLastDocId.
void TINDXMEMORY::DropWordsAbove(int32_t LastId) {
  bool removed = false;
  size_t out = 0;
  for (size_t i = 0; i < rows_.size(); ++i) {
    TWordRow& row = rows_[i];
    const TPostingsPrefix kept = RowPrefixThrough(row, LastId);
    if (kept.Bytes < row.Used) {
      if (kept.Docs == 0) {
        postings_size_ -= row.Capacity;
        arena_.Release(row.Buf, row.BufSize);
        removed = true;
        continue;
      }
      // Capacity stays as it was, so postings_size_ needs no change for a shortened row.
      row.Used = kept.Bytes;
      row.DocCount = kept.Docs;
      if (row.PosCount > 0) row.PosCount = kept.Positions;
      row.LastDocId = kept.LastId;
      row.LastDocPosCount = kept.LastPositions;
    }
    if (out != i) rows_[out] = std::move(row);
    ++out;
  }
  rows_.resize(out);
  row_count_ = static_cast<int32_t>(out);
  if (removed) RebuildHash();
}

// The reverse of DeleteWordsForLastDocId: keeps only the entries of DocId and drops all other
// postings. Without RebuildHashToo the hash stays empty, and FindWord finds nothing until
// RebuildHash is called.
void TINDXMEMORY::PreserveWordsForLastDocId(int32_t DocId, bool RebuildHashToo) {
  ConfLogOf(conf_)(
      [&] {
        return "[PreserveWordsForLastDocId] Begin wcount=" + std::to_string(row_count_) +
               ", docspossize=" + std::to_string(postings_size_);
      },
      TIndxLog::kDetail);
  // Counted afresh from the rows that stay.
  postings_size_ = 0;
  sorted_ = false;
  std::fill(hash_.begin(), hash_.end(), -1);
  size_t out = 0;
  for (size_t i = 0; i < rows_.size(); ++i) {
    TWordRow& row = rows_[i];
    if (row.LastDocId != DocId) {
      arena_.Release(row.Buf, row.BufSize);
      continue;
    }
    if (row.DocCount >= 2) {
      int32_t bytes = row.LastEntryBytes();
      // The last entry moves to the front of the buffer. memmove is needed because the ranges can
      // overlap: with Used 30 and 20 bytes, offset 10 moves to 0.
      std::memmove(row.Buf, row.Buf + row.Used - bytes, static_cast<size_t>(bytes));
      row.Used = bytes;
      row.DocCount = 1;
      row.PosCount = row.PosCount > 0 ? row.LastDocPosCount : 0;
    }
    row.Capacity = row.Used;
    postings_size_ += row.Capacity;
    if (out != i) rows_[out] = std::move(row);
    ++out;
  }
  rows_.resize(out);
  row_count_ = static_cast<int32_t>(out);
  if (RebuildHashToo) {
    for (int32_t i = 0; i < row_count_; ++i) HashInsert(i);
  }
  ConfLogOf(conf_)(
      [&] {
        return "[PreserveWordsForLastDocId] new_word_count=" + std::to_string(row_count_) +
               ", new_docspossize=" + std::to_string(postings_size_);
      },
      TIndxLog::kDetail);
}
