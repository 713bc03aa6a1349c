/*
 * Exercises events that are shared by name between handles, within one process. Handles of one
 * name act on a single state, which lasts while a handle holds it and is created afresh
 * afterwards. Manual-reset events stay signalled until they are reset, while auto-reset ones are
 * cleared by the wait they release. Tests use their own names, so an event left from one cannot
 * change the result of another.
 */
#include "platform/named_event.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace {

using platform::NamedEvent;
using WaitResult = NamedEvent::WaitResult;

TEST(NamedEvent, CreateOfAnExistingNameOpensItAndKeepsItsState) {
  bool existed = true;
  // existed starts as true, so the check below proves that Create writes false for a new event.
  NamedEvent first = NamedEvent::Create("test_keep_state", true, false, &existed);
  ASSERT_TRUE(first.Valid());
  EXPECT_FALSE(existed);
  first.Set();
  // A second create asks for "not signalled, auto-reset": both are ignored.
  NamedEvent second = NamedEvent::Create("test_keep_state", false, false, &existed);
  EXPECT_TRUE(existed);
  EXPECT_TRUE(second.IsSignalled());
  // A successful wait leaves a manual-reset event signalled. Had the second Create turned it into
  // auto-reset, this wait would have cleared it and the next check would fail.
  EXPECT_EQ(second.Wait(0), WaitResult::kSignalled);
  EXPECT_TRUE(first.IsSignalled()) << "still manual-reset";
  second.Reset();
  EXPECT_FALSE(first.IsSignalled());
}

TEST(NamedEvent, TheEventLivesWhileAHandleHoldsIt) {
  EXPECT_FALSE(NamedEvent::Open("test_lifetime").Valid());
  EXPECT_EQ(NamedEvent::HolderCount("test_lifetime"), 0);
  NamedEvent created = NamedEvent::Create("test_lifetime", true, true);
  {
    NamedEvent opened = NamedEvent::Open("test_lifetime");
    ASSERT_TRUE(opened.Valid());
    NamedEvent copy = opened;
    // created, opened and copy make three holders.
    EXPECT_EQ(NamedEvent::HolderCount("test_lifetime"), 3);
    // A move hands the hold over, so the count stays at 3, where a copy would have made it 4.
    NamedEvent moved = std::move(copy);
    EXPECT_FALSE(copy.Valid());  // NOLINT(bugprone-use-after-move): the moved-from handle is empty
    EXPECT_FALSE(copy.IsSignalled());
    EXPECT_EQ(NamedEvent::HolderCount("test_lifetime"), 3);
  }
  EXPECT_EQ(NamedEvent::HolderCount("test_lifetime"), 1);
  // The event is cleared before its last handle closes. If the old object survived, the new Create
  // below would find it unsignalled.
  created.Reset();
  created.Close();
  EXPECT_EQ(NamedEvent::HolderCount("test_lifetime"), 0);
  EXPECT_FALSE(NamedEvent::Open("test_lifetime").Valid());
  // A new object of the same name starts from its own initial state.
  NamedEvent again = NamedEvent::Create("test_lifetime", true, true);
  EXPECT_TRUE(again.IsSignalled());
}

TEST(NamedEvent, CreationCountChangesOnlyWhenAnEventIsCreated) {
  // The counter belongs to the process and other tests move it too, so it is compared with an
  // earlier reading, not with a fixed number.
  uint64_t before = NamedEvent::CreationCount();
  NamedEvent a = NamedEvent::Create("test_count", true, true);
  uint64_t after = NamedEvent::CreationCount();
  EXPECT_NE(after, before);
  NamedEvent b = NamedEvent::Create("test_count", true, true);  // opens
  NamedEvent c = NamedEvent::Open("test_count");
  EXPECT_EQ(NamedEvent::CreationCount(), after);
}

TEST(NamedEvent, AutoResetReleasesOneWaitAndClears) {
  NamedEvent e = NamedEvent::Create("test_auto", false, true);
  EXPECT_TRUE(e.IsSignalled());
  EXPECT_EQ(e.Wait(0), WaitResult::kSignalled);
  EXPECT_FALSE(e.IsSignalled());
  // The first wait used up the signal, so the second finds nothing, even with no time to wait.
  EXPECT_EQ(e.Wait(0), WaitResult::kTimeout);
  EXPECT_EQ(e.Wait(10), WaitResult::kTimeout);
}

TEST(NamedEvent, SetWakesAWaitingThread) {
  for (bool manual : {false, true}) {
    NamedEvent e =
        NamedEvent::Create(manual ? "test_wake_manual" : "test_wake_auto", manual, false);
    std::atomic<int> result{-1};
    std::thread waiter([&] {
      NamedEvent mine = NamedEvent::Open(manual ? "test_wake_manual" : "test_wake_auto");
      result = static_cast<int>(mine.Wait(NamedEvent::kInfinite));
    });
    // Set may run before the thread has opened the event or begun to wait. That loses nothing: the
    // signal stays until a wait takes it, and e keeps the name alive until the join.
    e.Set();
    waiter.join();
    EXPECT_EQ(result.load(), static_cast<int>(WaitResult::kSignalled));
    EXPECT_EQ(e.IsSignalled(), manual) << "an auto-reset event is cleared by the wait it ends";
  }
}

TEST(NamedEvent, ManualResetWakesEveryWaiter) {
  NamedEvent e = NamedEvent::Create("test_all_waiters", true, false);
  std::atomic<int> woken{0};
  std::thread waiters[3];
  for (auto& t : waiters) {
    t = std::thread([&] {
      // The temporary handle lives to the end of the whole expression, so it holds the event
      // throughout the wait.
      if (NamedEvent::Open("test_all_waiters").Wait(NamedEvent::kInfinite) ==
          WaitResult::kSignalled) {
        ++woken;
      }
    });
  }
  // The event stays signalled, so a thread that starts its wait after this line passes too. An
  // auto-reset event would let only one of the three through.
  e.Set();
  for (auto& t : waiters) t.join();
  EXPECT_EQ(woken.load(), 3);
}

TEST(NamedEvent, AnEmptyHandleFailsEveryOperation) {
  NamedEvent none;
  EXPECT_FALSE(none.Valid());
  EXPECT_FALSE(none.Set());
  EXPECT_FALSE(none.Reset());
  EXPECT_EQ(none.Wait(0), WaitResult::kFailed);
  EXPECT_FALSE(none.IsSignalled());
  // An empty name cannot be opened, though Create accepts one and makes an unnamed event.
  EXPECT_FALSE(NamedEvent::Open("").Valid());
}

TEST(NamedEvent, UnnamedEventsArePrivateToTheirHandles) {
  NamedEvent a = NamedEvent::Create("", true, false);
  NamedEvent b = NamedEvent::Create("", true, true);
  ASSERT_TRUE(a.Valid());
  EXPECT_FALSE(a.IsSignalled());
  EXPECT_TRUE(b.IsSignalled());
  // Two unnamed events are alive here, yet the empty name has no holders, because they are not
  // registered under a name.
  EXPECT_EQ(NamedEvent::HolderCount(""), 0);
}

TEST(NamedEvent, HandlesComeAndGoFromManyThreadsAtOnce) {
  std::thread threads[4];
  std::atomic<int> failures{0};
  for (auto& t : threads) {
    t = std::thread([&] {
      for (int i = 0; i < 2000; ++i) {
        NamedEvent e = NamedEvent::Create("test_churn", true, true);
        // This thread's own handle is open, so the count is at least 1 whatever the other threads
        // do.
        if (!e.Valid() || NamedEvent::HolderCount("test_churn") < 1) ++failures;
        NamedEvent o = NamedEvent::Open("test_churn");
        if (!o.Valid()) ++failures;
        e.Close();
        o.Close();
        NamedEvent::HolderCount("test_churn");  // may release the last reference
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(failures.load(), 0);
  // With the threads joined and their handles closed, nothing may be left under the name after
  // 8000 rounds.
  EXPECT_EQ(NamedEvent::HolderCount("test_churn"), 0);
}

TEST(NamedEvent, NamesAreCaseSensitive) {
  NamedEvent lower = NamedEvent::Create("test_case", true, true);
  EXPECT_FALSE(NamedEvent::Open("TEST_CASE").Valid());
}

}  // namespace
