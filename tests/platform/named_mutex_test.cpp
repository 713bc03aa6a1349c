/*
 * Tests a mutex shared by name between threads and processes. Lock takes a time limit and can
 * report that the last holder died without unlocking. A pipe and forked children fix the order of
 * events between processes, so the parent tries the lock only when the child's state is known.
 */
#include "platform/named_mutex.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <thread>

#include "test_support/runtime_dir_env.h"

namespace {

using platform::NamedMutex;

class NamedMutexTest : public RuntimeDirEnv {};

TEST_F(NamedMutexTest, HandlesOfOneNameExcludeEachOtherAcrossThreads) {
  auto a = NamedMutex::Create("m");
  auto b = NamedMutex::Create("m");
  ASSERT_TRUE(a && b);
  ASSERT_TRUE(a->Lock(NamedMutex::kInfinite));
  bool other_got_it = true;
  // The attempt is made in a second thread. It is joined at once, so the plain bool can be read
  // afterwards without a race.
  std::thread([&] {
    other_got_it = b->Lock(0);
    if (other_got_it) b->Unlock();
  }).join();
  EXPECT_FALSE(other_got_it);
  a->Unlock();
  std::thread([&] {
    bool abandoned = true;
    other_got_it = b->Lock(0, &abandoned);
    EXPECT_FALSE(abandoned);
    if (other_got_it) b->Unlock();
  }).join();
  EXPECT_TRUE(other_got_it);
}

// A child takes the mutex and reports through the pipe; the parent then
// sees it held, kills the child and gets it as abandoned.
TEST_F(NamedMutexTest, AHolderThatDiesLeavesItAbandonedNotLocked) {
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  pid_t child = Fork([&] {
    auto m = NamedMutex::Create("dies");
    if (!m || !m->Lock(NamedMutex::kInfinite)) return 1;
    char c = 'r';
    if (write(ready[1], &c, 1) != 1) return 1;
    for (;;) pause();
  });
  char c = 0;
  ASSERT_EQ(read(ready[0], &c, 1), 1);
  auto m = NamedMutex::Create("dies");
  ASSERT_TRUE(m);
  // The child holds the lock, so this gives up after its limit and returns false.
  EXPECT_FALSE(m->Lock(20));
  kill(child, SIGKILL);
  Join(child);
  close(ready[0]);
  close(ready[1]);

  bool abandoned = false;
  // The lock is really taken here, although it is reported as abandoned, so it has to be unlocked
  // as usual.
  ASSERT_TRUE(m->Lock(NamedMutex::kInfinite, &abandoned));
  EXPECT_TRUE(abandoned);
  m->Unlock();
  // Abandonment is reported once; after a normal unlock the next Lock is an ordinary one.
  ASSERT_TRUE(m->Lock(0, &abandoned));
  EXPECT_FALSE(abandoned);
  m->Unlock();
}

TEST_F(NamedMutexTest, AReleaseInAnotherProcessIsNotAbandonment) {
  pid_t child = Fork([] {
    auto m = NamedMutex::Create("clean");
    if (!m || !m->Lock(NamedMutex::kInfinite)) return 1;
    m->Unlock();
    return 0;
  });
  ASSERT_EQ(Join(child), 0);
  auto m = NamedMutex::Create("clean");
  ASSERT_TRUE(m);
  // Starts as true, so the check proves that Lock writes false after a normal release.
  bool abandoned = true;
  ASSERT_TRUE(m->Lock(0, &abandoned));
  EXPECT_FALSE(abandoned);
  m->Unlock();
}

}  // namespace
