#include "engine/search/my_thread_list.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

namespace {

// The list never looks at the threads, so any distinct addresses stand for
// them.
TSearchThread* Fake(int& slot) {
  return reinterpret_cast<TSearchThread*>(&slot);
}

std::vector<TSearchThread*> Snapshot(TMyThreadList& list) {
  std::vector<TSearchThread*> copy = list.LockList();
  list.UnlockList();
  return copy;
}

}  // namespace

TEST(TMyThreadList, AddAppendsAndRemoveTakesTheThreadOut) {
  int slots[3];
  TMyThreadList list;
  EXPECT_TRUE(Snapshot(list).empty());
  list.Add(Fake(slots[0]));
  list.Add(Fake(slots[1]));
  list.Add(Fake(slots[2]));
  EXPECT_EQ(Snapshot(list),
            (std::vector<TSearchThread*>{Fake(slots[0]), Fake(slots[1]), Fake(slots[2])}));
  list.Remove(Fake(slots[1]));
  EXPECT_EQ(Snapshot(list), (std::vector<TSearchThread*>{Fake(slots[0]), Fake(slots[2])}));
  // Removing an absent thread changes nothing.
  list.Remove(Fake(slots[1]));
  EXPECT_EQ(Snapshot(list).size(), 2u);
}

TEST(TMyThreadList, LockIsReentrantForTheHoldingThread) {
  int slot;
  TMyThreadList list;
  TMyThreadList::Locked locked(list);
  // A thread holding the lock may still add and remove (and lock again).
  list.Add(Fake(slot));
  EXPECT_EQ(list.LockList().size(), 1u);
  list.UnlockList();
  list.Remove(Fake(slot));
  EXPECT_TRUE(locked.List().empty());
}

TEST(TMyThreadList, LockListKeepsOtherThreadsOut) {
  int slot;
  TMyThreadList list;
  std::atomic<bool> added{false};
  std::vector<TSearchThread*>& held = list.LockList();
  std::thread other([&] {
    list.Add(Fake(slot));
    added = true;
  });
  // However long we look, the other thread cannot add while we hold the lock.
  for (int i = 0; i < 1000; ++i) {
    std::this_thread::yield();
    ASSERT_TRUE(held.empty());
  }
  EXPECT_FALSE(added.load());
  list.UnlockList();
  other.join();
  EXPECT_EQ(Snapshot(list), (std::vector<TSearchThread*>{Fake(slot)}));
}

TEST(TMyThreadList, ConcurrentAddAndRemoveWhileEnumerating) {
  constexpr int kThreads = 4, kRounds = 2000;
  int slots[kThreads];
  TMyThreadList list;
  std::atomic<bool> done{false};
  std::thread reader([&] {
    while (!done) {
      TMyThreadList::Locked locked(list);
      // Every entry is one of the known threads, and none appears twice.
      std::vector<TSearchThread*> seen = locked.List();
      std::sort(seen.begin(), seen.end());
      EXPECT_EQ(std::adjacent_find(seen.begin(), seen.end()), seen.end());
    }
  });
  std::vector<std::thread> workers;
  for (int t = 0; t < kThreads; ++t)
    workers.emplace_back([&, t] {
      for (int i = 0; i < kRounds; ++i) {
        list.Add(Fake(slots[t]));
        list.Remove(Fake(slots[t]));
      }
    });
  for (auto& w : workers) w.join();
  done = true;
  reader.join();
  EXPECT_TRUE(Snapshot(list).empty());
}
