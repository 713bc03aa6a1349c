// Waking the main thread's waiters from workers that outlive the wait: a job
// thread publishes its end, the waiting thread sees it, leaves and the
// process ends, while the job thread still wakes. Each round runs in a child
// process that ends that way; every child must end cleanly.
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <thread>

#include "platform/main_dispatcher.h"

namespace {

// Shared with the workers, which run on while the child ends: trivially
// destructible, so nothing of them is torn down at exit.
std::atomic<int> g_running{0};
std::atomic<bool> g_done{false};

constexpr int kWorkers = 4;
constexpr int kRounds = 20;

// The child: a queue dispatcher served by the main thread, workers that wake
// the waiters without pause, one of them marking the end the main thread
// waits for; then the child leaves through exit(), which destroys the
// statics while the workers still wake.
[[noreturn]] void RunChild() {
  platform::InstallMainDispatcher(std::make_shared<platform::QueueDispatcher>());
  for (int i = 0; i < kWorkers; ++i) {
    std::thread([i] {
      g_running.fetch_add(1);
      for (long n = 0;; ++n) {
        if (i == 0 && n == 1000) g_done.store(true, std::memory_order_release);
        platform::WakeMainThreadWaiters();
      }
    }).detach();
  }
  const bool seen = platform::WaitServingMainThread(
      [] { return g_done.load(std::memory_order_acquire) && g_running.load() == kWorkers; },
      std::chrono::seconds(60));
  std::exit(seen ? 0 : 3);
}

TEST(WakeMainThreadWaitersAtExit, WorkersThatStillWakeWhileTheProcessEndsDoNoHarm) {
  for (int round = 0; round < kRounds; ++round) {
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) RunChild();
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status)) << "round " << round << ": the child ended by signal "
                                   << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
    ASSERT_EQ(WEXITSTATUS(status), 0) << "round " << round;
  }
}

}  // namespace
