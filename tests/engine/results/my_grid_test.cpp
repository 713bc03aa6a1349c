// The result list's data part: loading a result, the row cache with its
// range rules, the detail cell, freeing rows, row heights, the message page,
// and the shared ownership of hit lists.
#include "engine/results/my_grid.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/results/fake_grid_view.h"

namespace {

// Each test loads a result into a grid that drives a fake view, then checks the grid's getters and
// what the view recorded. The usual path is MakeResultColumns to fill the id and map tables,
// LoadResult to size the grid, SetRow and AddRowCell to cache cells, and GetCell to read them back
// through the map. Grid rows start at 1 because row 0 is the header. LoadResult leaves drawing
// locked, so tests of clicks and selection must call UnlockDraw first. The view is declared ahead
// of the grid in the fixture because the grid's constructor takes its address.
struct GridFixture {
  GridFixture() : grid(nullptr, &view) {
    view.grid = &grid;
    MakeResultColumns(0, ids, map);
  }
  // A mixed result of Rows rows.
  void Load(int32_t Rows, bool Detail = false) { grid.LoadResult(0, Detail, ids, map, Rows, true); }
  // The cells of a document row (title, date, file name, folder).
  static CellRecStrArr DocCells(const std::string& title) {
    // The cells stand in the field order of category 1, which has no "From" field. The column map
    // later opens that gap, so c[1] is shown in grid column 3, not 2.
    CellRecStrArr c;
    // Pos counts from 1, so {1, 3, 1} marks the first three characters: "bud" in "budget plan".
    c[0] = MakeCell(title, std::vector<THitRec>{{1, 3, 1}});
    c[1] = MakeCell("01-02-2023 10:00:00", THitList{});
    c[2] = MakeCell("", THitList{});  // no file name: not available
    c[3] = MakeCell("/home/u", THitList{});
    return c;
  }

  FakeGridView view;
  TMyGrid grid;
  TColumnMapTable ids{}, map{};
};

struct CellOut {
  // -5 is a marker that no loaded row in these tests uses, so a test can tell "category left
  // alone" from "category set to 0".
  int32_t category = -5;
  bool not_available = false;
  TCellRecStr cell;
};
CellOut Get(const TMyGrid& g, int32_t row, int32_t column) {
  CellOut o;
  // The text is preset so that an empty result proves GetCell cleared the cell, even for a row it
  // otherwise ignores.
  o.cell.Text = "stale";
  g.GetCell(row, column, o.category, o.not_available, o.cell);
  return o;
}

}  // namespace

TEST(MyGrid, LoadResultLaysOutTheColumnsAndKeepsDrawingLocked) {
  GridFixture f;
  // The sort state is moved away from column 0 descending first. Without this the checks below
  // could pass although LoadResult reset nothing.
  f.grid.SetSortState(3, false);
  f.Load(40);
  EXPECT_TRUE(f.grid.DrawLocked());
  EXPECT_FALSE(f.grid.MessageMode());
  EXPECT_EQ(f.grid.Category(), 0);
  EXPECT_EQ(f.grid.SortColumn(), 0);
  EXPECT_TRUE(f.grid.SortDescending());
  ASSERT_EQ(f.grid.ColumnCount(), 5);
  // Columns() has one entry more than ColumnCount(): entry 0 stands before the five result
  // columns, so "From", the second of them, is at index 2.
  ASSERT_EQ(f.grid.Columns().size(), 6u);
  EXPECT_EQ(f.grid.Columns()[0].FieldId, 0);
  EXPECT_EQ(f.grid.Columns()[2].Title, "From");
  EXPECT_EQ(f.grid.ResultRowCount(), 40);
  EXPECT_EQ(f.view.rows, 41);
  // The view has one more leading column than Columns() has entries, so a grid column sits at view
  // column + 1. The title, grid column 1, therefore has its width of 250 at view column 2.
  EXPECT_EQ(f.view.cols, 7);
  EXPECT_EQ(f.view.fixed_rows, 1);
  EXPECT_EQ(f.view.widths,
            (std::map<int32_t, int32_t>{
                {0, 12}, {1, 37}, {2, 250}, {3, 100}, {4, 115}, {5, 100}, {6, 200}}));
  EXPECT_EQ(f.view.heights[0], 19);
  for (int32_t r = 1; r <= 40; ++r) EXPECT_FALSE(f.grid.IsRowLoaded(r));
}

TEST(MyGrid, RowsOutsideTheResultAreIgnored) {
  GridFixture f;
  f.Load(3);
  const CellRecStrArr cells = GridFixture::DocCells("title");
  // With three rows the valid range is 1 to 3. The values take the header row, a negative row, the
  // first row past the end and one far past it.
  for (int32_t row : {0, -1, 4, 1000}) {
    f.grid.SetRow(row, 1, 7, cells, 4);
    f.grid.AddRowCell(row, MakeCell("x", THitList{}));
    EXPECT_FALSE(f.grid.IsRowLoaded(row)) << row;
    EXPECT_FALSE(f.grid.RowHasDetail(row)) << row;
    EXPECT_EQ(f.grid.GetRowIcon(row), 0) << row;
    const CellOut o = Get(f.grid, row, 1);
    EXPECT_EQ(o.category, -5) << row;  // left unchanged
    EXPECT_TRUE(o.cell.Text.empty()) << row;
  }
  // In range but not cached: category 0, empty cell.
  const CellOut o = Get(f.grid, 2, 1);
  // Category 0 marks a row that exists but has no cells yet, unlike the rows above, where the
  // caller's value stays.
  EXPECT_EQ(o.category, 0);
  EXPECT_TRUE(o.cell.Text.empty());
  EXPECT_FALSE(o.not_available);
}

TEST(MyGrid, CellsFollowTheColumnMapAndTheDetailCellIsAddedOnce) {
  GridFixture f;
  f.Load(3, true);
  f.grid.SetRow(2, 1, 105, GridFixture::DocCells("budget plan"), 4);
  ASSERT_TRUE(f.grid.IsRowLoaded(2));
  EXPECT_EQ(f.grid.GetRowIcon(2), 105);
  EXPECT_FALSE(f.grid.RowHasDetail(2));

  struct Case {
    int32_t column;
    std::string text;
    bool not_available;
  };
  // For category 1 the map is {1, 0, 2, 3, 4}. Column 3 reads map entry 2 and so cells[1], the
  // date. Column 2 has entry 0, so it is empty but not "not available"; column 4 does map to a
  // cell, and that cell's empty text sets the flag.
  const std::vector<Case> cases = {{1, "budget plan", false},
                                   {2, "", false},
                                   {3, "01-02-2023 10:00:00", false},
                                   {4, "", true},
                                   {5, "/home/u", false},
                                   {0, "", false},  // no detail cell yet
                                   {6, "", false},
                                   {9, "", false},
                                   {12, "", false}};
  for (const Case& c : cases) {
    const CellOut o = Get(f.grid, 2, c.column);
    EXPECT_EQ(o.category, 1) << c.column;
    EXPECT_EQ(o.cell.Text, c.text) << c.column;
    EXPECT_EQ(o.not_available, c.not_available) << c.column;
  }
  const CellOut title = Get(f.grid, 2, 1);
  ASSERT_TRUE(title.cell.Hits);
  // HitsLen grows by 6 per hit record: one record gives 6 here, and the two of the detail cell
  // below give 12.
  EXPECT_EQ(title.cell.HitsLen, 6);
  EXPECT_EQ((*title.cell.Hits)[0].Len, 3);

  // The detail cell: the snippet with its hits and the end record.
  f.grid.AddRowCell(2, MakeCell("a budget snippet", std::vector<THitRec>{{3, 6, 1}, {120, 0, 0}}));
  EXPECT_TRUE(f.grid.RowHasDetail(2));
  const CellOut detail = Get(f.grid, 2, 0);
  EXPECT_EQ(detail.cell.Text, "a budget snippet");
  EXPECT_EQ(detail.cell.HitsLen, 12);
  // A second extra cell means the row is no longer "columns + detail".
  f.grid.AddRowCell(2, MakeCell("more", THitList{}));
  // Column 0 shows a detail cell when the row holds exactly one cell beyond its four columns. Five
  // cells qualify, six do not.
  EXPECT_TRUE(Get(f.grid, 2, 0).cell.Text.empty());
}

TEST(MyGrid, UnavailableRowsKeepNoCellsAndCountAsHavingTheirDetail) {
  GridFixture f;
  f.Load(2, true);
  // Category 0 makes SetRow drop the four cells it is given, yet the row still counts as loaded.
  // The later AddRowCell is ignored as well.
  f.grid.SetRow(1, 0, 0, GridFixture::DocCells("ignored"), 4);
  ASSERT_TRUE(f.grid.IsRowLoaded(1));
  EXPECT_TRUE(f.grid.RowHasDetail(1));
  f.grid.AddRowCell(1, MakeCell("x", THitList{}));
  for (int32_t column : {0, 1, 2}) {
    const CellOut o = Get(f.grid, 1, column);
    EXPECT_EQ(o.category, 0);
    EXPECT_TRUE(o.cell.Text.empty());
  }
}

TEST(MyGrid, FreeRowsKeepsTheRowCountAndClearsThumbnails) {
  GridFixture f;
  f.Load(5);
  for (int32_t r = 1; r <= 5; ++r) f.grid.SetRow(r, 1, 0, GridFixture::DocCells("t"), 4);
  // The check is relative to this count, so clears made while loading do not matter.
  const int clears = f.view.thumbnail_clears;
  f.grid.FreeRows();
  EXPECT_EQ(f.view.thumbnail_clears, clears + 1);
  EXPECT_EQ(f.grid.ResultRowCount(), 5);
  for (int32_t r = 1; r <= 5; ++r) EXPECT_FALSE(f.grid.IsRowLoaded(r));
  // The row count survived, so row 3 is still in range and can be cached again without another
  // LoadResult.
  f.grid.SetRow(3, 1, 0, GridFixture::DocCells("again"), 4);
  EXPECT_EQ(Get(f.grid, 3, 1).cell.Text, "again");
}

TEST(MyGrid, HitListsOutliveTheirProducer) {
  GridFixture f;
  f.Load(1);
  {
    // The inner scope destroys the producer's array, and FreeRows then drops the grid's copy.
    // After that the hit list lives on through the shared pointer in o.
    CellRecStrArr cells = GridFixture::DocCells("budget");
    f.grid.SetRow(1, 1, 0, cells, 4);
  }
  const CellOut o = Get(f.grid, 1, 1);
  ASSERT_TRUE(o.cell.Hits);
  f.grid.FreeRows();
  // The copy taken before the rows went still holds its hits.
  ASSERT_EQ(o.cell.Hits->size(), 1u);
  EXPECT_EQ((*o.cell.Hits)[0].Pos, 1);
}

TEST(MyGrid, RowHeightsChangeOnlyWithinFourPagesOfTheTopRow) {
  GridFixture f;
  f.view.visible_rows = 10;
  f.Load(1000, true);
  f.grid.SetTopRow(500);
  // Loading may set heights too, so the counter restarts here to count UpdateRowHeights alone.
  f.view.height_sets = 0;
  f.grid.UpdateRowHeights();
  // Four pages of 10 rows are 40 rows either way: 500 - 40 = 460 and 500 + 40 = 540, which is 81
  // rows with both ends.
  EXPECT_EQ(f.view.height_sets, 81);  // rows 460 to 540
  EXPECT_EQ(f.view.heights[460], 75);
  EXPECT_EQ(f.view.heights[540], 75);
  EXPECT_EQ(f.view.heights.count(459), 0u);
  EXPECT_EQ(f.view.heights.count(541), 0u);
  // Heights already right are not set again; list view shrinks them.
  f.view.height_sets = 0;
  f.grid.UpdateRowHeights();
  EXPECT_EQ(f.view.height_sets, 0);
  f.grid.SetDetailView(false);
  f.grid.UpdateRowHeights();
  EXPECT_EQ(f.view.heights[500], 24);
  // Near the first row the range starts at row 1.
  f.grid.SetTopRow(3);
  f.grid.SetDetailView(true);
  // Clearing also removes the header's entry at row 0, which would otherwise be the first key in
  // the map.
  f.view.heights.clear();
  f.grid.UpdateRowHeights();
  EXPECT_EQ(f.view.heights.begin()->first, 1);
  // The top row is 3, so the range would be -37 to 43; its lower end is raised to 1.
  EXPECT_EQ(f.view.heights.rbegin()->first, 43);
}

TEST(MyGrid, ClearAndMessagePage) {
  GridFixture f;
  f.Load(5, true);
  f.grid.SetRow(1, 1, 0, GridFixture::DocCells("t"), 4);
  // Clear empties the view but keeps drawing locked with an empty message. ShowMessageText below
  // is what unlocks it.
  f.grid.Clear(true);
  EXPECT_TRUE(f.grid.DrawLocked());
  EXPECT_TRUE(f.grid.MessageMode());
  EXPECT_TRUE(f.grid.Message().empty());
  EXPECT_EQ(f.grid.Category(), -1);
  EXPECT_EQ(f.grid.ColumnCount(), 0);
  EXPECT_FALSE(f.grid.DetailView());
  EXPECT_EQ(f.grid.ResultRowCount(), 0);
  EXPECT_FALSE(f.grid.IsRowLoaded(1));
  EXPECT_EQ(f.view.rows, 0);
  EXPECT_EQ(f.view.cols, 0);
  EXPECT_EQ(f.view.fixed_rows, 0);
  EXPECT_TRUE(f.grid.SortDescending());  // left as it was

  const int repaints = f.view.repaints;
  f.grid.ShowMessageText("nothing here");
  EXPECT_FALSE(f.grid.DrawLocked());
  EXPECT_TRUE(f.grid.MessageMode());
  EXPECT_EQ(f.grid.Message(), "nothing here");
  // The message is drawn as a single cell of a 1 by 1 view, with its own height and width and no
  // header row.
  EXPECT_EQ(f.view.rows, 1);
  EXPECT_EQ(f.view.cols, 1);
  EXPECT_EQ(f.view.heights[0], 100);
  EXPECT_EQ(f.view.widths[0], 450);
  EXPECT_EQ(f.view.repaints, repaints + 1);
}

TEST(MyGrid, HeaderClicksSortOnlyWhenTheEngineStartsASort) {
  std::vector<std::pair<int32_t, bool>> asked;
  bool accept = true;
  FakeGridView view;
  // The return value tells the grid whether the sort began; the grid changes its sort state after
  // a true.
  TMyGrid grid(nullptr, &view, nullptr, [&](int32_t id, bool descending) {
    asked.emplace_back(id, descending);
    return accept;
  });
  TColumnMapTable ids{}, map{};
  MakeResultColumns(2, ids, map);
  grid.LoadResult(2, false, ids, map, 3, true);
  EXPECT_FALSE(grid.HeaderClicked(3));  // drawing locked
  EXPECT_TRUE(asked.empty());
  grid.UnlockDraw();
  // "%" right after a search: the result counts as sorted descending by it.
  EXPECT_TRUE(grid.HeaderClicked(0));
  EXPECT_FALSE(grid.SortDescending());
  EXPECT_TRUE(grid.HeaderClicked(3));  // "From"
  EXPECT_TRUE(grid.HeaderClicked(3));
  EXPECT_TRUE(grid.HeaderClicked(1));
  // Clicking the current sort column flips its direction, and a new column starts descending. The
  // callback gets field ids, while SortColumn() keeps the grid column: clicking column 1 asks for
  // id 11.
  EXPECT_EQ(asked, (std::vector<std::pair<int32_t, bool>>{
                       {10, false}, {7, true}, {7, false}, {11, true}}));
  EXPECT_EQ(grid.SortColumn(), 1);
  EXPECT_TRUE(grid.SortDescending());
  // A refused sort changes nothing.
  accept = false;
  EXPECT_FALSE(grid.HeaderClicked(6));  // "Folder"
  EXPECT_EQ(asked.back(), (std::pair<int32_t, bool>{3, true}));
  EXPECT_EQ(grid.SortColumn(), 1);
  EXPECT_TRUE(grid.SortDescending());
  EXPECT_FALSE(grid.HeaderClicked(7));  // no such column
  // The refused click did reach the callback as the fifth request, but column 7 was turned away
  // before it.
  EXPECT_EQ(asked.size(), 5u);
}

TEST(MyGrid, SelectingARowReportsItsFirstHitAndCategory) {
  std::vector<std::vector<int32_t>> actions;
  FakeGridView view;
  view.visible_rows = 2;
  TMyGrid grid(nullptr, &view, nullptr, nullptr, [&](int32_t a, int32_t row, int32_t pos) {
    actions.push_back({a, row, pos});
  });
  view.grid = &grid;
  TColumnMapTable ids{}, map{};
  MakeResultColumns(0, ids, map);
  grid.LoadResult(0, true, ids, map, 5, true);
  CellRecStrArr cells = GridFixture::DocCells("t");
  // The detail cell is passed with the others here, hence the count of 5. The reported position is
  // 3001, from the zero-length end record, not the 1 of the snippet's own hit.
  cells[4] = MakeCell("snippet", std::vector<THitRec>{{1, 7, 1}, {3001, 0, 0}});
  grid.SetRow(2, 1, 0, cells, 5);
  grid.SelectRow(2);  // locked: nothing
  EXPECT_FALSE(grid.IsRowVisible(1));
  grid.UnlockDraw();
  grid.SelectRow(2);
  grid.SelectRow(3);  // not cached: no hit position
  grid.OpenRow(4);
  grid.OpenRow(0);  // the header row opens nothing
  // Each entry is action, row and position. Rows are reported from 0, so grid row 2 becomes 1;
  // action 1 is a selection and 2 an opening.
  EXPECT_EQ(actions, (std::vector<std::vector<int32_t>>{{1, 1, 3001}, {1, 2, 0}, {2, 3, 0}}));
  EXPECT_EQ(grid.Category(), 0);  // the last selected row's (uncached: 0)
  grid.SelectRow(2);
  EXPECT_EQ(grid.Category(), 1);

  grid.SetTopRow(2);
  grid.FetchVisibleRowCount();
  EXPECT_FALSE(grid.IsRowVisible(1));
  EXPECT_TRUE(grid.IsRowVisible(2));
  // The visible range includes both ends, from the top row to top row plus visible count: 2 to 2 +
  // 2 = 4.
  EXPECT_TRUE(grid.IsRowVisible(4));
  EXPECT_FALSE(grid.IsRowVisible(5));
}
