/*
 * Exercises the in-memory word store: postings go in as word id, position and document, and the
 * tests decode a word's packed bytes to compare them with what was added. Each test gets a freshly
 * sized store, and rows are looked up by word id because sorting and deleting can move or drop
 * them. Around this, the tests pin down the size limits, the undo or retention of the latest
 * document, lookup in both sorted and hashed state, and the buffers for documents and bins.
 */
#include "engine/store/indx_memory.h"

#include <gtest/gtest.h>

#include <vector>

#include "engine/store/index_files_format.h"

namespace {

struct Entry {
  int32_t doc;
  std::vector<uint16_t> pos;
};

// Decodes a row's postings.
std::vector<Entry> Entries(const TWordRow& row) {
  std::vector<Entry> out;
  const uint8_t* p = row.Data();
  int32_t at = 0;
  // An entry is a 4-byte document id, followed, if the row has positions, by a 4-byte count and
  // that many 2-byte positions. PosCount is the row's total, so it fixes the layout for the whole
  // row: document 1 at position 4 takes 4 + 4 + 2 = 10 bytes, at position 0 just 4.
  while (at < row.Used) {
    Entry e;
    e.doc = platform::le::GetI32(p + at);
    at += 4;
    if (row.PosCount > 0) {
      int32_t n = platform::le::GetI32(p + at);
      at += 4;
      for (int32_t i = 0; i < n; ++i, at += 2) e.pos.push_back(platform::le::Get16(p + at));
    }
    out.push_back(e);
  }
  return out;
}

class MemoryTest : public ::testing::Test {
 protected:
  // Sizes the store for 1000 document slots, 40000 word rows and 1500000 bytes of bins; the limits
  // tested below follow from these numbers.
  void SetUp() override { ASSERT_TRUE(mem.SetSize(1000, 40000, 1500000, true, true, true, false)); }
  const TWordRow* RowOf(int32_t id) {
    int32_t slot;
    // A negative result means the word has no row, which callers see as a null pointer.
    int32_t r = mem.FindWord(id, slot);
    return r < 0 ? nullptr : &mem.Row(r);
  }
  TINDXMEMORY mem;
};

}  // namespace

TEST_F(MemoryTest, SameWordTwiceInOneDocument) {
  // Position 0: one entry. Non-zero positions: both kept in order, equal ones too.
  ASSERT_TRUE(mem.AddPosting(7, 0, 1));
  ASSERT_TRUE(mem.AddPosting(7, 0, 1));
  ASSERT_TRUE(mem.AddPosting(8, 5, 1));
  ASSERT_TRUE(mem.AddPosting(8, 5, 1));
  ASSERT_TRUE(mem.AddPosting(8, 3, 1));
  ASSERT_TRUE(mem.AddPosting(8, 9, 2));
  auto e7 = Entries(*RowOf(7));
  ASSERT_EQ(e7.size(), 1u);
  EXPECT_EQ(RowOf(7)->DocCount, 1);
  auto e8 = Entries(*RowOf(8));
  ASSERT_EQ(e8.size(), 2u);
  EXPECT_EQ(e8[0].pos, (std::vector<uint16_t>{5, 5, 3}));
  EXPECT_EQ(e8[1].doc, 2);
  // PosCount sums over documents: three positions in document 1 and one in document 2.
  EXPECT_EQ(RowOf(8)->PosCount, 4);
  EXPECT_EQ(RowOf(8)->DocCount, 2);
}

TEST_F(MemoryTest, CapacityAccountingGrowsByFixedSteps) {
  ASSERT_TRUE(mem.AddPosting(1, 0, 1));  // 12 bytes accounted
  ASSERT_TRUE(mem.AddPosting(2, 4, 1));  // 14 bytes accounted
  EXPECT_EQ(RowOf(1)->Capacity, 12);
  EXPECT_EQ(RowOf(2)->Capacity, 14);
  // The total counts the capacity of the rows, 12 + 14, not the bytes used in them.
  EXPECT_EQ(mem.PostingsSize(), 26);
  ASSERT_TRUE(mem.AddPosting(2, 4, 1));  // 10 + 2 >= 14: grows
  ASSERT_TRUE(mem.AddPosting(2, 4, 1));
  EXPECT_EQ(RowOf(2)->Capacity, 28);
}

TEST_F(MemoryTest, RowsFullRefusesNewWordUntilCleared) {
  TINDXMEMORY small;
  ASSERT_TRUE(small.SetSize(10, 3, 100, true, true, true, false));
  EXPECT_TRUE(small.AddPosting(1, 0, 1));
  EXPECT_TRUE(small.AddPosting(2, 0, 1));
  EXPECT_TRUE(small.AddPosting(3, 0, 1));
  EXPECT_FALSE(small.AddPosting(4, 0, 1));
  EXPECT_TRUE(small.AddPosting(3, 0, 2));  // an existing word still takes postings
  // The refused word must not leave a row behind.
  EXPECT_EQ(small.RowCount(), 3);
  ASSERT_TRUE(small.SetSize(10, 3, 100, false, true, false, false));
  EXPECT_TRUE(small.AddPosting(4, 0, 3));
}

TEST_F(MemoryTest, RowPast100000BytesRefusesPostings) {
  int32_t doc = 1;
  // The null test lets the loop start before word 5 has a row. The limit is checked against
  // capacity, so postings are accepted until a growth step takes the row past it.
  while (RowOf(5) == nullptr || RowOf(5)->Capacity <= TINDXMEMORY::kMaxRowBytes) {
    ASSERT_TRUE(mem.AddPosting(5, 0, doc++));
  }
  EXPECT_FALSE(mem.AddPosting(5, 0, doc));
  // The limit is per row: another word still takes the same document.
  EXPECT_TRUE(mem.AddPosting(6, 0, doc));
}

TEST_F(MemoryTest, PostingsSizeLimitKeepsA140ByteReserve) {
  // 4999860 plus the reserve of 140 is exactly 5000000 and still passes; one byte more is refused.
  // The accepted posting then adds its 12 bytes, giving 4999872.
  mem.SetPostingsSize(4999861);
  EXPECT_FALSE(mem.AddPosting(1, 0, 1));
  mem.SetPostingsSize(4999860);
  EXPECT_TRUE(mem.AddPosting(1, 0, 1));
  EXPECT_EQ(mem.PostingsSize(), 4999872);
}

TEST_F(MemoryTest, DeleteWordsForLastDocIdUndoesOneDocument) {
  ASSERT_TRUE(mem.AddPosting(1, 3, 1));
  ASSERT_TRUE(mem.AddPosting(1, 4, 2));
  ASSERT_TRUE(mem.AddPosting(1, 5, 2));
  ASSERT_TRUE(mem.AddPosting(2, 0, 2));  // only document of word 2
  ASSERT_TRUE(mem.AddPosting(3, 0, 1));
  mem.DeleteWordsForLastDocId(2);
  EXPECT_EQ(RowOf(2), nullptr);
  ASSERT_NE(RowOf(1), nullptr);
  EXPECT_EQ(RowOf(1)->DocCount, 1);
  // Of positions 3, 4 and 5 only the first belongs to document 1, so the count drops from 3 to 1.
  EXPECT_EQ(RowOf(1)->PosCount, 1);
  EXPECT_EQ(Entries(*RowOf(1)).size(), 1u);
  // The removed document was the row's last one, so the row no longer names a last document.
  EXPECT_EQ(RowOf(1)->LastDocId, -1);
  ASSERT_NE(RowOf(3), nullptr);
  int64_t total = 0;
  for (int32_t i = 0; i < mem.RowCount(); ++i) total += mem.Row(i).Capacity;
  // The accounted total must fall with the dropped row, or the size limit would be reached too
  // early.
  EXPECT_EQ(mem.PostingsSize(), total);
}

TEST_F(MemoryTest, PreserveWordsKeepsEveryRowOfTheLastDocument) {
  ASSERT_TRUE(mem.AddPosting(1, 3, 1));
  ASSERT_TRUE(mem.AddPosting(1, 4, 2));
  ASSERT_TRUE(mem.AddPosting(1, 6, 2));
  ASSERT_TRUE(mem.AddPosting(2, 0, 2));  // a row whose only document is 2
  ASSERT_TRUE(mem.AddPosting(3, 0, 1));
  mem.PreserveWordsForLastDocId(2, true);
  EXPECT_EQ(mem.RowCount(), 2);
  EXPECT_EQ(RowOf(3), nullptr);
  auto e1 = Entries(*RowOf(1));
  ASSERT_EQ(e1.size(), 1u);
  EXPECT_EQ(e1[0].doc, 2);
  EXPECT_EQ(e1[0].pos, (std::vector<uint16_t>{4, 6}));
  EXPECT_EQ(RowOf(1)->PosCount, 2);
  ASSERT_NE(RowOf(2), nullptr);
  EXPECT_EQ(RowOf(2)->DocCount, 1);
  // Later postings of the same document join the kept entry.
  ASSERT_TRUE(mem.AddPosting(1, 7, 2));
  // The row must still know 2 as its last document; otherwise position 7 would start a second
  // entry.
  EXPECT_EQ(Entries(*RowOf(1))[0].pos, (std::vector<uint16_t>{4, 6, 7}));
}

TEST_F(MemoryTest, SortedRowsAreFoundByBinarySearch) {
  // The ids 2000000000 and -2000000000 differ by more than an int32_t holds, so an ordering by
  // plain subtraction would overflow.
  for (int32_t id : {50, -3, 7, 2000000000, -2000000000}) ASSERT_TRUE(mem.AddPosting(id, 0, 1));
  mem.SortWLists();
  EXPECT_TRUE(mem.Sorted());
  EXPECT_EQ(mem.Row(0).WordId, -2000000000);
  for (int32_t id : {50, -3, 7, 2000000000, -2000000000}) EXPECT_NE(RowOf(id), nullptr) << id;
  EXPECT_EQ(RowOf(8), nullptr);
  mem.RebuildHash();
  // Rebuilding the hash ends the sorted state, and the same words must then be found through the
  // hash.
  EXPECT_FALSE(mem.Sorted());
  for (int32_t id : {50, -3, 7}) EXPECT_NE(RowOf(id), nullptr);
}

TEST_F(MemoryTest, ARowHintIsCheckedAndSetToTheWordsRow) {
  int32_t row_a = -1, row_b = -1;
  ASSERT_TRUE(mem.AddPosting(10, 1, 1, row_a));
  ASSERT_TRUE(mem.AddPosting(20, 2, 1, row_b));
  ASSERT_GE(row_a, 0);
  ASSERT_GE(row_b, 0);
  ASSERT_NE(row_a, row_b);
  EXPECT_EQ(mem.Row(row_a).WordId, 10);
  // Hints that name another word's row or no row at all are not followed.
  for (int32_t hint : {row_b, -5, 39999, 1 << 20}) {
    int32_t row = hint;
    ASSERT_TRUE(mem.AddPosting(10, 3, 1, row)) << hint;
    EXPECT_EQ(row, row_a) << hint;
  }
  // Rows move when sorted: the old hint of 10 is now the row of another word.
  for (int32_t id : {-7, -6, -5}) ASSERT_TRUE(mem.AddPosting(id, 0, 1));
  // Sorting puts -7, -6 and -5 first, so word 10 moves to row 3.
  mem.SortWLists();
  int32_t stale = row_a;
  ASSERT_NE(mem.Row(stale).WordId, 10);
  ASSERT_TRUE(mem.AddPosting(10, 4, 2, stale));
  EXPECT_EQ(mem.Row(stale).WordId, 10);
  EXPECT_EQ(Entries(*RowOf(10))[0].pos, (std::vector<uint16_t>{1, 3, 3, 3, 3}));
  EXPECT_EQ(Entries(*RowOf(10))[1].pos, (std::vector<uint16_t>{4}));
  EXPECT_EQ(Entries(*RowOf(20))[0].pos, (std::vector<uint16_t>{2}));
  // A posting written through the stale hint would have shown up in one of these rows.
  for (int32_t id : {-7, -6, -5}) EXPECT_EQ(Entries(*RowOf(id)).size(), 1u);
}

TEST_F(MemoryTest, DocumentSlotsAndBins) {
  uint8_t rec[kDocRecSize] = {};
  for (int i = 0; i < 1000; ++i) EXPECT_EQ(mem.AddDoc(rec), i);
  EXPECT_EQ(mem.AddDoc(rec), -1);

  std::vector<uint8_t> big(2000000, 1);
  bool too_big = false;
  // 2000000 bytes exceed even an empty buffer, which too_big reports. The later 600000 bytes fail
  // only because 1000000 are already used, so the flag stays false and the used size is unchanged.
  EXPECT_FALSE(mem.AppendBin(big.data(), 2000000, too_big));
  EXPECT_TRUE(too_big);
  EXPECT_TRUE(mem.AppendBin(big.data(), 1000000, too_big));
  EXPECT_FALSE(too_big);
  EXPECT_FALSE(mem.AppendBin(big.data(), 600000, too_big));
  EXPECT_FALSE(too_big);
  EXPECT_EQ(mem.BinsUsed(), 1000000);
}

TEST_F(MemoryTest, TempBinGrowsAndResetsToStartSize) {
  ASSERT_TRUE(mem.BinTemp_SetSize(8, 16));
  uint8_t four[4] = {1, 2, 3, 4};
  // Five writes of 4 bytes make 20, past both sizes given above, so the buffer has to grow while
  // keeping its count.
  for (int i = 0; i < 5; ++i) ASSERT_TRUE(mem.BinTemp_Coords_Write(four, 4));
  EXPECT_EQ(mem.TempCoordsUsed(), 20);
  bool too_big;
  ASSERT_TRUE(mem.TempCoordsToBin(too_big));
  EXPECT_EQ(mem.BinsUsed(), 20);
  mem.BinTemp_Reset();
  EXPECT_EQ(mem.TempCoordsUsed(), 0);
  ASSERT_TRUE(mem.BinTemp_Coords_Write(four, 4));
  EXPECT_EQ(mem.TempCoordsUsed(), 4);
}

TEST_F(MemoryTest, CheckWordsKeepsRowsInUse) {
  ASSERT_TRUE(mem.AddPosting(1, 0, 1));
  ASSERT_TRUE(mem.SetSize(1000, 40000, 1500000, false, true, false, true));
  EXPECT_EQ(mem.RowCount(), 1);
  // Only the last argument differs from the call before: true kept the row in use, false clears
  // it.
  ASSERT_TRUE(mem.SetSize(1000, 40000, 1500000, false, true, false, false));
  EXPECT_EQ(mem.RowCount(), 0);
}
