// TMyTimers and TTimerThread: one-shot and periodic rounds, re-arming a
// running id, stopping, handlers that raise, and timers made at one instant
// that must not share a wake-up.
#include "pipeline/timers/my_timers.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <thread>

#include <gtest/gtest.h>

namespace {

constexpr int32_t kHour = 3600000;

// Counts the calls of a handler; Wait blocks (bounded) until a count is
// reached.
class Calls {
 public:
  TTimerThread::TOnTimer Handler() {
    return [this](TTimerThread*) {
      std::lock_guard<std::mutex> lock(mu_);
      ++count_;
      cv_.notify_all();
    };
  }
  bool WaitFor(int N) {
    std::unique_lock<std::mutex> lock(mu_);
    return cv_.wait_for(lock, std::chrono::seconds(20), [&] { return count_ >= N; });
  }
  int Count() {
    std::lock_guard<std::mutex> lock(mu_);
    return count_;
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  int count_ = 0;
};

// Waits (bounded) until the timer Id no longer runs.
bool WaitGone(TMyTimers& Timers, int32_t Id) {
  for (int i = 0; i < 20000; ++i) {
    if (!Timers.Running(Id)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return false;
}

TEST(TimerKinds, TheTableGivesEachIdItsKind) {
  const TTimerKind expected[] = {kTimerNone,     kTimerOneShot,  kTimerPeriodic, kTimerPeriodic,
                                 kTimerPeriodic, kTimerPeriodic, kTimerPeriodic, kTimerOneShot,
                                 kTimerPeriodic, kTimerOneShot,  kTimerPeriodic, kTimerNone};
  for (int32_t id = 0; id <= 11; ++id) EXPECT_EQ(TTimerKinds(id), expected[id]) << id;
}

TEST(MyTimers, AOneShotTimerFiresOnceAndLeavesTheList) {
  Calls calls;
  {
    TMyTimers timers{TLogTo()};
    timers.StartTimer(kTimerGridShowDoc, 1, calls.Handler());
    ASSERT_TRUE(calls.WaitFor(1));
    ASSERT_TRUE(WaitGone(timers, kTimerGridShowDoc));
    // Armed again once it has ended.
    timers.StartTimer(kTimerGridShowDoc, 1, calls.Handler());
    ASSERT_TRUE(calls.WaitFor(2));
  }
  EXPECT_EQ(calls.Count(), 2);
}

TEST(MyTimers, ArmingARunningIdKeepsTheFirstIntervalAndHandler) {
  Calls first, second;
  TMyTimers timers{TLogTo()};
  timers.StartTimer(kTimerGridShowDoc, kHour, first.Handler());
  timers.StartTimer(kTimerGridShowDoc, 1, second.Handler());
  EXPECT_EQ(timers.Count(), 1);
  EXPECT_EQ(timers.IntervalOf(kTimerGridShowDoc), kHour);
  timers.StopTimer(kTimerGridShowDoc);
  EXPECT_FALSE(timers.Running(kTimerGridShowDoc));
  EXPECT_EQ(second.Count(), 0);
}

TEST(MyTimers, APeriodicTimerFiresUntilStoppedAndTheIdIsFreeAtOnce) {
  Calls calls, later;
  int at_stop = 0;
  {
    TMyTimers timers{TLogTo()};
    timers.StartTimer(kTimerTempDirSvap, 1, calls.Handler());
    ASSERT_TRUE(calls.WaitFor(3));
    timers.StopTimer(kTimerTempDirSvap);
    at_stop = calls.Count();
    EXPECT_FALSE(timers.Running(kTimerTempDirSvap));
    // Re-armed right after the stop: a new timer with its own interval.
    timers.StartTimer(kTimerTempDirSvap, kHour, later.Handler());
    EXPECT_TRUE(timers.Running(kTimerTempDirSvap));
    EXPECT_EQ(timers.IntervalOf(kTimerTempDirSvap), kHour);
  }
  // Every thread has ended. A call already under way when the stop came may
  // have finished; none began after it.
  EXPECT_LE(calls.Count(), at_stop + 1);
  EXPECT_EQ(later.Count(), 0);
}

TEST(MyTimers, AStoppedOneShotNeverFiresAndItsThreadEndsAtOnce) {
  Calls calls;
  {
    TMyTimers timers{TLogTo()};
    timers.StartTimer(kTimerOEChanged, kHour, calls.Handler());
    timers.StopTimer(kTimerOEChanged);
    // The destructor joins the thread: it returns because the stop wakes
    // the hour-long wait.
  }
  EXPECT_EQ(calls.Count(), 0);
}

TEST(MyTimers, ARaisingPeriodicHandlerEndsItsTimerAndAOneShotsIsSwallowed) {
  std::atomic<int> periodic{0}, oneshot{0};
  TMyTimers timers{TLogTo()};
  timers.StartTimer(kTimerUpdate, 1, [&](TTimerThread*) {
    ++periodic;
    throw std::runtime_error("handler failed");
  });
  timers.StartTimer(kTimerGridShowDoc, 1, [&](TTimerThread*) {
    ++oneshot;
    throw std::runtime_error("handler failed");
  });
  ASSERT_TRUE(WaitGone(timers, kTimerUpdate));
  ASSERT_TRUE(WaitGone(timers, kTimerGridShowDoc));
  EXPECT_EQ(periodic.load(), 1);
  EXPECT_EQ(oneshot.load(), 1);
}

TEST(MyTimers, IdsOutsideTheTableAndEmptyIntervalsArmNothing) {
  Calls calls;
  TMyTimers timers{TLogTo()};
  timers.StartTimer(0, 10, calls.Handler());
  timers.StartTimer(11, 10, calls.Handler());
  timers.StartTimer(kTimerUpdate, 0, calls.Handler());
  timers.StartTimer(kTimerUpdate, -5, calls.Handler());
  EXPECT_EQ(timers.Count(), 0);
}

// Waits (bounded) until every stopped timer's thread has ended.
bool WaitStoppedEnded(TMyTimers& Timers) {
  for (int i = 0; i < 20000; ++i) {
    if (Timers.StoppingCount() == 0) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return false;
}

TEST(MyTimers, StoppingOneOfTimersMadeAtOneInstantWakesOnlyThatOne) {
  // Timers armed in the same instant each wait on their own event: the
  // stop of one ends that one, and neither fires nor wakes another. Several
  // rounds, so that a shared event would wake the wrong timer in one of
  // them.
  const int32_t ids[] = {2, 3, 4, 5, 6, 8};
  for (int round = 0; round < 4; ++round) {
    Calls calls;
    TMyTimers timers{TLogTo()};
    for (int32_t id : ids) timers.StartTimer(id, kHour, calls.Handler());
    const int32_t stopped = ids[round + 1];
    timers.StopTimer(stopped);
    ASSERT_TRUE(WaitStoppedEnded(timers)) << "the stopped timer " << stopped << " still waits";
    for (int32_t id : ids) EXPECT_EQ(timers.Running(id), id != stopped) << id;
    EXPECT_EQ(calls.Count(), 0);
  }
}

TEST(MyTimers, AHandlerMayReArmItsOwnId) {
  Calls calls;
  TMyTimers timers{TLogTo()};
  std::atomic<int> rounds{0};
  std::function<void(TTimerThread*)> handler;
  handler = [&](TTimerThread*) {
    if (++rounds < 3) {
      timers.StopTimer(kTimerGridShowDoc);
      timers.StartTimer(kTimerGridShowDoc, 1, handler);
    }
    calls.Handler()(nullptr);
  };
  timers.StartTimer(kTimerGridShowDoc, 1, handler);
  ASSERT_TRUE(calls.WaitFor(3));
  ASSERT_TRUE(WaitGone(timers, kTimerGridShowDoc));
  EXPECT_EQ(rounds.load(), 3);
}

}  // namespace
