// The result sequence the result list pulls its rows from, over a small
// index: rows by index with their cells and hits, the count, rows past the
// end, the column maps made when the result is shown, and a sequence whose
// search was replaced by a newer one (through the result list part, whose
// jobs run on search threads) or whose connection is gone.
#include "engine/results/result_sequence.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "engine/results/fake_grid_view.h"
#include "engine/results/indx_result_list.h"
#include "engine/results/result_columns.h"
#include "engine/results/result_to_grid.h"
#include "engine/search/indx_search.h"
#include "platform/main_dispatcher.h"
#include "test_support/search_door.h"
#include "test_support/store_door.h"

namespace {

using namespace std::chrono_literals;

// Documents 1 to 6; "budget" is in 2, 4 and 6, "apple" in 1 and 3,
// "cherry" in 5.
struct SequenceIndex : IndxFixture {
  SequenceIndex() {
    for (int n = 1; n <= 6; ++n) {
      const std::string word = n % 2 == 0 ? "budget" : n == 5 ? "cherry" : "apple";
      EXPECT_TRUE(Insert(n, word + " of part " + std::to_string(n)));
    }
  }
  // A bare search: the result as the search leaves it.
  std::shared_ptr<TIndx_Search> Search(const std::string& query) {
    DoorSearchOptions options;
    options.UserName = "1";
    DoorSearchResult found = DoorSearch(*indx, query, kRawQueryKind, options);
    EXPECT_EQ(found.Result, ssrResultReady) << query;
    return found.Conn;
  }
  static int32_t DocIdAt(TIndx_Search& conn, int32_t row) {
    platform::RecursiveLockGuard g(conn.Lock);
    return conn.Result.Item(row).DocId;
  }
};

// The texts the hits of Cell mark.
std::vector<std::string> Marked(const TCellRec& cell) {
  std::vector<std::string> out;
  if (!cell.Hits) return out;
  for (const THitRec& h : *cell.Hits)
    if (h.Len > 0) out.push_back(cell.Text.substr(static_cast<size_t>(h.Pos - 1), h.Len));
  return out;
}

TEST(ResultSequence, RowsByIndexFollowTheResultAndEndWithIt) {
  SequenceIndex ix;
  auto conn = ix.Search("budget");
  ASSERT_TRUE(conn);
  // The sequence makes its result's column maps and hit lists itself; the
  // header puts the columns into the list.
  FakeGridView view;
  TMyGrid grid(nullptr, &view);
  view.grid = &grid;
  TResultListLink link;
  link.Grid = &grid;
  ShowSearchResultHeader(link, conn.get(), false);

  TResultSequence seq(ix.indx->SearchSide(), conn, {});
  ASSERT_EQ(seq.GetResCnt(), 3);
  EXPECT_EQ(seq.Connection(), conn.get());
  TResultRow row;
  for (int32_t r = 0; r < 3; ++r) {
    for (bool list_view : {true, false}) {
      ASSERT_TRUE(seq.GetDoc(r, row, list_view)) << r;
      EXPECT_EQ(row.Category, icDocuments);
      EXPECT_EQ(row.IconIndex, 100);  // the file-type image, none given
      // Mixed columns: Title, From, Date, Filename, Folder; the detail
      // cell after them in detail view.
      ASSERT_EQ(row.CellCount, list_view ? 4 : 5) << r;
      const std::string name = "file" + std::to_string(SequenceIndex::DocIdAt(*conn, r)) + ".txt";
      bool named = false;
      for (int32_t c = 0; c < row.CellCount; ++c) named |= row.Cells[c].Text == name;
      EXPECT_TRUE(named) << r << " " << name;
      EXPECT_EQ(Marked(row.Cells[0]), std::vector<std::string>{"budget"}) << r;
    }
    TCellRec detail;
    ASSERT_TRUE(seq.GetDetail(r, detail));
    EXPECT_NE(detail.Text.find("budget"), std::string::npos);
  }

  // Past either end: no row, and what the row held before is cleared.
  for (int32_t r : {3, 50, -1}) {
    ASSERT_TRUE(seq.GetDoc(0, row, true));
    EXPECT_FALSE(seq.GetDoc(r, row, true)) << r;
    EXPECT_EQ(row.Category, 0);
    EXPECT_EQ(row.CellCount, 0);
    EXPECT_TRUE(row.Cells[0].Text.empty());
    TCellRec detail;
    EXPECT_FALSE(seq.GetDetail(r, detail)) << r;
  }

  // A search that found nothing is an empty sequence.
  TResultSequence none(ix.indx->SearchSide(), std::shared_ptr<TIndx_Search>(), {});
  EXPECT_EQ(none.GetResCnt(), 0);
  EXPECT_FALSE(none.GetDoc(0, row, true));
}

// The result list as the window part holds it, over Ix's index, ten rows
// visible: its threads go to Launch; their completions wait in the
// installed main dispatcher.
struct ListOverIndex {
  ListOverIndex(SequenceIndex& Ix, TIndxResultList::TLaunch Launch, TResultListWindow Window = {})
      : threads(Ix.indx->SearchSide()),
        list(Ix.indx->SearchSide(), &Ix.conf, threads, std::move(Launch), {}, 200,
             OnView(std::move(Window), view)) {
    view.grid = &list.Grid();
  }
  // A search of Word in the main box, launched.
  std::shared_ptr<TSearchThread> Search(const std::string& Word) {
    TSearchCriterias c{};
    c[0].Text = Word;
    return list.New_Search_Run("1", c, 1, TSearchDateRange{}, -1, kSearchSortByWeight, false, 0,
                               {});
  }

  static TResultListWindow OnView(TResultListWindow Window, FakeGridView& View) {
    View.visible_rows = 10;
    Window.GridView = &View;
    return Window;
  }

  FakeGridView view;
  TSearchThreads threads;
  TIndxResultList list;
};

TEST(ResultSequence, AReplacedSequenceAndOneWhoseConnectionIsGoneHaveNoRows) {
  SequenceIndex ix;
  auto dispatcher = std::make_shared<platform::QueueDispatcher>();
  platform::InstallMainDispatcher(dispatcher);
  {
    ListOverIndex over(ix,
                       [](std::shared_ptr<TSearchThread> t) { return t->Resume() ? t : nullptr; });
    TIndxResultList& list = over.list;
    TSearchThreads& threads = over.threads;
    auto search = [&](const std::string& word) {
      std::shared_ptr<TSearchThread> t = over.Search(word);
      ASSERT_TRUE(t);
      ASSERT_TRUE(t->WaitFor(60s));
      dispatcher->RunPending();
    };
    EXPECT_EQ(list.Sequence(), nullptr);
    search("budget");
    std::shared_ptr<TResultSequence> first = list.Sequence();
    ASSERT_TRUE(first);
    EXPECT_EQ(first->GetResCnt(), 3);
    EXPECT_FALSE(list.GetSearchId().empty());

    search("apple");
    std::shared_ptr<TResultSequence> second = list.Sequence();
    ASSERT_TRUE(second);
    ASSERT_NE(second, first);
    EXPECT_FALSE(second->Replaced());
    EXPECT_EQ(second->GetResCnt(), 2);
    // The first search's sequence reads the same connection, which now holds
    // the new result: replaced, it gives nothing of it.
    EXPECT_EQ(first->Connection(), second->Connection());
    EXPECT_TRUE(first->Replaced());
    EXPECT_EQ(first->GetResCnt(), 0);
    TResultRow row;
    EXPECT_FALSE(first->GetDoc(0, row, true));
    TCellRec cell;
    EXPECT_FALSE(first->GetDetail(0, cell));

    // The list shows the second result; a job still holding the first
    // sequence puts nothing into it.
    TMyGrid& grid = list.Grid();
    ASSERT_EQ(grid.ResultRowCount(), 2);
    EXPECT_TRUE(grid.IsRowLoaded(1));
    EXPECT_TRUE(grid.IsRowLoaded(2));
    platform::InstallMainDispatcher(nullptr);
    grid.FreeRows();
    FillVisibleRows(list.Link(), *first, nullptr);
    EXPECT_FALSE(grid.IsRowLoaded(1));
    FillVisibleRows(list.Link(), *second, nullptr);
    EXPECT_TRUE(grid.IsRowLoaded(1));
    EXPECT_TRUE(grid.IsRowLoaded(2));
    platform::InstallMainDispatcher(dispatcher);
    threads.WaitAll();
    list.Close();
  }
  platform::InstallMainDispatcher(nullptr);

  // A sequence does not keep its connection: once the connection is gone it
  // has no rows.
  auto conn = ix.Search("budget");
  ASSERT_TRUE(conn);
  TResultSequence seq(ix.indx->SearchSide(), conn, {});
  EXPECT_EQ(seq.GetResCnt(), 3);
  ix.indx->CloseSearchConnection(conn->Id, nullptr, {});
  conn.reset();
  EXPECT_EQ(seq.Connection(), nullptr);
  EXPECT_EQ(seq.GetResCnt(), 0);
  TResultRow row;
  EXPECT_FALSE(seq.GetDoc(0, row, true));
}

// Search threads need not start in the order they were launched: an older
// search that runs after a newer one has shown its result searches nothing
// and says why, and the list keeps the newer result; one that runs before
// the newer one shows its result as before; one that the newer one
// overtakes while it runs shows nothing and leaves the list drawn.
TEST(ResultSequence, AnOlderSearchRunAfterANewerOneLeavesTheNewerResult) {
  SequenceIndex ix;
  auto dispatcher = std::make_shared<platform::QueueDispatcher>();
  platform::InstallMainDispatcher(dispatcher);
  {
    int results = 0;
    std::vector<std::string> failures;
    TResultListWindow window;
    window.OnSearchResult = [&](bool) { ++results; };
    window.OnSearchFailed = [&](std::string_view Why) { failures.emplace_back(Why); };
    // Launched but held: each test step resumes the thread it wants.
    ListOverIndex over(
        ix, [](std::shared_ptr<TSearchThread> t) { return t; }, std::move(window));
    TIndxResultList& list = over.list;
    auto launch = [&](const std::string& word) { return over.Search(word); };
    auto run = [&](const std::shared_ptr<TSearchThread>& t) {
      ASSERT_TRUE(t->Resume());
      ASSERT_TRUE(t->WaitFor(60s));
      dispatcher->RunPending();
    };
    // The first search of a list makes its connection: it runs alone.
    run(launch("apple"));
    ASSERT_EQ(list.Grid().ResultRowCount(), 2);
    const int before = results;

    std::shared_ptr<TSearchThread> older = launch("apple");
    std::shared_ptr<TSearchThread> newer = launch("budget");
    ASSERT_TRUE(older && newer);
    run(newer);
    EXPECT_EQ(list.Grid().ResultRowCount(), 3);
    run(older);
    EXPECT_EQ(list.Grid().ResultRowCount(), 3);
    ASSERT_TRUE(list.Sequence());
    EXPECT_EQ(list.Sequence()->GetResCnt(), 3);
    // Only the newer search showed a result; the older one says why it has
    // none.
    EXPECT_EQ(results, before + 1);
    EXPECT_EQ(failures, std::vector<std::string>{kSearchSupersededWhy});

    // A newer search that has not run yet does not stop an older one (it may
    // have been refused): each shows its result in the order they run.
    older = launch("apple");
    newer = launch("budget");
    run(older);
    EXPECT_EQ(list.Grid().ResultRowCount(), 2);
    run(newer);
    EXPECT_EQ(list.Grid().ResultRowCount(), 3);
    EXPECT_EQ(results, before + 3);
    EXPECT_EQ(failures.size(), 1u);

    // An older search that found nothing has closed its connection, so a
    // newer one is admitted and may show its result before the older one
    // shows its own: the newer result stays.
    older = launch("nowhere");
    newer = launch("budget");
    ASSERT_TRUE(older && newer);
    std::atomic<bool> searched{false};
    std::atomic<bool> go_on{false};
    older->ShowResult = [&, show = older->ShowResult](
                            TSearchThread& T, const std::shared_ptr<TIndx_Search>& Connection) {
      searched = true;
      while (!go_on) std::this_thread::sleep_for(1ms);
      show(T, Connection);
    };
    ASSERT_TRUE(older->Resume());
    while (!searched) std::this_thread::sleep_for(1ms);
    run(newer);
    EXPECT_EQ(list.Grid().ResultRowCount(), 3);
    go_on = true;
    ASSERT_TRUE(older->WaitFor(60s));
    dispatcher->RunPending();
    EXPECT_FALSE(list.Grid().MessageMode());
    EXPECT_EQ(list.Grid().ResultRowCount(), 3);
    EXPECT_FALSE(list.Grid().DrawLocked());
    EXPECT_EQ(results, before + 4);
    EXPECT_EQ(failures, (std::vector<std::string>{kSearchSupersededWhy, kSearchSupersededWhy}));
    over.threads.WaitAll();
    list.Close();
  }
  platform::InstallMainDispatcher(nullptr);
}

}  // namespace
