/*
 * Shows a search result in the list in two stages. The header step copies the result's shape out
 * of the connection and loads it into the grid; FillVisibleRows then pulls the rows in view that
 * are not cached yet from a TResultSequence. Grid rows count from 1 and sequence rows from 0, so
 * the code shifts by one wherever the two meet. ShowStoredDoc stands apart from the grid: it finds
 * a connection by id and reads one whole document.
 */
#include "engine/results/result_to_grid.h"

#include <algorithm>
#include <mutex>
#include <string>
#include <utility>

#include "engine/common/indx_base_thread.h"
#include "engine/common/indx_conf_base.h"
#include "engine/common/indx_types.h"
#include "engine/readback/doc_fields.h"
#include "engine/results/result_display.h"
#include "engine/search/indx_search.h"
#include "engine/search/indx_search_side.h"
#include "platform/main_dispatcher.h"

namespace {

constexpr int kLogLevel = 7;

void Log(TIndxSearchSide& Indx, const char* Message) {
  ConfLog(Indx.GetConf(), Message, kLogLevel);
}

}  // namespace

void ShowSearchResultHeader(TResultListLink& Link, TIndx_Search* Connection, bool DetailView) {
  TMyGrid* grid = Link.Grid;
  if (!grid) return;
  if (!Connection) {
    grid->Clear(true);
    const bool building = Link.Window.IndexBeingBuilt && Link.Window.IndexBeingBuilt();
    grid->ShowMessageText(building ? kIndexBeingBuiltMessage : kNoResultsMessage);
    // The repaint also unlocks drawing, so it comes after the list has been emptied and the
    // message set.
    ShowSearchResultRepaint(Link);
    if (Link.Window.OnSearchResult) Link.Window.OnSearchResult(false);
    return;
  }
  int32_t count, smart_folder, selected;
  TResultDisplay display;
  {
    // Maps, count, folder and selection are copied in one hold of the lock so that they describe
    // the same result. The grid and the window's callbacks are called after it is released.
    platform::RecursiveLockGuard g(Connection->Lock);
    display = MakeResultDisplay(*Connection);
    count = Connection->Result.Count();
    smart_folder = Connection->SmartFolder;
    selected = Connection->SelectedIndex;
  }
  grid->LoadResult(display.Category, DetailView, display.ColumnIds, display.ColumnMap, count, true);
  std::string label = std::to_string(count);
  std::string folder;
  // A negative smart_folder skips the lookup. The name is added only when the callback exists and
  // returns true; otherwise the label is just the count.
  if (smart_folder >= 0 && Link.Window.SmartFolderName &&
      Link.Window.SmartFolderName(smart_folder, folder))
    label += " в папке \"" + folder + "\"";
  if (Link.Window.SetCountLabel) Link.Window.SetCountLabel(label);
  // SelectedIndex counts from 0 and grid rows from 1: a selected index of 4 gives row 5, and a
  // negative one gives row 1.
  const int32_t row = selected < 0 ? 1 : selected + 1;
  grid->SetTopRow(row);
  grid->SetCurrentRow(row);
  if (Link.Window.OnSearchResult) Link.Window.OnSearchResult(true);
}

void ShowSearchRefused(TResultListLink& Link) {
  TMyGrid* grid = Link.Grid;
  if (!grid) return;
  grid->Clear(true);
  grid->ShowMessageText(kIndexDamagedSearchMessage);
  ShowSearchResultRepaint(Link);
}

void ShowSearchResultGridRowHeights(TResultListLink& Link, bool Flag) {
  if (Flag && Link.Grid) Link.Grid->UpdateRowHeights();
}

void UpdateResultScrollRange(TResultListLink& Link, bool Flag) {
  if (Flag && Link.Grid && Link.Grid->View()) Link.Grid->View()->UpdateScrollRange();
}

void ShowSearchResultRepaint(TResultListLink& Link) {
  if (!Link.Grid) return;
  Link.Grid->UnlockDraw();
  Link.Grid->Refresh();
}

int32_t FetchVisibleRowCount(TResultListLink& Link) {
  return Link.Grid ? Link.Grid->FetchVisibleRowCount() : 0;
}

void SetResultDetailView(TResultListLink& Link, TIndx_Search* Connection, bool On) {
  // The connection is only tested: when the search found nothing, the list keeps its current mode.
  if (Connection && Link.Grid) Link.Grid->SetDetailView(On);
}

void ResetResultRows(TResultListLink& Link, bool Flag) {
  if (!Flag || !Link.Grid) return;
  Link.Grid->FreeRows();
  Link.Grid->SetTopRow(1);
  Link.Grid->SetCurrentRow(1);
}

void FillVisibleRows(TResultListLink& Link, const TResultSequence& Sequence,
                     const TIndxBaseThread* Thread) {
  TIndxSearchSide& indx = Sequence.Indx();
  TIndx_Search* const connection = Sequence.Connection();
  Log(indx, "[SEARCH_SearchResultToGrid] Start");
  TMyGrid* grid = Link.Grid;
  // Asked before the first row and again before each further one. Thread may be null, and then
  // only a replaced sequence stops the filling.
  auto stopped = [Thread, &Sequence] {
    return (Thread && Thread->IsTerminated()) || Sequence.Replaced();
  };
  if (!connection || !grid || stopped()) return;
  // Row numbers are kept in 64 bits so that top + visible cannot overflow.
  const int64_t top = std::max(grid->TopRow(), 1);
  Log(indx, "[SEARCH_SearchResultToGrid] GetTopRow, Try CallSafeGridVRC");
  int32_t visible = 0;
  // The lambda writes visible by reference and the value is used right after, so the call has to
  // wait for the main thread. The caller must not hold the connection's lock here: main-thread
  // steps such as ShowSearchResultHeader take it, and the two threads could wait for each other.
  platform::Synchronize([&Link, &visible] { visible = FetchVisibleRowCount(Link); });
  Log(indx, "[SEARCH_SearchResultToGrid] CallSafeGridVRC, Try Get from_i, to_i");
  visible = std::max(visible, 0);
  // The end is inclusive: top 11 with 20 visible rows gives 31, one row more than the visible
  // count, unless the result ends earlier.
  const int64_t last = std::min<int64_t>(top + visible, grid->ResultRowCount());
  Log(indx, "[SEARCH_SearchResultToGrid] Get from_i, to_i");

  const bool detail = grid->DetailView();
  TDocHeaderCache cache;
  // Room for the records of the whole range, 21 for rows 11 to 31, and at least 1 when the range
  // is empty.
  cache.Capacity = static_cast<int32_t>(std::max<int64_t>(last - top + 1, 1));
  TResultRow row_cells;
  for (int64_t r = top; r <= last && !stopped(); ++r) {
    const auto row = static_cast<int32_t>(r);
    // A cached row is not read again; in detail view only a missing detail cell is added to it.
    if (grid->IsRowLoaded(row)) {
      if (detail && !grid->RowHasDetail(row)) {
        TCellRec cell;
        Sequence.GetDetail(row - 1, cell);
        grid->AddRowCell(row, cell);
      }
      continue;
    }
    // The return value is not needed: a document that cannot be read leaves row_cells with
    // category 0 and no cells, and the row is set that way.
    Sequence.GetDoc(row - 1, row_cells, !detail, &cache);
    // A sequence replaced during the read wrote nothing: its row stays out.
    if (Sequence.Replaced()) break;
    grid->SetRow(row, row_cells.Category, row_cells.IconIndex, row_cells.Cells,
                 row_cells.CellCount);
  }
}

void SearchResultToGrid(TIndxSearchSide& Indx, TResultListLink& Link, TIndx_Search* Connection,
                        const TIndxBaseThread* Thread) {
  if (!Connection) {
    Log(Indx, "[SEARCH_SearchResultToGrid] Start");
    return;
  }
  // The temporary sequence lives until the call returns. It borrows the connection, so the caller
  // has to keep it alive meanwhile. Nothing else can reach this sequence to replace it, so only
  // Thread can stop the filling early.
  FillVisibleRows(Link, TResultSequence(Indx, Connection, Link.Window.SystemIconIndex), Thread);
}

bool ShowStoredDoc(TIndxSearchSide& Indx, const std::string& Id, int32_t Row,
                   std::shared_ptr<TIndx_Search>& Connection, int32_t& Count, CellRecStrArr& Cells,
                   TDocView& View) {
  View.Clear();
  Count = 0;
  for (TCellRec& c : Cells) c = TCellRec{};
  Connection = Indx.New_Search_Get_Connection_By_Id(Id);
  if (!Connection) return false;
  // The read runs on the connection's buffers: mark the use so that a close
  // waits for it.
  TSearchConnUse use(Connection);
  if (!use.Ok()) return false;
  // On failure here or at the use check, Connection stays set although the result is false; a null
  // Connection means that the id was not found.
  if (!New_Search_READDOCFULL(Indx, Connection.get(), Row, View)) return false;
  const int category = View.DocRec.Category;
  TResultDisplay display;
  {
    TIndx_Search& conn = *Connection;
    platform::RecursiveLockGuard g(conn.Lock);
    display = MakeResultDisplay(conn);
  }
  BuildRowColumnTerms(Indx, Connection.get(), Row, category, display.ColumnIds, display.HitLists,
                      View.ColumnTerms);
  TDocFieldTexts fields;
  DocFields(View, fields, Count);
  const TResultColumnSet& cols = ResultColumns(category);
  THitList hits;
  for (int32_t k = 0; k < cols.Count; ++k) {
    // Cells are placed by column id, not by position: id 3 goes to Cells[2] wherever it stands in
    // the category's list, and cells of ids not listed stay empty. Each listed id must be at least
    // 1 and fit the field arrays, as id - 1 indexes them directly.
    const int32_t id = cols.FieldIds[static_cast<size_t>(k)];
    const size_t at = static_cast<size_t>(id - 1);
    hits.Clear();
    if (!fields[at].empty())
      HighlightField(Indx, Connection.get(), fields[at], hits, View.ColumnTerms[at]);
    Cells[at] = MakeCell(fields[at], hits);
  }
  return true;
}
