/*
 * Sorts arrays of row pointers and compares each result with std::stable_sort on the same rows,
 * then follows the capacity as pointers are added and cleared.
 */
#include "engine/common/m3_array.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

namespace {

struct Row {
  int Key;
  int Seq;
};

int CompareKeys(const Row* p, const Row* q) {
  // The subtraction cannot overflow, because the keys are only 0 to 4.
  return p->Key - q->Key;
}

}  // namespace

TEST(M3Array, SortIsOrderedAndStableForEverySize) {
  std::mt19937 rng(11);
  for (size_t n : {0u, 1u, 2u, 3u, 4u, 10u, 27u, 28u, 1000u}) {
    std::vector<Row> rows(n);
    // Five keys over up to 1000 rows give many ties, and Seq, the starting index, shows whether
    // tied rows kept their order.
    for (size_t i = 0; i < n; ++i) rows[i] = {static_cast<int>(rng() % 5), static_cast<int>(i)};
    TM3Array<Row> array;
    for (Row& r : rows) array.Add(&r);
    array.Sort(CompareKeys);

    std::vector<Row> expected = rows;
    std::stable_sort(expected.begin(), expected.end(),
                     [](const Row& a, const Row& b) { return a.Key < b.Key; });
    ASSERT_EQ(array.Count(), n);
    for (size_t i = 0; i < n; ++i) {
      EXPECT_EQ(array.GetItem(i)->Key, expected[i].Key) << n << " " << i;
      EXPECT_EQ(array.GetItem(i)->Seq, expected[i].Seq) << n << " " << i;
    }
  }
}

TEST(M3Array, GrowsInStepsAndClears) {
  // One row more than the first capacity of 8192, so the last Add has to grow the array.
  std::vector<Row> rows(8193);
  TM3Array<Row> array;
  EXPECT_EQ(array.Add(&rows[0]), 0u);
  EXPECT_EQ(array.Capacity(), 8192u);
  for (size_t i = 1; i < rows.size(); ++i) EXPECT_EQ(array.Add(&rows[i]), i);
  EXPECT_EQ(array.Capacity(), 16384u);
  EXPECT_EQ(array.GetItem(8192), &rows[8192]);
  array.Clear();
  EXPECT_EQ(array.Count(), 0u);
  EXPECT_EQ(array.Capacity(), 0u);
}
