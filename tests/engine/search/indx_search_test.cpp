// Search connections: ids, reuse and reset, closing, file handles across
// the store's file swaps, and closing while a thread serves a connection.
#include "engine/search/indx_search.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <set>
#include <thread>

#include "engine/search/indx_search_side.h"
#include "engine/search/query_term.h"
#include "engine/store/indx_store.h"
#include "test_support/store_door.h"

TEST(IndxSearch, IdsNeverRepeatEvenWhenConnectionsComeAndGo) {
  IndxFixture f;
  std::set<std::string> ids;
  for (int i = 0; i < 200; ++i) {
    std::string reported;
    auto c = f.indx->CreateSearchConnection(nullptr, [&](const std::string& id) { reported = id; });
    EXPECT_EQ(reported, c->Id);
    EXPECT_TRUE(ids.insert(c->Id).second) << c->Id;
    // Every second one is closed at once: the list's size alone would repeat.
    if (i % 2 == 0) {
      EXPECT_TRUE(f.indx->CloseSearchConnection(c->Id, nullptr, nullptr));
    }
  }
  for (const std::string& id : ids)
    EXPECT_EQ(id.find_first_not_of("-0123456789"), std::string::npos);
  f.indx->CloseSearchConnections("");
  EXPECT_TRUE(f.indx->Store().SearchConnectionCount() == 0);
}

TEST(IndxSearch, SameIdReusesTheConnectionAndStartsEmpty) {
  IndxFixture f;
  std::string reported;
  int on_connection = 0;
  auto on_new = [&](const std::string& id) { reported = id; };
  auto on_conn = [&](TIndx_Search*) { ++on_connection; };
  auto c = f.indx->GetOrOpenConnection("12345", "user", on_new, on_conn);
  ASSERT_NE(c, nullptr);
  EXPECT_NE(c->Id, "12345");  // an unknown id gets a new connection
  EXPECT_EQ(reported, c->Id);
  EXPECT_EQ(c->UserName, "user");
  EXPECT_TRUE(c->FilesOpen);
  EXPECT_EQ(c->SelectedIndex, -1);

  c->Terms.push_back(std::make_unique<TQueryTerm>());
  ASSERT_TRUE(c->Result.SetSize(4, TFINDDOCS::kNoPositions, false));
  c->Result.Add(TFindDocItem{1, 0, 0, 1}, false);
  c->SortState = 2;
  c->SelectedIndex = 3;
  reported.clear();
  on_connection = 0;
  auto again = f.indx->GetOrOpenConnection(c->Id, "user", on_new, on_conn);
  EXPECT_EQ(again, c);
  EXPECT_TRUE(reported.empty());
  EXPECT_EQ(on_connection, 1);
  EXPECT_TRUE(again->Terms.empty());
  EXPECT_EQ(again->Result.Count(), 0);
  EXPECT_EQ(again->SortState, 0);
  EXPECT_EQ(again->SelectedIndex, -1);
  EXPECT_EQ(f.indx->New_Search_Get_Connection_By_Id(c->Id), c);
  EXPECT_EQ(f.indx->New_Search_Get_Connection_By_Id("1"), nullptr);
}

TEST(IndxSearch, CloseAllButOneAndCloseUnknown) {
  IndxFixture f;
  auto keep = f.indx->GetOrOpenConnection("", "", nullptr, nullptr);
  for (int i = 0; i < 3; ++i) f.indx->GetOrOpenConnection("", "", nullptr, nullptr);
  ASSERT_EQ(f.indx->Store().SearchConnectionCount(), 4u);
  f.indx->CloseSearchConnections(keep->Id);
  ASSERT_EQ(f.indx->Store().SearchConnectionCount(), 1u);
  EXPECT_EQ(f.indx->Store().SearchConnectionAt(0), keep);

  bool called_with_null = false;
  EXPECT_FALSE(f.indx->CloseSearchConnection(
      "no such id", nullptr, [&](TIndx_Search* c) { called_with_null = c == nullptr; }));
  EXPECT_TRUE(called_with_null);
  EXPECT_TRUE(f.indx->CloseSearchConnection("", keep, nullptr));
  EXPECT_TRUE(f.indx->Store().SearchConnectionCount() == 0);
  EXPECT_TRUE(keep->IsClosed());
  EXPECT_FALSE(keep->FilesOpen);
}

// The search side needs only the store's read face: on a store of its own
// its connections live in the store's list, closing one takes exactly that
// one off, and the store's swaps reach their files.
TEST(IndxSearch, ASideOnABareStoreKeepsItsConnectionsInTheStoresList) {
  IndxFixture f;
  f.indx->Store().New_Indx_Close_Files(true);
  TIndxStore store(&f.conf);
  ASSERT_TRUE(TIndxStoreTestPeer(store).New_Indx_Connect("1", 3, true));
  TIndxSearchSide side(store);
  std::vector<std::shared_ptr<TIndx_Search>> opened;
  for (int i = 0; i < 4; ++i) {
    opened.push_back(side.GetOrOpenConnection("", "", nullptr, nullptr));
    ASSERT_NE(opened.back(), nullptr);
    EXPECT_TRUE(opened.back()->FilesOpen);
  }
  ASSERT_EQ(store.SearchConnectionCount(), 4u);
  EXPECT_EQ(side.New_Search_Get_Connection_By_Id(opened[2]->Id), opened[2]);

  EXPECT_TRUE(side.CloseSearchConnection(opened[1]->Id, nullptr, nullptr));
  ASSERT_EQ(store.SearchConnectionCount(), 3u);
  EXPECT_EQ(store.SearchConnectionAt(0), opened[0]);
  EXPECT_EQ(store.SearchConnectionAt(1), opened[2]);
  EXPECT_EQ(store.SearchConnectionAt(2), opened[3]);
  EXPECT_EQ(side.New_Search_Get_Connection_By_Id(opened[1]->Id), nullptr);
  // A connection no longer listed is left alone by a second removal.
  store.RemoveSearchConnection(opened[1].get());
  EXPECT_EQ(store.SearchConnectionCount(), 3u);

  TIndxStoreTestPeer(store).CloseSearchConnFiles(true);
  EXPECT_FALSE(opened[0]->FilesOpen);
  TIndxStoreTestPeer(store).OpenSearchConnFiles(true);
  EXPECT_TRUE(opened[3]->FilesOpen);

  side.CloseSearchConnections(opened[2]->Id);
  ASSERT_EQ(store.SearchConnectionCount(), 1u);
  EXPECT_EQ(store.SearchConnectionAt(0), opened[2]);
  side.CloseSearchConnections("");
  EXPECT_EQ(store.SearchConnectionCount(), 0u);
  store.New_Indx_Close_Files(true);
}

TEST(IndxSearch, FilesFollowTheStoreAcrossSavesAndReopen) {
  IndxFixture f;
  auto c = f.indx->GetOrOpenConnection("", "", nullptr, nullptr);
  ASSERT_TRUE(c->FilesOpen);
  EXPECT_EQ(c->JoinDictStream, nullptr);  // no join pending
  ASSERT_TRUE(f.Insert(1, "alpha"));
  ASSERT_TRUE(f.Save());
  EXPECT_TRUE(c->FilesOpen);
  TQueryTerm t;
  t.WordId = f.WordId("alpha");
  ASSERT_TRUE(f.indx->New_Search_WORD_DOCS(c.get(), t, false));
  EXPECT_EQ(t.Docs->Count(), 1);

  f.indx->Store().New_Indx_Close_Files(true);
  EXPECT_FALSE(c->FilesOpen);
  EXPECT_FALSE(f.indx->New_Search_Open_Files(c.get()));  // the index is not connected
  ASSERT_TRUE(StorePeer(*f.indx).New_Indx_Open_Files(true));
  EXPECT_TRUE(c->FilesOpen);
  ASSERT_TRUE(f.indx->New_Search_WORD_DOCS(c.get(), t, false));
  EXPECT_EQ(t.Docs->Count(), 1);
  f.indx->CloseSearchConnections("");
}

TEST(IndxSearch, SearchBuffers) {
  IndxFixture f;
  auto c = f.indx->GetOrOpenConnection("", "", nullptr, nullptr);
  f.indx->Store().SetMainConnectionId(c->Id);
  f.indx->New_search_InitSearchBins(c.get(), true);
  EXPECT_TRUE(c->Bins.Allocated);
  EXPECT_EQ(c->Bins.Buf2.size(), 3328u);
  EXPECT_EQ(c->Bins.StrSize, 450);
  f.indx->ResetSearchConnection(c.get());  // the main connection's buffers go
  EXPECT_FALSE(c->Bins.Allocated);
  EXPECT_TRUE(c->Bins.Buf1.empty());
  f.indx->CloseSearchConnections("");
}

// A thread serving a connection keeps it alive and complete until it is
// done, however the connection is closed meanwhile; later uses are refused.
TEST(IndxSearch, ClosingWaitsForTheServingThread) {
  IndxFixture f;
  ASSERT_TRUE(f.Insert(1, "alpha"));
  auto c = f.indx->GetOrOpenConnection("", "", nullptr, nullptr);
  const std::string id = c->Id;
  std::atomic<bool> serving{false}, finished{false}, close_returned{false};
  std::atomic<int> bad{0};
  std::thread server([&, conn = c] {
    TSearchConnUse use(conn);
    if (!use.Ok()) ++bad;
    serving = true;
    for (int i = 0; i < 50; ++i) {
      TQueryTerm t;
      t.WordId = f.WordId("alpha");
      if (!f.indx->New_Search_WORD_DOCS(conn.get(), t, false) || t.Docs->Count() != 1) ++bad;
      if (close_returned) ++bad;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    finished = true;
  });
  c.reset();
  while (!serving) std::this_thread::yield();
  EXPECT_TRUE(f.indx->CloseSearchConnection(id, nullptr, nullptr));
  close_returned = true;
  EXPECT_TRUE(finished);
  server.join();
  EXPECT_EQ(bad.load(), 0);
  EXPECT_TRUE(f.indx->Store().SearchConnectionCount() == 0);
}

TEST(IndxSearch, ClosedConnectionRefusesNewUsesAndItsOwnThreadMayCloseIt) {
  IndxFixture f;
  auto c = f.indx->GetOrOpenConnection("", "", nullptr, nullptr);
  {
    TSearchConnUse use(c);
    ASSERT_TRUE(use.Ok());
    // A failed search closes its own connection: no wait for itself.
    EXPECT_TRUE(f.indx->CloseSearchConnection("", c, nullptr));
  }
  TSearchConnUse late(c);
  EXPECT_FALSE(late.Ok());
}

// A search that gets the connection a reader still works on (readers
// decompress on the read buffers outside the lock, under their use) resets
// it only once the reader is done. The reader waits until the search has
// either reset the connection or is waiting for it, whichever comes.
TEST(IndxSearch, AResetWaitsForAReaderOfTheConnection) {
  IndxFixture f;
  auto c = f.indx->GetOrOpenConnection("", "", nullptr, nullptr);
  const std::string id = c->Id;
  f.indx->Store().SetMainConnectionId(id);
  f.indx->New_search_InitSearchBins(c.get(), true);
  {
    platform::RecursiveLockGuard g(c->Lock);
    ASSERT_TRUE(c->Result.SetSize(4, TFINDDOCS::kNoPositions, false));
    c->Result.Add(TFindDocItem{1, 0, 0, 1}, false);
  }
  std::atomic<bool> reading{false}, search_returned{false};
  bool intact = false;
  std::thread reader([&] {
    TSearchConnUse use(c);
    reading = true;
    while (!search_returned && !c->ResetWaiting()) std::this_thread::yield();
    platform::RecursiveLockGuard g(c->Lock);
    intact = c->Bins.Allocated && c->Bins.Buf3.size() == 3328u && c->Result.Count() == 1;
  });
  while (!reading) std::this_thread::yield();
  std::shared_ptr<TIndx_Search> got;
  std::thread search([&] {
    got = f.indx->GetOrOpenConnection(id, "", nullptr, nullptr);
    search_returned = true;
  });
  reader.join();
  search.join();
  EXPECT_TRUE(intact);
  EXPECT_EQ(got, c);
  // The reset came after the reader.
  EXPECT_FALSE(c->Bins.Allocated);
  platform::RecursiveLockGuard g(c->Lock);
  EXPECT_EQ(c->Result.Count(), 0);
}

// While a close waits for the thread serving a connection, the connection is
// still listed but no longer handed out: a search with its id gets a new
// connection and leaves the old one as its server has it.
TEST(IndxSearch, AConnectionBeingClosedIsNotHandedOut) {
  IndxFixture f;
  auto c = f.indx->GetOrOpenConnection("", "", nullptr, nullptr);
  {
    platform::RecursiveLockGuard g(c->Lock);
    ASSERT_TRUE(c->Result.SetSize(4, TFINDDOCS::kNoPositions, false));
    c->Result.Add(TFindDocItem{1, 0, 0, 1}, false);
  }
  std::atomic<bool> serving{false}, release{false};
  std::thread server([&] {
    TSearchConnUse use(c);
    serving = true;
    while (!release) std::this_thread::yield();
  });
  while (!serving) std::this_thread::yield();
  std::thread closer([&] { f.indx->CloseSearchConnection("", c, nullptr); });
  while (!c->IsClosed()) std::this_thread::yield();

  std::string reported;
  auto got = f.indx->GetOrOpenConnection(
      c->Id, "", [&](const std::string& id) { reported = id; }, nullptr);
  EXPECT_EQ(f.indx->New_Search_Get_Connection_By_Id(c->Id), nullptr);
  ASSERT_NE(got, nullptr);
  EXPECT_NE(got, c);
  EXPECT_EQ(reported, got->Id);
  {
    platform::RecursiveLockGuard g(c->Lock);
    EXPECT_EQ(c->Result.Count(), 1);
  }
  release = true;
  server.join();
  closer.join();
  EXPECT_EQ(f.indx->Store().SearchConnectionCount(), 1u);
  f.indx->CloseSearchConnections("");
}

// Two threads that each use the connection already and both start a search
// on it: the first resets while the second waits at the gate, whose use then
// does not hold the first up; then the second resets.
TEST(IndxSearch, TwoResetsOfOneConnectionByItsUsersFollowEachOther) {
  IndxFixture f;
  auto c = f.indx->GetOrOpenConnection("", "", nullptr, nullptr);
  const std::string id = c->Id;
  std::atomic<int> using_it{0}, resets{0};
  auto user = [&] {
    TSearchConnUse use(c);
    ++using_it;
    while (using_it < 2) std::this_thread::yield();
    if (f.indx->GetOrOpenConnection(id, "", nullptr, nullptr) == c) ++resets;
  };
  std::thread a(user), b(user);
  a.join();
  b.join();
  EXPECT_EQ(resets.load(), 2);
  f.indx->CloseSearchConnections("");
}
