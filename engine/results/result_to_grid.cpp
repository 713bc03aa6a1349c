#include "engine/results/result_to_grid.h"

#include <algorithm>
#include <mutex>
#include <string>
#include <utility>

#include "engine/common/indx_base_thread.h"
#include "engine/common/indx_conf_base.h"
#include "engine/common/indx_types.h"
#include "engine/readback/doc_fields.h"
#include "engine/search/indx_search.h"
#include "engine/search/indx_search_side.h"
#include "platform/main_dispatcher.h"

namespace {

constexpr int kLogLevel = 7;

void Log(TIndxSearchSide& Indx, const char* Message) {
  ConfLog(Indx.GetConf(), Message, kLogLevel);
}

bool ShowsPath(int Category) {
  return Category == icVideo || Category == icPictures;
}

// The ColumnIds line of a category; null outside 1..9.
const std::array<int32_t, 10>* IdsOf(const TColumnMapTable& Ids, int Category) {
  if (Category < 1 || Category > static_cast<int>(Ids.size())) return nullptr;
  return &Ids[static_cast<size_t>(Category - 1)];
}

// The cells of the columns Ids[1..Ids[0]] of View's document, with the hits
// of each column's terms; returns their number.
size_t FieldCells(TIndxSearchSide& Indx, TIndx_Search* Connection, const TDocView& View,
                  const std::array<int32_t, 10>& Ids, CellRecStrArr& Cells) {
  TDocFieldTexts fields;
  int32_t count = 0;
  DocFields(View, fields, count);
  const size_t n = std::min<size_t>(static_cast<size_t>(std::max(Ids[0], 0)), Ids.size() - 1);
  THitList hits;
  for (size_t i = 1; i <= n; ++i) {
    const int32_t id = Ids[i];
    std::string text;
    hits.Clear();
    if (id >= 1 && id <= static_cast<int32_t>(kDocFieldCount)) {
      text = fields[static_cast<size_t>(id - 1)];
      if (!text.empty())
        HighlightField(Indx, Connection, text, hits, View.ColumnTerms[static_cast<size_t>(id - 1)]);
    }
    Cells[i - 1] = MakeCell(std::move(text), hits);
  }
  return n;
}

// The detail cell of a document read with its snippet.
TCellRec DetailOf(const TDocView& View) {
  if (ShowsPath(View.DocRec.Category)) return MakeCell(View.DocRec.Name, THitList{});
  return MakeCell(View.Text, View.Hits);
}

}  // namespace

void ShowSearchResultHeader(TResultListLink& Link, TIndx_Search* Connection, bool DetailView) {
  TMyGrid* grid = Link.Grid;
  if (!grid) return;
  if (!Connection) {
    grid->Clear(true);
    grid->ShowMessageText(kNoResultsMessage);
    ShowSearchResultRepaint(Link);
    if (Link.OnSearchResult) Link.OnSearchResult(false);
    return;
  }
  int32_t category, count, smart_folder, selected;
  TColumnMapTable ids, map;
  {
    platform::RecursiveLockGuard g(Connection->Lock);
    category = Connection->Display.Category;
    ids = Connection->Display.ColumnIds;
    map = Connection->Display.ColumnMap;
    count = Connection->Result.Count();
    smart_folder = Connection->SmartFolder;
    selected = Connection->Display.SelectedIndex;
  }
  grid->LoadResult(category, DetailView, ids, map, count, true);
  std::string label = std::to_string(count);
  std::string folder;
  if (smart_folder >= 0 && Link.SmartFolderName && Link.SmartFolderName(smart_folder, folder))
    label += " в папке \"" + folder + "\"";
  if (Link.SetCountLabel) Link.SetCountLabel(label);
  const int32_t row = selected < 0 ? 1 : selected + 1;
  grid->SetTopRow(row);
  grid->SetCurrentRow(row);
  if (Link.OnSearchResult) Link.OnSearchResult(true);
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

void FetchVisibleRowCount(TResultListLink& Link, TIndx_Search* Connection) {
  if (!Link.Grid || !Connection) return;
  const int32_t n = Link.Grid->FetchVisibleRowCount();
  platform::RecursiveLockGuard g(Connection->Lock);
  Connection->Display.VisibleRows = n;
}

void SetResultDetailView(TResultListLink& Link, TIndx_Search* Connection, bool On) {
  if (Connection && Link.Grid) Link.Grid->SetDetailView(On);
}

void ResetResultRows(TResultListLink& Link, bool Flag) {
  if (!Flag || !Link.Grid) return;
  Link.Grid->FreeRows();
  Link.Grid->SetTopRow(1);
  Link.Grid->SetCurrentRow(1);
}

void SearchResultToGrid(TIndxSearchSide& Indx, TResultListLink& Link, TIndx_Search* Connection,
                        const TIndxBaseThread* Thread) {
  Log(Indx, "[SEARCH_SearchResultToGrid] Start");
  TMyGrid* grid = Link.Grid;
  auto stopped = [Thread] { return Thread && Thread->IsTerminated(); };
  if (!Connection || !grid || stopped()) return;
  const int64_t top = std::max(grid->TopRow(), 1);
  Log(Indx, "[SEARCH_SearchResultToGrid] GetTopRow, Try CallSafeGridVRC");
  platform::Synchronize([&Link, Connection] { FetchVisibleRowCount(Link, Connection); });
  Log(Indx, "[SEARCH_SearchResultToGrid] CallSafeGridVRC, Try Get from_i, to_i");
  int32_t visible;
  {
    platform::RecursiveLockGuard g(Connection->Lock);
    visible = std::max(Connection->Display.VisibleRows, 0);
  }
  const int64_t last = std::min<int64_t>(top + visible, grid->ResultRowCount());
  Log(Indx, "[SEARCH_SearchResultToGrid] Get from_i, to_i");

  const bool detail = grid->DetailView();
  TDocHeaderCache cache;
  cache.Capacity = static_cast<int32_t>(std::max<int64_t>(last - top + 1, 1));
  CellRecStrArr cells;
  for (int64_t r = top; r <= last && !stopped(); ++r) {
    const auto row = static_cast<int32_t>(r);
    if (grid->IsRowLoaded(row)) {
      if (detail && !grid->RowHasDetail(row)) {
        TCellRec cell;
        DetailCell(Indx, Connection, row - 1, cell);
        grid->AddRowCell(row, cell);
      }
      continue;
    }
    uint8_t category = 0, count = 0;
    int32_t icon = 0;
    RowCells(Indx, Link, Connection, row - 1, category, icon, count, cells, !detail, &cache);
    grid->SetRow(row, category, icon, cells, count);
  }
}

bool RowCells(TIndxSearchSide& Indx, const TResultListLink& Link, TIndx_Search* Connection,
              int32_t Row, uint8_t& Category, int32_t& IconIndex, uint8_t& CellCount,
              CellRecStrArr& Cells, bool ListView, TDocHeaderCache* Cache) {
  Category = 0;
  IconIndex = 0;
  CellCount = 0;
  for (TCellRec& c : Cells) c = TCellRec{};
  if (!Connection) return false;
  TDocView view;
  bool ok;
  TColumnMapTable ids;
  if (ListView) {
    int32_t doc_id = 0;
    {
      platform::RecursiveLockGuard g(Connection->Lock);
      if (Row < 0 || Row >= Connection->Result.Count()) return false;
      doc_id = Connection->Result.Item(Row).DocId;
    }
    TDocHeaderCache own;
    ok = New_Search_READDOCHEADER(Indx, Connection, doc_id, view, Cache != nullptr,
                                  Cache ? *Cache : own);
  } else {
    ok = New_Search_READDOCFRAGMENT_Bool(Indx, Connection, Row, view);
  }
  if (!ok) return false;
  {
    platform::RecursiveLockGuard g(Connection->Lock);
    ids = Connection->Display.ColumnIds;
  }
  const int category = view.DocRec.Category;
  const auto* line = IdsOf(ids, category);
  if (!line) return false;
  BuildRowColumnTerms(Indx, Connection, Row, category, view.ColumnTerms);
  Category = static_cast<uint8_t>(category);
  IconIndex = ResultIconIndex(Link, category, view.DocRec.Name);
  size_t n = FieldCells(Indx, Connection, view, *line, Cells);
  if (!ListView && n < Cells.size()) Cells[n++] = DetailOf(view);
  CellCount = static_cast<uint8_t>(n);
  return true;
}

void DetailCell(TIndxSearchSide& Indx, TIndx_Search* Connection, int32_t Row, TCellRec& Cell) {
  Cell = TCellRec{};
  TDocView view;
  if (!New_Search_READDOCFRAGMENT_Bool(Indx, Connection, Row, view)) return;
  Cell = DetailOf(view);
}

int32_t ResultIconIndex(const TResultListLink& Link, int Category, const std::string& Path) {
  switch (Category) {
    case icDocuments:
    case icMusic:
    case icVideo:
    case icPictures:
      return (Link.SystemIconIndex ? std::max(Link.SystemIconIndex(Path), 0) : 0) + 100;
    case icMail:
      return !Path.empty() && Path[0] == '\x01' ? 5 : 14;
    case icFavorites:
      return 9;
    case icHistory:
      return 10;
    case icContacts:
      return 13;
    default:
      return 0;
  }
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
  if (!New_Search_READDOCFULL(Indx, Connection.get(), Row, View)) return false;
  const int category = View.DocRec.Category;
  BuildRowColumnTerms(Indx, Connection.get(), Row, category, View.ColumnTerms);
  TDocFieldTexts fields;
  DocFields(View, fields, Count);
  const TResultColumnSet& cols = ResultColumns(category);
  THitList hits;
  for (int32_t k = 0; k < cols.Count; ++k) {
    const int32_t id = cols.FieldIds[static_cast<size_t>(k)];
    const size_t at = static_cast<size_t>(id - 1);
    hits.Clear();
    if (!fields[at].empty())
      HighlightField(Indx, Connection.get(), fields[at], hits, View.ColumnTerms[at]);
    Cells[at] = MakeCell(fields[at], hits);
  }
  return true;
}
