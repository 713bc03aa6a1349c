// Which search-side jobs run at once: one per shared connection, none beside
// a job that is still opening its connection, and special searches (own
// connection) always.
#include "engine/search/search_admission.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

TEST(SearchAdmission, OneJobPerConnection) {
  TSearchAdmission a;
  TSearchAdmission::TTicket first = a.EnterShared("11", 1);
  ASSERT_TRUE(first.Admitted());
  EXPECT_FALSE(a.EnterShared("11", 1).Admitted());
  EXPECT_FALSE(a.EnterShared("11", 2).Admitted());  // the connection is busy in any group
  TSearchAdmission::TTicket other = a.EnterShared("22", 1);
  EXPECT_TRUE(other.Admitted());
  EXPECT_EQ(a.Count(), 2u);
  first.Leave();
  EXPECT_TRUE(a.EnterShared("11", 1).Admitted());
  EXPECT_EQ(a.Count(), 1u);  // the temporary ticket left again
}

TEST(SearchAdmission, AJobWithoutConnectionYetBlocksItsGroup) {
  TSearchAdmission a;
  TSearchAdmission::TTicket opening = a.EnterShared("", 1);
  ASSERT_TRUE(opening.Admitted());
  EXPECT_FALSE(a.EnterShared("", 1).Admitted());
  EXPECT_FALSE(a.EnterShared("33", 1).Admitted());
  EXPECT_TRUE(a.EnterShared("33", 2).Admitted());

  // Once it serves its connection only that connection is busy.
  opening.SetConnection("44");
  EXPECT_FALSE(a.EnterShared("44", 1).Admitted());
  EXPECT_TRUE(a.EnterShared("33", 1).Admitted());
  // A job whose connection was closed blocks nobody.
  opening.ClearConnection();
  EXPECT_TRUE(a.EnterShared("44", 1).Admitted());
  EXPECT_TRUE(a.EnterShared("", 1).Admitted());
}

TEST(SearchAdmission, SpecialSearchesAreNeverRefusedAndBlockNobody) {
  TSearchAdmission a;
  // The case that used to drop the folder deletion: a search of the main
  // window is still opening its connection.
  TSearchAdmission::TTicket opening = a.EnterShared("", 1);
  TSearchAdmission::TTicket s1 = a.EnterOwn();
  TSearchAdmission::TTicket s2 = a.EnterOwn();
  EXPECT_TRUE(s1.Admitted());
  EXPECT_TRUE(s2.Admitted());
  opening.Leave();
  // While special searches run, searches of the main window still start.
  TSearchAdmission::TTicket search = a.EnterShared("", 1);
  EXPECT_TRUE(search.Admitted());
  EXPECT_EQ(a.Count(), 3u);
}

TEST(SearchAdmission, TicketsMoveAndLeaveOnce) {
  TSearchAdmission a;
  TSearchAdmission::TTicket t = a.EnterShared("55", 1);
  TSearchAdmission::TTicket moved = std::move(t);
  EXPECT_FALSE(t.Admitted());  // NOLINT(bugprone-use-after-move): a moved ticket is empty
  EXPECT_TRUE(moved.Admitted());
  EXPECT_EQ(a.Count(), 1u);
  t = a.EnterShared("66", 1);
  moved = std::move(t);  // leaves "55", takes over "66"
  EXPECT_EQ(a.Count(), 1u);
  EXPECT_TRUE(a.EnterShared("55", 1).Admitted());
  EXPECT_FALSE(a.EnterShared("66", 1).Admitted());
}

// Threads racing for one connection: never two at once.
TEST(SearchAdmission, RacingThreadsNeverShareAConnection) {
  TSearchAdmission a;
  std::atomic<int> inside{0}, worst{0}, admitted{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < 8; ++i) {
    threads.emplace_back([&] {
      for (int k = 0; k < 2000; ++k) {
        TSearchAdmission::TTicket t = a.EnterShared("77", 1);
        if (!t.Admitted()) continue;
        ++admitted;
        const int now = ++inside;
        int seen = worst.load();
        while (now > seen && !worst.compare_exchange_weak(seen, now)) {
        }
        --inside;
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(worst.load(), 1);
  EXPECT_GT(admitted.load(), 0);
  EXPECT_EQ(a.Count(), 0u);
}
