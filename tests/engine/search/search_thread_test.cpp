// Search threads over a small index: admission of one job per connection
// (forced with latches inside the first job), the search handing its
// connection over, the special search, and the owner's wait for every
// thread it started.
#include "engine/search/search_thread.h"

#include <gtest/gtest.h>

#include <future>
#include <latch>

#include "engine/search/indx_search.h"
#include "platform/main_dispatcher.h"
#include "test_support/store_door.h"

namespace {

struct ThreadFixture : IndxFixture {
  ThreadFixture() {
    EXPECT_TRUE(Insert(1, "apple banana"));
    EXPECT_TRUE(Insert(2, "apple cherry"));
    EXPECT_TRUE(Insert(3, "cherry"));
  }

  // A mode-1 search for Word handing its connection to OnConnection.
  std::shared_ptr<TSearchThread> Search(TSearchThreads& threads, const std::string& word,
                                        const std::string& id,
                                        TSearchThread::TOnConnectionExtra on_connection) {
    auto t = threads.Create(stmSearch, {}, {});
    t->IndexName = "1";
    t->ConnectionId = id;
    t->Criteria[0].Text = word;
    t->CriteriaCount = 1;
    t->SortType = 1;
    t->OnConnection = std::move(on_connection);
    return t;
  }
};

TEST(SearchThread, SearchHandsItsConnectionWithTheResultAndEnds) {
  ThreadFixture f;
  TSearchThreads threads(f.indx->SearchSide());
  std::promise<int32_t> found;
  auto t = f.Search(threads, "apple", "",
                    [&](TIndx_Search* c, int32_t) { found.set_value(c ? c->Result.Count() : -1); });
  ASSERT_TRUE(t->Resume());
  EXPECT_EQ(found.get_future().get(), 2);
  threads.WaitAll();
  EXPECT_EQ(threads.RunningCount(), 0);
  EXPECT_EQ(threads.SearchThreads.LockList().size(), 0u);
  threads.SearchThreads.UnlockList();
}

TEST(SearchThread, ASecondJobForABusyConnectionEndsAtOnceAndTheFirstRuns) {
  ThreadFixture f;
  TSearchThreads threads(f.indx->SearchSide());
  std::latch inside(1), release(1);
  std::promise<int32_t> first;
  // The first search holds its connection until released.
  auto a = f.Search(threads, "apple", "", [&](TIndx_Search* c, int32_t) {
    inside.count_down();
    release.wait();
    first.set_value(c ? c->Result.Count() : -1);
  });
  ASSERT_TRUE(a->Resume());
  inside.wait();
  std::string id;
  {
    TMyThreadList::Locked l(threads.SearchThreads);
    ASSERT_EQ(l.List().size(), 1u);
    id = l.List()[0]->ConnectionId;
  }
  ASSERT_FALSE(id.empty());
  EXPECT_EQ(threads.New_Search_Get_Thread_By_Id(id, 0), a.get());
  EXPECT_EQ(threads.New_Search_Get_Thread_By_Id("other", 0), nullptr);

  // A second job for the same connection is refused and told nil.
  for (const std::string& second_id : {id}) {
    std::promise<bool> refused;
    std::promise<void> done;
    auto b = f.Search(threads, "cherry", second_id, [&](TIndx_Search* c, int32_t extra) {
      refused.set_value(c == nullptr && extra == 7);
    });
    b->ConnectionExtra = 7;
    b->OnDone = [&] { done.set_value(); };
    ASSERT_TRUE(b->Resume());
    EXPECT_TRUE(refused.get_future().get()) << second_id;
    done.get_future().get();
  }
  release.count_down();
  EXPECT_EQ(first.get_future().get(), 2);
  threads.WaitAll();
}

TEST(SearchThread, TheSpecialSearchIsAdmittedBesideABusySearch) {
  ThreadFixture f;
  TSearchThreads threads(f.indx->SearchSide());
  std::latch inside(1), release(1);
  auto a = f.Search(threads, "apple", "", [&](TIndx_Search*, int32_t) {
    inside.count_down();
    release.wait();
  });
  ASSERT_TRUE(a->Resume());
  inside.wait();
  // A refused special search never reports; an admitted one always does.
  std::promise<void> reported;
  auto s = threads.Create(stmSpecial, {}, {});
  s->IndexName = "1";
  s->Criteria[0].Text = "/";
  s->CriteriaCount = 1;
  s->OnFound = [&](const TFINDDOCS*) { reported.set_value(); };
  ASSERT_TRUE(s->Resume());
  reported.get_future().get();
  release.count_down();
  threads.WaitAll();
}

TEST(SearchThread, TheOwnerWaitsForARunningThreadAndServesItsMainThreadSteps) {
  ThreadFixture f;
  auto dispatcher = std::make_shared<platform::QueueDispatcher>();
  platform::InstallMainDispatcher(dispatcher);
  std::atomic<bool> ended{false};
  {
    TSearchThreads threads(f.indx->SearchSide());
    std::latch inside(1);
    auto t = f.Search(threads, "apple", "", [&](TIndx_Search*, int32_t) {
      inside.count_down();
      // A main-thread step while the owner is being destroyed on the main
      // thread: the wait serves it.
      platform::Synchronize([] {});
      ended = true;
    });
    ASSERT_TRUE(t->Resume());
    inside.wait();
  }
  EXPECT_TRUE(ended.load());
  platform::InstallMainDispatcher(nullptr);
}

}  // namespace
