/*
 * Checks how work reaches the main thread: Synchronize runs a call there and returns its value or
 * error, Queue posts one without waiting for it, and WaitServingMainThread runs posted calls while
 * it waits for a condition or a future. The dispatcher is installed for the whole process, with
 * the test's own thread as main thread and short-lived workers as callers. A posted call runs only
 * when the main thread waits this way or calls RunPending, so joining a worker that is still
 * inside Synchronize would block both threads.
 */
#include "platform/main_dispatcher.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

using platform::QueueDispatcher;
using platform::SyncResult;

// Installs a queue dispatcher whose main thread is the test's thread.
class WithQueueDispatcher : public ::testing::Test {
 protected:
  // The fixture keeps its own reference to the installed object, so a test can call RunPending or
  // Close on the same queue the workers post to.
  void SetUp() override { platform::InstallMainDispatcher(dispatcher_); }
  // Later tests share the process and must not find this dispatcher still installed.
  void TearDown() override { platform::InstallMainDispatcher(nullptr); }
  std::shared_ptr<QueueDispatcher> dispatcher_ = std::make_shared<QueueDispatcher>();
};

TEST(Synchronize, WithoutADispatcherRunsInlineOnTheCallingThread) {
  // Clears whatever is installed, since this test has no fixture to set the state for it.
  platform::InstallMainDispatcher(nullptr);
  std::thread::id ran_on;
  SyncResult<int> r = platform::Synchronize([&] {
    ran_on = std::this_thread::get_id();
    return 42;
  });
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r.value(), 42);
  EXPECT_EQ(ran_on, std::this_thread::get_id());
  EXPECT_TRUE(platform::IsMainThread());

  std::thread worker([&] {
    // The worker is not the test's thread, yet with no dispatcher its call runs in place as well.
    // The test's thread leaves ran_on alone until the join.
    SyncResult<void> v = platform::Synchronize([&] { ran_on = std::this_thread::get_id(); });
    EXPECT_TRUE(v.ok());
    EXPECT_EQ(ran_on, std::this_thread::get_id());
  });
  worker.join();
}

TEST_F(WithQueueDispatcher, AWorkersSynchronizeRunsOnTheMainThreadAndReturnsItsResult) {
  const std::thread::id main_id = std::this_thread::get_id();
  std::thread::id ran_on;
  std::atomic<bool> finished{false};
  std::string result;
  std::thread worker([&] {
    EXPECT_FALSE(platform::IsMainThread());
    SyncResult<std::string> r = platform::Synchronize([&] {
      ran_on = std::this_thread::get_id();
      return std::string("from main");
    });
    if (r.ok()) result = r.value();
    // The flag is set before the wake, so a waiter that wakes and checks its condition finds it
    // true.
    finished = true;
    platform::WakeMainThreadWaiters();
  });
  // The main thread waits for the worker, serving its call meanwhile: no deadlock.
  EXPECT_TRUE(
      platform::WaitServingMainThread([&] { return finished.load(); }, platform::kWaitForever));
  // The join orders the worker's write to result before the read below.
  worker.join();
  EXPECT_EQ(ran_on, main_id);
  EXPECT_EQ(result, "from main");
}

TEST_F(WithQueueDispatcher, SynchronizeOnTheMainThreadRunsInline) {
  int calls = 0;
  SyncResult<void> r = platform::Synchronize([&] { ++calls; });
  EXPECT_TRUE(r.ok());
  EXPECT_EQ(calls, 1);
  // RunPending returns the number of calls it ran; zero shows that the call never went through the
  // queue.
  EXPECT_EQ(dispatcher_->RunPending(), 0u);
}

TEST_F(WithQueueDispatcher, WaitingForAFutureServesTheMainThread) {
  // A worker that synchronises several times before its result is ready.
  std::packaged_task<int()> task([] {
    int sum = 0;
    for (int i = 1; i <= 5; ++i) {
      SyncResult<int> r = platform::Synchronize([i] { return i * 10; });
      // The calls return 10, 20, 30, 40 and 50, which add up to 150. A failed call adds -1000, so
      // it cannot go unnoticed in the sum.
      sum += r.ok() ? r.value() : -1000;
    }
    return sum;
  });
  std::future<int> result = task.get_future();
  std::thread worker(std::move(task));
  EXPECT_TRUE(platform::WaitServingMainThread(result, platform::kWaitForever));
  worker.join();
  EXPECT_EQ(result.get(), 150);
}

TEST_F(WithQueueDispatcher, AnExceptionInTheCallReachesTheCallerAsAValue) {
  // A std::exception hands over its what() text; any other thrown type, such as the int 7, gets a
  // fixed text instead.
  struct Case {
    const char* what;
    std::function<int()> call;
    std::string error;
  } cases[] = {
      {"a std::exception", []() -> int { throw std::runtime_error("no status line"); },
       "no status line"},
      {"anything else", []() -> int { throw 7; }, "an exception that is not a std::exception"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Inline on the main thread ...
    SyncResult<int> inline_result = platform::Synchronize(c.call);
    // Even an inline call does not let the exception escape from Synchronize; it is held in the
    // result.
    EXPECT_FALSE(inline_result.ok());
    EXPECT_EQ(inline_result.error(), c.error);
    EXPECT_TRUE(inline_result.exception() != nullptr);
    // ... and from a worker, across threads.
    std::optional<SyncResult<int>> worker_result;
    std::atomic<bool> finished{false};
    std::thread worker([&] {
      worker_result = platform::Synchronize(c.call);
      finished = true;
    });
    EXPECT_TRUE(
        platform::WaitServingMainThread([&] { return finished.load(); }, platform::kWaitForever));
    worker.join();
    ASSERT_TRUE(worker_result);
    EXPECT_FALSE(worker_result->ok());
    EXPECT_EQ(worker_result->error(), c.error);
  }
}

TEST_F(WithQueueDispatcher, AClosedDispatcherFailsTheWaitingCallInsteadOfHanging) {
  std::atomic<bool> posted{false};
  std::optional<SyncResult<int>> r;
  std::thread worker([&] {
    posted = true;
    r = platform::Synchronize([] { return 1; });
  });
  while (!posted) std::this_thread::yield();
  // The main thread shuts down without serving (the call may be queued or
  // about to be: either way the worker must be released).
  dispatcher_->Close();
  // If Close left the worker waiting, this join would hang. It also makes r ready to be read here.
  worker.join();
  ASSERT_TRUE(r);
  EXPECT_FALSE(r->ok());
  EXPECT_EQ(r->error(), "the main thread did not run the call");
}

TEST_F(WithQueueDispatcher, QueueRunsLaterOnTheMainThreadWithoutWaiting) {
  std::vector<int> order;
  std::thread worker([&] {
    platform::Queue([&] { order.push_back(1); });
    // The throwing call still counts as run and does not stop the one behind it: RunPending
    // reports 3 while order holds 1 and 2.
    platform::Queue([] { throw std::runtime_error("logged, not lost in a thread"); });
    platform::Queue([&] { order.push_back(2); });
  });
  worker.join();  // the worker did not wait for the main thread
  EXPECT_TRUE(order.empty());
  EXPECT_EQ(dispatcher_->RunPending(), 3u);
  EXPECT_EQ(order, (std::vector<int>{1, 2}));
  // On the main thread itself Queue runs at once.
  platform::Queue([&] { order.push_back(3); });
  EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
}

TEST_F(WithQueueDispatcher, AWaitTimesOutWhenTheConditionNeverComes) {
  int served = 0;
  std::thread worker([&] { platform::Queue([&] { ++served; }); });
  // Joining before the wait makes sure the call is already queued, so served is 1 even though the
  // condition stays false.
  worker.join();
  EXPECT_FALSE(
      platform::WaitServingMainThread([] { return false; }, std::chrono::milliseconds(30)));
  EXPECT_EQ(served, 1);  // queued calls ran during the wait
}

TEST(WaitServingMainThread, OnAWorkerThreadItJustWaits) {
  auto dispatcher = std::make_shared<QueueDispatcher>();
  platform::InstallMainDispatcher(dispatcher);
  std::atomic<bool> flag{false};
  std::atomic<bool> seen{false};
  std::thread waiter([&] {
    seen = platform::WaitServingMainThread([&] { return flag.load(); }, platform::kWaitForever);
  });
  // The flag may be set before or after the waiter starts to wait. It must return in both cases,
  // as there is no timeout to end it.
  flag = true;
  platform::WakeMainThreadWaiters();
  waiter.join();
  EXPECT_TRUE(seen);
  // This test runs without the fixture, so it has to remove the dispatcher itself.
  platform::InstallMainDispatcher(nullptr);
}

}  // namespace
