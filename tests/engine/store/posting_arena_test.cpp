// TPostingArena: regions of the right size that never overlap while in use,
// reused once given back, and blocks kept over a reset.
#include "engine/store/posting_arena.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

TEST(PostingArena, RegionSizesAreTheSmallestClassThatHoldsTheBytes) {
  const struct {
    size_t bytes, size;
  } cases[] = {{0, 32},   {1, 32},          {32, 32},         {33, 64},         {64, 64},
               {65, 128}, {100000, 131072}, {131072, 131072}, {131073, 131073}, {500000, 500000}};
  for (const auto& c : cases) EXPECT_EQ(TPostingArena::RegionSize(c.bytes), c.size) << c.bytes;
}

// Regions are filled with a mark of their own, some are given back and
// others taken, as rows grow; every region in use keeps its mark.
TEST(PostingArena, RegionsInUseNeverShareAByte) {
  struct TLive {
    uint8_t* at;
    size_t size;
    uint8_t mark;
  };
  TPostingArena arena;
  std::mt19937 gen(3);
  std::uniform_int_distribution<size_t> bytes(1, 9000);
  std::vector<TLive> live;
  uint8_t mark = 0;
  auto take = [&](size_t n) {
    const size_t size = TPostingArena::RegionSize(n);
    uint8_t* at = arena.Allocate(n);
    ++mark;
    std::fill(at, at + size, mark);
    live.push_back({at, size, mark});
  };
  for (int round = 0; round < 3; ++round) {
    for (int i = 0; i < 4000; ++i) {
      take(i % 97 == 0 ? 200000 : bytes(gen));
      if (i % 3 == 0) {
        const size_t k = gen() % live.size();
        arena.Release(live[k].at, live[k].size);
        live.erase(live.begin() + static_cast<std::ptrdiff_t>(k));
      }
    }
    for (const TLive& l : live) {
      for (size_t b = 0; b < l.size; ++b) ASSERT_EQ(l.at[b], l.mark) << "round " << round;
    }
    const size_t held = arena.HeldBytes();
    arena.Reset();
    live.clear();
    // A fill no larger than the one before takes no new block.
    for (int i = 0; i < 100; ++i) take(4096);
    EXPECT_LE(arena.HeldBytes(), held);
  }
  arena.FreeAll();
  EXPECT_EQ(arena.HeldBytes(), 0u);
}

TEST(PostingArena, ARegionGivenBackIsTheNextOfItsClass) {
  TPostingArena arena;
  uint8_t* a = arena.Allocate(100);
  uint8_t* b = arena.Allocate(100);
  ASSERT_NE(a, b);
  arena.Release(a, TPostingArena::RegionSize(100));
  EXPECT_EQ(arena.Allocate(120), a);  // the same class of 128 bytes
  EXPECT_NE(arena.Allocate(100), a);
}
