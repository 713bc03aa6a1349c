// Results into the result list, over a small real index: the no-result page
// and the found-count header, fetching only the visible rows (and the rest
// when scrolled to), a mixed result of files, mail and music under the mixed
// columns with the query's hits, detail cells, unavailable rows, filling from
// a worker thread, and the whole stored document of a row.
#include "engine/results/result_to_grid.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "engine/readback/doc_fields.h"
#include "engine/results/fake_grid_view.h"
#include "engine/results/result_columns.h"
#include "engine/search/indx_search.h"
#include "engine/search/search_start.h"
#include "engine/store/stored_names.h"
#include "platform/main_dispatcher.h"
#include "test_support/search_door.h"
#include "test_support/store_door.h"

namespace {

// Documents 1 to 30 are text files ("budget" in 1, 2 and 30); 31 is a mail
// "budget report" from Bob Jones in "Inbox"; 32 a song "Budget Blues" by
// Ann Lee. Documents up to 20 are saved, the rest stay in memory.
struct GridIndex : IndxFixture {
  GridIndex() {
    for (int n = 1; n <= 30; ++n) {
      const std::string text =
          (n <= 2 || n == 30) ? "the budget for year " + std::to_string(n) : GeneratedText(n, 8);
      EXPECT_TRUE(Insert(n, text));
      if (n == 20) {
        EXPECT_TRUE(Save());
      }
    }
    TSpiderFile m = Doc(31, "please read the budget");
    m.Category = icMail;
    m.Format = ifThunderbird;
    m.Path.clear();
    m.Title = MakeMailTitle(false, ifThunderbird, "budget report");
    m.Key = "1031";
    m.SenderName = "Bob Jones";
    m.Recipients = "ann@example.org";
    m.MailFolder = "Inbox";
    EXPECT_TRUE(indx->PROC_INSERT_DOC(nullptr, m, -1));
    TSpiderFile s = Doc(32, "");
    s.Category = icMusic;
    s.Format = ifMusic;
    s.Path = "/home/u/music/blues.mp3";
    s.AudioTitle = "Budget Blues";
    s.AudioArtist = "Ann Lee";
    s.AudioAlbum = "Numbers";
    s.AudioGenre = "Jazz";
    s.Duration = 185000;
    EXPECT_TRUE(indx->PROC_INSERT_DOC(nullptr, s, -1));
  }

  // A search through the engine; the connection on success.
  std::shared_ptr<TIndx_Search> Search(const std::string& query) {
    DoorSearchOptions options;
    options.UserName = "1";
    DoorSearchResult found = DoorSearch(*indx, query, kRawQueryKind, options);
    EXPECT_EQ(found.Result, ssrResultReady) << query;
    return found.Conn;
  }
};

struct GridFixture {
  GridFixture() : grid(nullptr, &view) {
    view.grid = &grid;
    link.Grid = &grid;
    link.Window.SetCountLabel = [this](const std::string& t) { label = t; };
    link.Window.OnSearchResult = [this](bool found) { results.push_back(found); };
    link.Window.SmartFolderName = [](int32_t i, std::string& name) {
      if (i != 2) return false;
      name = "Work";
      return true;
    };
  }
  // The header of Conn's result, as the search's main-thread steps show it.
  void Show(TIndx_Search* conn, bool detail = false) {
    grid.LockDraw();
    ShowSearchResultHeader(link, conn, detail);
    ShowSearchResultGridRowHeights(link, true);
  }
  void Fill(TIndx_Search* conn) { SearchResultToGrid(ix.indx->SearchSide(), link, conn, nullptr); }
  std::vector<int32_t> Loaded() const {
    std::vector<int32_t> rows;
    for (int32_t r = 1; r <= grid.ResultRowCount(); ++r)
      if (grid.IsRowLoaded(r)) rows.push_back(r);
    return rows;
  }
  std::string Cell(int32_t row, int32_t column) const {
    int32_t category = 0;
    bool na = false;
    TCellRecStr c;
    grid.GetCell(row, column, category, na, c);
    return c.Text;
  }
  // The grid row of the document DocId.
  int32_t RowOf(TIndx_Search& conn, int32_t DocId) {
    platform::RecursiveLockGuard g(conn.Lock);
    for (int32_t i = 0; i < conn.Result.Count(); ++i)
      if (conn.Result.Item(i).DocId == DocId) return i + 1;
    return 0;
  }

  GridIndex ix;
  FakeGridView view;
  TMyGrid grid;
  TResultListLink link;
  std::string label;
  std::vector<bool> results;
};

std::vector<int32_t> Range(int32_t from, int32_t to) {
  std::vector<int32_t> v;
  for (int32_t r = from; r <= to; ++r) v.push_back(r);
  return v;
}

// The texts a hit list marks in Text.
std::vector<std::string> Marked(const TCellRecStr& cell, size_t skip_last = 0) {
  std::vector<std::string> out;
  if (!cell.Hits) return out;
  for (size_t i = 0; i + skip_last < cell.Hits->size(); ++i) {
    const THitRec& h = (*cell.Hits)[i];
    out.push_back(cell.Text.substr(static_cast<size_t>(h.Pos - 1), h.Len));
  }
  return out;
}

}  // namespace

TEST(ResultToGrid, NoResultShowsTheMessagePage) {
  GridFixture f;
  f.grid.LoadResult(0, false, {}, {}, 12, true);
  ShowSearchResultHeader(f.link, nullptr, false);
  EXPECT_TRUE(f.grid.MessageMode());
  EXPECT_EQ(f.grid.Message(), kNoResultsMessage);
  EXPECT_EQ(f.grid.ResultRowCount(), 0);
  EXPECT_FALSE(f.grid.DrawLocked());
  EXPECT_EQ(f.view.rows, 1);
  EXPECT_EQ(f.view.cols, 1);
  EXPECT_EQ(f.view.widths[0], 450);
  EXPECT_GE(f.view.repaints, 1);
  EXPECT_EQ(f.results, std::vector<bool>{false});
  EXPECT_TRUE(f.label.empty());
}

TEST(ResultToGrid, HeaderShowsTheCountTheSmartFolderAndTheSelectedRow) {
  GridFixture f;
  auto conn = f.ix.Search("budget");
  ASSERT_TRUE(conn);
  f.Show(conn.get());
  EXPECT_EQ(f.label, "5");
  EXPECT_EQ(f.results, std::vector<bool>{true});
  EXPECT_EQ(f.grid.ResultRowCount(), 5);
  EXPECT_EQ(f.grid.Category(), 0);
  EXPECT_EQ(f.view.top_row, 1);
  EXPECT_EQ(f.view.current_row, 1);
  EXPECT_TRUE(f.grid.DrawLocked());
  ShowSearchResultRepaint(f.link);
  EXPECT_FALSE(f.grid.DrawLocked());

  {
    platform::RecursiveLockGuard g(conn->Lock);
    conn->SmartFolder = 2;
    conn->SelectedIndex = 3;
  }
  f.Show(conn.get());
  EXPECT_EQ(f.label, "5 в папке \"Work\"");
  EXPECT_EQ(f.view.top_row, 4);
  EXPECT_EQ(f.view.current_row, 4);
  EXPECT_EQ(f.grid.TopRow(), 4);
  {
    platform::RecursiveLockGuard g(conn->Lock);
    conn->SmartFolder = 5;  // not in the list
  }
  f.Show(conn.get());
  EXPECT_EQ(f.label, "5");
}

TEST(ResultToGrid, OnlyTheVisibleRowsAreFetchedAndScrollingFetchesTheRest) {
  GridFixture f;
  auto conn = f.ix.Search("");  // every document
  ASSERT_TRUE(conn);
  f.view.visible_rows = 5;
  f.Show(conn.get());
  ASSERT_EQ(f.grid.ResultRowCount(), 32);
  EXPECT_TRUE(f.Loaded().empty());
  f.Fill(conn.get());
  // The visible rows and the one partly shown below them.
  EXPECT_EQ(f.Loaded(), Range(1, 6));
  EXPECT_EQ(FetchVisibleRowCount(f.link), 5);

  // A cached row is not read again: its cells stay as they were set.
  CellRecStrArr mark;
  mark[0] = MakeCell("kept", THitList{});
  f.grid.FreeRows();
  f.grid.SetRow(3, 1, 0, mark, 4);
  f.Fill(conn.get());
  EXPECT_EQ(f.Loaded(), Range(1, 6));
  EXPECT_EQ(f.Cell(3, 1), "kept");

  f.view.ScrollTo(20);
  f.Fill(conn.get());
  std::vector<int32_t> want = Range(1, 6);
  for (int32_t r : Range(20, 25)) want.push_back(r);
  EXPECT_EQ(f.Loaded(), want);

  // The last page stops at the last row.
  f.view.ScrollTo(30);
  f.Fill(conn.get());
  EXPECT_TRUE(f.grid.IsRowLoaded(32));

  f.grid.FreeRows();
  EXPECT_TRUE(f.Loaded().empty());
  EXPECT_EQ(f.grid.ResultRowCount(), 32);
}

TEST(ResultToGrid, MixedResultShowsFilesMailAndMusicUnderTheMixedColumns) {
  GridFixture f;
  auto conn = f.ix.Search("budget");
  ASSERT_TRUE(conn);
  f.Show(conn.get());
  f.Fill(conn.get());
  ASSERT_EQ(f.Loaded(), Range(1, 5));
  // The list's column maps are those of the mixed result.
  EXPECT_EQ(f.grid.ColumnIds()[icMail - 1][0], 4);
  EXPECT_EQ(f.grid.ColumnIds()[icMusic - 1][0], 4);

  const int32_t file = f.RowOf(*conn, 2), mail = f.RowOf(*conn, 31), song = f.RowOf(*conn, 32);
  ASSERT_GT(file, 0);
  ASSERT_GT(mail, 0);
  ASSERT_GT(song, 0);
  // Columns: 1 Title/Subject, 2 From, 3 Date, 4 Filename, 5 Folder.
  EXPECT_EQ(f.Cell(file, 1), "the budget for year 2");  // a text file's first line
  EXPECT_EQ(f.Cell(file, 2), "");
  EXPECT_EQ(f.Cell(file, 4), "file2.txt");
  EXPECT_EQ(f.Cell(file, 5), "/home/u/docs");
  EXPECT_EQ(f.Cell(mail, 1), "budget report");
  EXPECT_EQ(f.Cell(mail, 2).rfind("Bob Jones", 0), 0u);
  EXPECT_EQ(f.Cell(mail, 4), "");
  EXPECT_EQ(f.Cell(mail, 5), "Inbox");
  EXPECT_EQ(f.Cell(song, 1), "Budget Blues");
  EXPECT_EQ(f.Cell(song, 2), "");
  EXPECT_EQ(f.Cell(song, 4), "blues.mp3");
  EXPECT_EQ(f.Cell(song, 5), "/home/u/music");
  // Every category has its date under "Date".
  for (int32_t row : {file, mail, song}) EXPECT_EQ(f.Cell(row, 3).size(), 19u) << row;
  // Row images: the file-type image for files and songs, the message image.
  EXPECT_EQ(f.grid.GetRowIcon(file), 100);
  EXPECT_EQ(f.grid.GetRowIcon(song), 100);
  EXPECT_EQ(f.grid.GetRowIcon(mail), 5);

  // The query's word is marked where a column shows it.
  int32_t category = 0;
  bool na = false;
  TCellRecStr cell;
  f.grid.GetCell(mail, 1, category, na, cell);
  EXPECT_EQ(category, icMail);
  EXPECT_EQ(Marked(cell), std::vector<std::string>{"budget"});
  f.grid.GetCell(song, 1, category, na, cell);
  EXPECT_EQ(category, icMusic);
  EXPECT_EQ(Marked(cell), std::vector<std::string>{"Budget"});
  EXPECT_EQ(cell.HitsLen, 6);
  f.grid.GetCell(file, 1, category, na, cell);
  EXPECT_EQ(category, icDocuments);
  EXPECT_EQ(Marked(cell), std::vector<std::string>{"budget"});
  f.grid.GetCell(file, 5, category, na, cell);
  EXPECT_TRUE(Marked(cell).empty());
}

TEST(ResultToGrid, DetailViewAddsTheSnippetOrThePathOnlyToVisibleRows) {
  GridFixture f;
  auto conn = f.ix.Search("budget");
  ASSERT_TRUE(conn);
  f.view.visible_rows = 2;
  f.Show(conn.get(), false);
  f.Fill(conn.get());
  ASSERT_EQ(f.Loaded(), Range(1, 3));
  for (int32_t r : Range(1, 3)) EXPECT_TRUE(f.Cell(r, 0).empty()) << r;

  // Switching the view: cached visible rows get their detail cells.
  SetResultDetailView(f.link, conn.get(), true);
  f.Fill(conn.get());
  for (int32_t r : Range(1, 3)) EXPECT_TRUE(f.grid.RowHasDetail(r)) << r;
  EXPECT_FALSE(f.grid.IsRowLoaded(4));

  f.view.ScrollTo(4);
  f.Fill(conn.get());
  const int32_t file = f.RowOf(*conn, 30), song = f.RowOf(*conn, 32);
  for (int32_t row : {file, song}) ASSERT_TRUE(f.grid.RowHasDetail(row)) << row;
  int32_t category = 0;
  bool na = false;
  TCellRecStr cell;
  f.grid.GetCell(file, 0, category, na, cell);
  EXPECT_NE(cell.Text.find("budget"), std::string::npos);
  // The snippet's hits and the end record, which is not a hit.
  ASSERT_TRUE(cell.Hits);
  EXPECT_EQ(cell.Hits->back().Len, 0);
  EXPECT_EQ(Marked(cell, 1), std::vector<std::string>{"budget"});
  // A song row's detail cell is its own snippet (not a picture or video).
  f.grid.GetCell(song, 0, category, na, cell);
  EXPECT_EQ(category, icMusic);
}

TEST(ResultToGrid, ARowWhoseDocumentIsGoneIsUnavailable) {
  GridFixture f;
  auto conn = f.ix.Search("budget");
  ASSERT_TRUE(conn);
  // Row 2's item points at a document the index does not hold.
  {
    platform::RecursiveLockGuard g(conn->Lock);
    conn->Result.Item(1).DocId = 9999;
  }
  for (bool detail : {false, true}) {
    f.Show(conn.get(), detail);
    f.Fill(conn.get());
    ASSERT_TRUE(f.grid.IsRowLoaded(2));
    EXPECT_TRUE(f.grid.IsRowLoaded(3));  // the rows after it are read on
    int32_t category = -1;
    bool na = true;
    TCellRecStr cell;
    f.grid.GetCell(2, 1, category, na, cell);
    EXPECT_EQ(category, 0);
    EXPECT_FALSE(na);
    EXPECT_TRUE(cell.Text.empty());
    EXPECT_EQ(f.grid.GetRowIcon(2), 0);
    EXPECT_TRUE(f.grid.RowHasDetail(2));
  }
}

TEST(ResultToGrid, AStoppedThreadFillsNothing) {
  GridFixture f;
  auto conn = f.ix.Search("budget");
  ASSERT_TRUE(conn);
  f.Show(conn.get());
  TTestThread stopped;
  stopped.Terminate();
  SearchResultToGrid(f.ix.indx->SearchSide(), f.link, conn.get(), &stopped);
  EXPECT_TRUE(f.Loaded().empty());
  EXPECT_EQ(f.view.visible_queries, 1);  // only the row heights asked
  SearchResultToGrid(f.ix.indx->SearchSide(), f.link, nullptr, nullptr);
  EXPECT_TRUE(f.Loaded().empty());
}

TEST(ResultToGrid, AWorkerFillsRowsWithoutTouchingTheWidget) {
  GridFixture f;
  auto conn = f.ix.Search("");
  ASSERT_TRUE(conn);
  f.view.visible_rows = 4;
  f.Show(conn.get());
  f.view.ScrollTo(10);
  auto dispatcher = std::make_shared<platform::QueueDispatcher>();
  platform::InstallMainDispatcher(dispatcher);
  const int queries = f.view.visible_queries;
  std::future<void> done = std::async(std::launch::async, [&] { f.Fill(conn.get()); });
  EXPECT_TRUE(platform::WaitServingMainThread(done, std::chrono::minutes(2)));
  done.get();
  platform::InstallMainDispatcher(nullptr);
  EXPECT_EQ(f.view.off_main_calls.load(), 0);
  // The visible row count was asked on the main thread.
  EXPECT_EQ(f.view.visible_queries, queries + 1);
  EXPECT_EQ(f.Loaded(), Range(10, 14));
}

TEST(ResultToGrid, StoredDocumentOfARowHasItsFieldsByColumnId) {
  GridFixture f;
  auto conn = f.ix.Search("budget");
  ASSERT_TRUE(conn);
  const int32_t mail = f.RowOf(*conn, 31);
  std::shared_ptr<TIndx_Search> found;
  int32_t count = -1;
  CellRecStrArr cells;
  TDocView view;
  ASSERT_TRUE(
      ShowStoredDoc(f.ix.indx->SearchSide(), conn->Id, mail - 1, found, count, cells, view));
  EXPECT_EQ(found, conn);
  EXPECT_EQ(count, 5);
  EXPECT_EQ(view.DocRec.DocId, 31);
  EXPECT_NE(view.Text.find("please read the budget"), std::string::npos);
  EXPECT_FALSE(view.Hits.Recs.empty());
  EXPECT_EQ(cells[kColumnTitle - 1].Text, "budget report");
  EXPECT_EQ(Marked(cells[kColumnTitle - 1]), std::vector<std::string>{"budget"});
  EXPECT_EQ(cells[kColumnTo - 1].Text, "ann@example.org");
  EXPECT_EQ(cells[kColumnFolder - 1].Text, "Inbox");
  EXPECT_TRUE(cells[kColumnFileName - 1].Text.empty());

  EXPECT_FALSE(ShowStoredDoc(f.ix.indx->SearchSide(), "no such id", 0, found, count, cells, view));
  EXPECT_EQ(found, nullptr);
  EXPECT_EQ(count, 0);
  EXPECT_TRUE(cells[kColumnTitle - 1].Text.empty());
}
