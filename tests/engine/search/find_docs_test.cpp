/*
 * Exercises TFINDDOCS, a list of found documents with an optional hash for lookup by id and a
 * shared buffer of 16-bit positions. SetSize comes first and fixes the limits; Add or AppendItem
 * then puts items at the end, and with hashing on, Find leads from an id back to the item's index.
 * Items refer to their positions by offset and count, so sorting can move items without moving
 * positions. Tie order after a weight sort is part of the expected behaviour and is compared with
 * a reference quicksort.
 */
#include "engine/search/find_docs.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdint>
#include <fstream>
#include <random>
#include <utility>
#include <vector>

namespace {

TFindDocItem Doc(int32_t id, int32_t weight = 1) {
  TFindDocItem item;
  item.DocId = id;
  item.Weight = weight;
  return item;
}

// A hashed set of the given ids, added in order.
void FillHashed(TFINDDOCS& set, const std::vector<int32_t>& ids) {
  // The capacity is exactly the number of ids, so an extra Add would be ignored. Tests that call
  // Find pass ascending ids, because Find compares the wanted id with the last one to decide
  // whether the set is exhausted.
  ASSERT_TRUE(set.SetSize(static_cast<int32_t>(ids.size()), TFINDDOCS::kNoPositions, true));
  for (int32_t id : ids) set.Add(Doc(id), true);
}

std::vector<int32_t> Ids(const TFINDDOCS& set) {
  std::vector<int32_t> ids;
  for (int32_t i = 0; i < set.Count(); ++i) ids.push_back(set.GetItem(i).DocId);
  return ids;
}

}  // namespace

TEST(FindDocsSize, CapacitiesFollowTheRequestWithinTheLimits) {
  struct Case {
    int32_t n, m;
    bool hash;
    double factor;
    int32_t capacity, pos_capacity, hash_size;
  } cases[] = {
      {10, 20, true, 1.7, 10, 20, 17},
      {5, TFINDDOCS::kNoPositions, true, 1.7, 5, 0, 8},          // 8.5 rounds to even
      {0, TFINDDOCS::kNoPositions, false, 1.7, 10000000, 0, 0},  // 0 items: the maximum
      {-3, 0, false, 1.7, 10000000, 100000000, 0},               // invalid counts: the maxima
      {3, 7, true, 0.5, 3, 7, 13000000},                         // a hash smaller than the set
  };
  // The hash size is the item count times the factor: 10 * 1.7 gives 17 slots. With 3 items and
  // factor 0.5 the product is below the item count, so the table gets its maximum size instead.
  for (const Case& c : cases) {
    TFINDDOCS set;
    ASSERT_TRUE(set.SetSize(c.n, c.m, c.hash, c.factor)) << c.n;
    EXPECT_EQ(set.Capacity(), c.capacity) << c.n;
    EXPECT_EQ(set.PosCapacity(), c.pos_capacity) << c.n;
    EXPECT_EQ(set.HashSize(), c.hash_size) << c.n;
    EXPECT_EQ(set.Count(), 0);
  }
}

namespace {

// Resident bytes of this process (from /proc/self/statm).
int64_t ResidentBytes() {
  std::ifstream statm("/proc/self/statm");
  int64_t size = 0, resident = 0;
  // The first two fields of statm are the total and the resident size, both counted in pages,
  // hence the multiplication by the page size.
  statm >> size >> resident;
  return resident * sysconf(_SC_PAGESIZE);
}

}  // namespace

TEST(FindDocsSize, SizingForTheMaximumDoesNotTouchTheItemBuffer) {
  // 10,000,000 items are 160 MB: sizing for them must not write them all,
  // as a search sized for the whole table that finds few documents only
  // uses a few pages.
  constexpr int64_t kItemBytes = int64_t{TFINDDOCS::kMaxItems} * sizeof(TFindDocItem);
  TFINDDOCS set;
  const int64_t before = ResidentBytes();
  // Neither positions nor a hash is requested, so the growth measured here belongs to the item
  // buffer. The limit below is a quarter of its 160 MB, which leaves room for unrelated
  // allocations.
  ASSERT_TRUE(set.SetSize(0, TFINDDOCS::kNoPositions, false));
  const int64_t grown = ResidentBytes() - before;
  EXPECT_LT(grown, kItemBytes / 4) << grown;
  // The items written are the items read back.
  for (int32_t id = 1; id <= 3; ++id) set.Add(Doc(id, id * 10), false);
  ASSERT_EQ(set.Count(), 3);
  EXPECT_EQ(set.Item(2).DocId, 3);
  EXPECT_EQ(set.Item(2).Weight, 30);
  EXPECT_EQ(set.Item(2).PosCount, 0);
}

// A set sized again keeps the arrays it has where they are large enough; its
// capacities are still exactly those asked for, and what it held is gone.
TEST(FindDocsSize, ASetSizedAgainUsesItsArraysWithTheCapacitiesAsked) {
  TFINDDOCS set;
  struct Case {
    int32_t n, m;
    bool hash;
  } cases[] = {
      {100, 400, true}, {10, 20, false}, {300, 1200, true}, {5, TFINDDOCS::kNoPositions, true}};
  // The sizes go down, up and down again, so both a request that fits the earlier arrays and one
  // that exceeds them are covered, with hashing and positions switched on and off in between.
  for (const Case& c : cases) {
    ASSERT_TRUE(set.SetSize(c.n, c.m, c.hash)) << c.n;
    EXPECT_EQ(set.Count(), 0) << c.n;
    EXPECT_EQ(set.Capacity(), c.n) << c.n;
    EXPECT_EQ(set.PosCapacity(), c.m == TFINDDOCS::kNoPositions ? 0 : c.m) << c.n;
    EXPECT_EQ(set.PosUsed(), 0) << c.n;
    EXPECT_EQ(set.HashCount(), 0) << c.n;
    int32_t index = 0;
    // An id from the previous round must not be found, even though every round uses ids starting
    // at 1.
    EXPECT_FALSE(set.Find(1, index)) << c.n;
    // Filled to its capacities, it holds exactly what was put in.
    const int32_t per = c.m == TFINDDOCS::kNoPositions ? 0 : c.m / c.n;
    // The positions are shared out evenly, 400 / 100 = 4 for each item in the first case, so items
    // and positions run out together. Each value is derived from its id, which makes an overlap
    // between neighbours visible.
    for (int32_t id = 1; id <= c.n; ++id) {
      uint16_t* dest = nullptr;
      ASSERT_TRUE(set.AppendItem(id, per, c.hash, dest)) << c.n << " " << id;
      for (int32_t j = 0; j < per; ++j) dest[j] = static_cast<uint16_t>(id + j);
    }
    uint16_t* dest = nullptr;
    EXPECT_FALSE(set.AppendItem(c.n + 1, 0, c.hash, dest)) << c.n;
    for (int32_t i = 0; i < c.n; ++i) {
      ASSERT_EQ(set.Item(i).DocId, i + 1);
      if (per > 0) {
        // Item i has id i + 1, and its last position was written as id + per - 1, which is i +
        // per. With 4 positions, item 9 holds 10 to 13.
        ASSERT_EQ(set.GetPosition(i, per - 1), i + per);
      }
      if (c.hash) {
        ASSERT_TRUE(set.Find(i + 1, index));
        ASSERT_EQ(index, i);
      }
    }
    set.Empty();
    EXPECT_EQ(set.Count(), 0) << c.n;
    EXPECT_EQ(set.Capacity(), 0) << c.n;
  }
}

TEST(FindDocsSize, SetSizeDiscardsEarlierContent) {
  TFINDDOCS set;
  FillHashed(set, {1, 2, 3});
  ASSERT_TRUE(set.SetSize(4, TFINDDOCS::kNoPositions, false));
  EXPECT_EQ(set.Count(), 0);
  EXPECT_EQ(set.HashCount(), 0);
  int32_t index;
  EXPECT_FALSE(set.Find(2, index));
}

TEST(FindDocsAdd, AFullSetIgnoresFurtherItemsAndAddResetsPositions) {
  TFINDDOCS set;
  ASSERT_TRUE(set.SetSize(2, TFINDDOCS::kNoPositions, false));
  // The offset and count given here refer to nothing in this set's position buffer. Add must clear
  // them, or the item would claim positions it does not own; the weight is kept.
  TFindDocItem item = Doc(4, 9);
  item.PosOffset = 5;
  item.PosCount = 3;
  set.Add(item, false);
  set.Add(Doc(6), false);
  set.Add(Doc(8), false);
  EXPECT_EQ(Ids(set), (std::vector<int32_t>{4, 6}));
  EXPECT_EQ(set.GetItem(0).PosOffset, 0);
  EXPECT_EQ(set.GetItem(0).PosCount, 0);
  EXPECT_EQ(set.GetItem(0).Weight, 9);
}

TEST(FindDocsFind, EarlyExitsAndMisses) {
  TFINDDOCS set;
  FillHashed(set, {5, 9, 12, 40});
  // The start value is neither a right answer nor -1, so each check proves that Find wrote the
  // index. The return value and the index say different things: true with -1 means this id is
  // absent but larger ids may still be found, while false means no further ascending id can match.
  int32_t index = 7;
  EXPECT_TRUE(set.Find(12, index));
  EXPECT_EQ(index, 2);
  EXPECT_TRUE(set.Find(3, index));  // below the first id: inside the range, not found
  EXPECT_EQ(index, -1);
  EXPECT_TRUE(set.Find(10, index));  // a gap
  EXPECT_EQ(index, -1);
  EXPECT_FALSE(set.Find(41, index));  // beyond the last id: the set is exhausted
  EXPECT_EQ(index, -1);
  EXPECT_TRUE(set.Find(-5, index));  // never a valid slot for a negative id
  EXPECT_EQ(index, -1);
}

TEST(FindDocsFind, ASetWithoutHashOrItemsFindsNothing) {
  TFINDDOCS plain;
  ASSERT_TRUE(plain.SetSize(3, TFINDDOCS::kNoPositions, false));
  plain.Add(Doc(1), false);
  plain.Add(Doc(2), false);
  TFINDDOCS empty;
  ASSERT_TRUE(empty.SetSize(3, TFINDDOCS::kNoPositions, true));
  TFINDDOCS never_sized;
  // All three sets give false, not true with -1: a caller walking through ascending ids can stop
  // at once.
  for (const TFINDDOCS* set : {&plain, &empty, &never_sized}) {
    int32_t index = 3;
    EXPECT_FALSE(set->Find(1, index));
    EXPECT_EQ(index, -1);
  }
}

TEST(FindDocsHash, AscendingIdsFillRunsAndAreAllFoundAgain) {
  constexpr int32_t n = 1000;
  TFINDDOCS set;
  std::vector<int32_t> ids;
  for (int32_t i = 1; i <= n; ++i) ids.push_back(i * 3);  // ids that collide in 1,700 slots
  FillHashed(set, ids);
  EXPECT_EQ(set.HashSize(), 1700);
  EXPECT_EQ(set.HashCount(), n);
  for (int32_t i = 0; i < n; ++i) {
    int32_t index;
    ASSERT_TRUE(set.Find(ids[i], index));
    EXPECT_EQ(index, i);
    // Each id plus 1 falls in a gap between two multiples of 3, so it is absent but within range.
    // The last id is left out because 3001 lies beyond the set and Find would return false.
    if (i + 1 < n) {
      ASSERT_TRUE(set.Find(ids[i] + 1, index));
      EXPECT_EQ(index, -1);
    }
  }
}

TEST(FindDocsHash, ProbesWrapFromTheLastSlotToTheFirst) {
  TFINDDOCS set;
  // 10 items: 17 slots; 16, 33 and 50 share the last slot, 51 the first.
  ASSERT_TRUE(set.SetSize(10, TFINDDOCS::kNoPositions, true));
  // 16 takes slot 16. 33 finds it taken and wraps to slot 0, and 50 moves on to slot 1. 51 belongs
  // in slot 0 but ends in slot 2, and 52 belongs in slot 1 but ends in slot 3. The slots hold item
  // indexes, not ids.
  for (int32_t id : {16, 33, 50, 51, 52}) set.Add(Doc(id), true);
  EXPECT_EQ(set.HashSlot(16), 0);
  EXPECT_EQ(set.HashSlot(0), 1);
  EXPECT_EQ(set.HashSlot(1), 2);
  EXPECT_EQ(set.HashSlot(2), 3);
  EXPECT_EQ(set.HashSlot(3), 4);
  for (int32_t i = 0; i < set.Count(); ++i) {
    int32_t index;
    ASSERT_TRUE(set.Find(set.GetItem(i).DocId, index));
    EXPECT_EQ(index, i);
  }
  int32_t index;
  // 34 starts at slot 0, passes the four occupied slots 0 to 3 and stops at the empty slot 4. It
  // is below the last id, 52, so the result is still true.
  EXPECT_TRUE(set.Find(34, index));
  EXPECT_EQ(index, -1);
}

TEST(FindDocsHash, InsertRefusesIndexesOutsideTheTableAndAFullTable) {
  TFINDDOCS set;
  // Factor 1.0 gives 2 slots for 2 items, so no slot stays empty. An insert into the full table
  // has to give up by itself, since the search for a free slot would otherwise never end.
  ASSERT_TRUE(set.SetSize(2, TFINDDOCS::kNoPositions, true, 1.0));
  set.Add(Doc(1), true);
  set.Add(Doc(2), true);
  EXPECT_FALSE(set.HashInsert(-1));
  EXPECT_FALSE(set.HashInsert(2));
  EXPECT_FALSE(set.HashInsert(1));  // both slots taken
}

TEST(FindDocsPositions, SetPositionsAppendsAndGrowsInSteps) {
  TFINDDOCS set;
  ASSERT_TRUE(set.SetSize(3, TFINDDOCS::kNoPositions, false));
  set.Add(Doc(1), false);
  set.Add(Doc(2), false);
  const uint16_t values[] = {7, 8, 9, 10, 11};
  // The last two arguments are the first index in values and the count, so item 0 gets 8, 9 and
  // 10. The set was sized without positions, and this first use allocates a whole step of 8000.
  set.SetPositions(0, values, 1, 3);
  EXPECT_EQ(set.PosCapacity(), 8000);
  set.SetPositions(1, values, 0, 2);
  set.SetPositions(0, values, 3, 2);  // replaced; the old positions stay unreferenced
  set.SetPositions(2, values, 0, 2);  // no such item
  set.SetPositions(1, values, 0, 0);  // nothing to set
  // The three effective calls append 3 + 2 + 2 = 7 values. Item 1 starts at offset 3 and the
  // replacement for item 0 at offset 5; the two calls without effect use no space.
  EXPECT_EQ(set.PosUsed(), 7);
  EXPECT_EQ(set.GetItem(0).PosOffset, 5);
  EXPECT_EQ(set.GetItem(0).PosCount, 2);
  EXPECT_EQ(set.GetPosition(0, 0), 10);
  EXPECT_EQ(set.GetPosition(0, 1), 11);
  EXPECT_EQ(set.GetItem(1).PosOffset, 3);
  EXPECT_EQ(set.GetPosition(1, 1), 8);
}

TEST(FindDocsPositions, ManyItemsKeepTheirPositionsAcrossGrowth) {
  TFINDDOCS set;
  constexpr int32_t n = 20000;
  ASSERT_TRUE(set.SetSize(n, TFINDDOCS::kNoPositions, false));
  for (int32_t i = 0; i < n; ++i) {
    set.Add(Doc(i + 1), false);
    const uint16_t values[] = {static_cast<uint16_t>(i), static_cast<uint16_t>(i + 1), 0};
    set.SetPositions(i, values, 0, 3);
  }
  // 20000 items with 3 positions each need 60000 places, and the next multiple of the 8000 step is
  // 64000. The samples below check that earlier values survived each enlargement.
  EXPECT_EQ(set.PosCapacity(), 64000);
  for (int32_t i = 0; i < n; i += 997) {
    EXPECT_EQ(set.GetPosition(i, 0), static_cast<uint16_t>(i));
    EXPECT_EQ(set.GetPosition(i, 1), static_cast<uint16_t>(i + 1));
  }
}

TEST(FindDocsPositions, AppendItemStopsAtTheCapacities) {
  TFINDDOCS set;
  ASSERT_TRUE(set.SetSize(2, 4, true));
  uint16_t* dest = nullptr;
  ASSERT_TRUE(set.AppendItem(3, 3, true, dest));
  ASSERT_NE(dest, nullptr);
  dest[0] = 1, dest[1] = 2, dest[2] = 3;
  // Three of the four places are used, so the item is refused as a whole and not stored with fewer
  // positions.
  EXPECT_FALSE(set.AppendItem(4, 2, true, dest));  // 5 positions > 4
  EXPECT_EQ(dest, nullptr);
  ASSERT_TRUE(set.AppendItem(5, 0, true, dest));
  // A null dest does not mean failure here: the item was added but has no positions to write. Only
  // the return value tells the two cases apart.
  EXPECT_EQ(dest, nullptr);
  EXPECT_FALSE(set.AppendItem(6, 0, true, dest));  // 2 items
  EXPECT_EQ(Ids(set), (std::vector<int32_t>{3, 5}));
  EXPECT_EQ(set.GetPosition(0, 2), 3);
  int32_t index;
  ASSERT_TRUE(set.Find(5, index));
  // The refused document 4 left no gap, so document 5 directly follows document 3.
  EXPECT_EQ(index, 1);
}

namespace {

// The quicksort as the engine has always written it: recursion on the left
// side, the loop on the right.
void ReferenceWeightSort(std::vector<TFindDocItem>& a, int lo, int hi, bool desc) {
  // A negative result means x belongs before w. For a descending sort, 2 against 1 gives -1; for
  // an ascending one it gives 1.
  auto cmp = [desc](int x, int w) { return x == w ? 0 : (((x > w) == desc) ? -1 : 1); };
  do {
    // The pivot is kept as a value because the swaps below may move the element it came from.
    const int pivot = a[(lo + hi) / 2].Weight;
    int i = lo, j = hi;
    do {
      while (cmp(a[i].Weight, pivot) < 0) ++i;
      while (cmp(a[j].Weight, pivot) > 0) --j;
      // Both scans stop at weights equal to the pivot, so ties are swapped too, which is what
      // reorders them. Both indexes move on even when they meet, or the inner loop would not end.
      if (i <= j) std::swap(a[i++], a[j--]);
    } while (i <= j);
    if (lo < j) ReferenceWeightSort(a, lo, j, desc);
    // The part from i to hi is handled by the next pass of the loop instead of a second recursive
    // call.
    lo = i;
  } while (lo < hi);
}

}  // namespace

TEST(FindDocsSort, ByWeightAndBackById) {
  TFINDDOCS set;
  ASSERT_TRUE(set.SetSize(4, TFINDDOCS::kNoPositions, false));
  for (auto [id, w] : {std::pair{1, 1}, {2, 2}, {3, 1}, {4, 2}}) set.Add(Doc(id, w), false);
  // The bounds -1, -1 select the whole set. With pivot weight 2, the first pass swaps documents 1
  // and 4, giving 4, 2, 3, 1, and then swaps 2 with itself. The second pass covers the last two,
  // whose equal weights are swapped, giving 4, 2, 1, 3.
  set.Sort(TFindDocsOrder::ByWeight, -1, -1, true);
  // Equal weights end where this procedure leaves them.
  EXPECT_EQ(Ids(set), (std::vector<int32_t>{4, 2, 1, 3}));
  set.Sort(TFindDocsOrder::ByWeight, -1, -1, false);
  EXPECT_EQ(set.GetItem(0).Weight, 1);
  EXPECT_EQ(set.GetItem(3).Weight, 2);
  set.Sort(TFindDocsOrder::ByDocId, -1, -1, false);
  EXPECT_EQ(Ids(set), (std::vector<int32_t>{1, 2, 3, 4}));
}

TEST(FindDocsSort, TiesEndInTheOrderOfTheEnginesQuicksort) {
  // The fixed seed repeats the same sets on every run.
  std::mt19937 rng(7);
  for (int round = 0; round < 20; ++round) {
    const int n = 1 + static_cast<int>(rng() % 3000);
    std::vector<TFindDocItem> expected;
    TFINDDOCS set;
    ASSERT_TRUE(set.SetSize(n, TFINDDOCS::kNoPositions, false));
    for (int i = 0; i < n; ++i) {
      // Only 12 different weights for up to 3000 items, so larger sets are full of ties. Comparing
      // ids rather than weights below is what exposes a different tie order.
      TFindDocItem item = Doc(i + 1, static_cast<int32_t>(rng() % 12));
      expected.push_back(item);
      set.Add(item, false);
    }
    const bool desc = round % 2 == 0;
    if (n > 1) ReferenceWeightSort(expected, 0, n - 1, desc);
    set.Sort(TFindDocsOrder::ByWeight, -1, -1, desc);
    for (int i = 0; i < n; ++i) ASSERT_EQ(set.GetItem(i).DocId, expected[i].DocId) << i;
  }
}

TEST(FindDocsSort, SortsOnlyTheGivenRangeAndKeepsPositions) {
  TFINDDOCS set;
  ASSERT_TRUE(set.SetSize(5, TFINDDOCS::kNoPositions, false));
  for (int32_t id : {5, 4, 3, 2, 1}) set.Add(Doc(id), false);
  const uint16_t values[] = {42};
  set.SetPositions(1, values, 0, 1);
  // Both bounds are included: indexes 1 to 3 hold 4, 3, 2 and become 2, 3, 4, while 5 and 1 stay
  // at the ends although they are out of order.
  set.Sort(TFindDocsOrder::ByDocId, 1, 3, false);
  EXPECT_EQ(Ids(set), (std::vector<int32_t>{5, 2, 3, 4, 1}));
  EXPECT_EQ(set.GetItem(3).DocId, 4);
  // Document 4 moved from index 1 to index 3 and took its offset and count along, so its position
  // is now read through the new index.
  EXPECT_EQ(set.GetPosition(3, 0), 42);
}
