/*
 * Writes five word records with ascending ids to a file and looks ids up, on disk with
 * BinarySearch and in memory with FindInBlock. Both give a record number counted from 1, and for
 * an id between two records the number of the lower one.
 */
#include "engine/indx_stream.h"

#include <gtest/gtest.h>

#include "engine/replace_file.h"
#include "test_support/temp_dir.h"

TEST(IndxStream, BinarySearchAndBlockSearch) {
  TempDir dir;
  std::vector<uint8_t> bytes;
  std::vector<TIndxWordRec> recs;
  for (int32_t id : {-50, -3, 4, 9, 100}) {
    TIndxWordRec r{id, 0, 0, 0, 1};
    recs.push_back(r);
    bytes.resize(bytes.size() + kWordRecSize);
    r.Encode(bytes.data() + bytes.size() - kWordRecSize);
  }
  ASSERT_TRUE(ReplaceFileWith(dir.str() + "w", bytes.data(), bytes.size()));
  TINDXSTREAM s(dir.str() + "w", 1, dir.str() + "c");
  int oor = 0;
  int32_t index = 0;
  uint32_t size = static_cast<uint32_t>(bytes.size());
  EXPECT_TRUE(s.BinarySearch(size, kWordRecSize, 9, oor, index, true, -1, -1));
  EXPECT_EQ(index, 4);
  EXPECT_FALSE(s.BinarySearch(size, kWordRecSize, 5, oor, index, true, -1, -1));
  EXPECT_EQ(index, 3);  // the last record with a smaller id
  EXPECT_FALSE(s.BinarySearch(size, kWordRecSize, -60, oor, index, true, -1, -1));
  // 1 stands for an id below the first record's, 2 for one above the last.
  EXPECT_EQ(oor, 1);
  EXPECT_FALSE(s.BinarySearch(size, kWordRecSize, 101, oor, index, true, -1, -1));
  EXPECT_EQ(oor, 2);
  EXPECT_FALSE(s.BinarySearch(0, kWordRecSize, 9, oor, index, true, -1, -1));  // empty pair

  EXPECT_TRUE(TINDXSTREAM::FindInBlock(recs.data(), 5, -3, index, -1, 1));
  EXPECT_EQ(index, 2);
  EXPECT_FALSE(TINDXSTREAM::FindInBlock(recs.data(), 5, 50, index, -1, 1));
  EXPECT_EQ(index, 4);
  EXPECT_FALSE(TINDXSTREAM::FindInBlock(recs.data(), 5, -100, index, -1, 1));
  // 0 stands for no record with a smaller id, as records count from 1.
  EXPECT_EQ(index, 0);
}
