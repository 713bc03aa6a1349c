/*
 * Keeps the state of the result list and a cache of fetched rows, and answers the view's questions
 * from them. LoadResult empties the old state and makes one empty slot per result row; SetRow and
 * AddRowCell fill slots, and GetCell finds a cell through the column map of the row's own
 * category. Slots and maps are guarded by rows_lock_, while counts and positions are atomic
 * copies. Grid row 1 is slot 0, as row 0 is the header. User events leave through the callbacks,
 * and a null view is skipped.
 */
#include "engine/results/my_grid.h"

#include <algorithm>
#include <utility>

#include "engine/common/indx_types.h"

namespace {

// The line of a category's column maps; null outside 1..9.
template <typename Table>
auto Line(Table& T, int32_t Category) -> decltype(&T[0]) {
  // Category 3 gives T[2]. The pointer leads into the table itself, so for the maps it is good
  // only while rows_lock_ is held.
  if (Category < 1 || Category > static_cast<int32_t>(T.size())) return nullptr;
  return &T[static_cast<size_t>(Category - 1)];
}

}  // namespace

TMyGrid::TMyGrid(TIndxConfBase* Conf, TMyGridView* View, TOnLoadRows OnLoadRows,
                 TOnSortColumn OnSortColumn, TOnRowAction OnRowAction,
                 TOnTopLeftChanged OnTopLeftChanged)
    : conf_(Conf),
      view_(View),
      on_load_rows_(std::move(OnLoadRows)),
      on_sort_column_(std::move(OnSortColumn)),
      on_row_action_(std::move(OnRowAction)),
      on_top_left_changed_(std::move(OnTopLeftChanged)) {
  // Clearing already reaches the view through ClearThumbnails, so a non-null View must be usable
  // at construction.
  Clear(false);
}

void TMyGrid::Clear(bool ResetGrid) {
  // Locked first, so the view does not draw a half-emptied state. Nothing here unlocks it again.
  LockDraw();
  message_.clear();
  message_mode_ = true;
  columns_.clear();
  column_count_ = 0;
  category_ = -1;
  sort_column_ = 0;
  SetDetailView(false);
  FreeRows();
  {
    platform::RecursiveLockGuard g(rows_lock_);
    rows_.clear();
    row_count_.store(0, std::memory_order_release);
  }
  if (ResetGrid && view_) view_->SetGridSize(0, 0, 0);
}

void TMyGrid::LoadResult(int32_t Category, bool DetailView, const TColumnMapTable& ColumnIds,
                         const TColumnMapTable& ColumnMap, int32_t RowCount, bool SetUpColumns) {
  Clear(false);
  message_mode_ = false;
  sort_column_ = 0;
  // Makes the first click on the "%" header, already the sort column, ask for ascending order.
  sort_descending_ = true;
  category_ = Category;
  const TResultColumnSet& set = ResultColumns(Category);
  // The empty element 0 lets columns_[k] be the k-th column counted from 1: a Count of 4 gives 5
  // elements.
  columns_.assign(1, TMyCol{});
  for (int32_t k = 0; k < set.Count; ++k)
    columns_.push_back(
        TMyCol{set.Titles[static_cast<size_t>(k)], 0, set.FieldIds[static_cast<size_t>(k)]});
  column_count_ = set.Count;
  {
    platform::RecursiveLockGuard g(rows_lock_);
    column_ids_ = ColumnIds;
    column_map_ = ColumnMap;
    // A negative count would turn into a huge size in the cast below.
    const int32_t n = std::max(RowCount, 0);
    rows_.clear();
    rows_.resize(static_cast<size_t>(n));
    row_count_.store(n, std::memory_order_release);
  }
  SetDetailView(DetailView);
  // The parameter hides the method of the same name, hence the class prefix.
  if (SetUpColumns) TMyGrid::SetUpColumns();
}

void TMyGrid::SetUpColumns() {
  if (!view_) return;
  // One header row and two leading columns are added: 20 results with 4 columns make 21 rows by 6
  // columns, and result column k sits in view column k + 1.
  view_->SetGridSize(ResultRowCount() + 1, column_count_ + 2, 1);
  view_->SetColumnWidth(0, kRelevanceColumnWidth);
  view_->SetColumnWidth(1, kTypeColumnWidth);
  for (int32_t k = 1; k <= column_count_; ++k)
    view_->SetColumnWidth(k + 1, ResultColumnWidth(columns_[static_cast<size_t>(k)].FieldId));
  view_->SetRowHeight(0, kHeaderRowHeight);
}

void TMyGrid::UpdateRowHeights() {
  if (!view_) return;
  const int32_t h = DetailView() ? kDetailRowHeight : kListRowHeight;
  const int64_t top = TopRow();
  const int64_t v = FetchVisibleRowCount();
  // Top row 50 with 10 visible covers rows 10 to 90, cut at the last result row; the lower bound
  // of 1 spares the header. The sums are 64-bit, so they cannot overflow.
  const int64_t from = std::max<int64_t>(1, top - 4 * v);
  const int64_t to = std::min<int64_t>(ResultRowCount(), top + 4 * v);
  for (int64_t r = from; r <= to; ++r) {
    const auto row = static_cast<int32_t>(r);
    if (view_->RowHeight(row) != h) view_->SetRowHeight(row, h);
  }
}

void TMyGrid::ShowMessageText(const std::string& Text) {
  LockDraw();
  message_mode_ = true;
  message_ = Text;
  if (view_) {
    view_->SetGridSize(1, 1, 0);
    view_->SetRowHeight(0, 100);
    view_->SetColumnWidth(0, 450);
  }
  // Unlocked before the repaint, which would otherwise meet a locked grid.
  UnlockDraw();
  Refresh();
}

void TMyGrid::Refresh() {
  if (view_) view_->Repaint();
}

TColumnMapTable TMyGrid::ColumnIds() const {
  platform::RecursiveLockGuard g(rows_lock_);
  return column_ids_;
}

TColumnMapTable TMyGrid::ColumnMap() const {
  platform::RecursiveLockGuard g(rows_lock_);
  return column_map_;
}

const TRowRec* TMyGrid::CachedRow(int32_t Row) const {
  if (Row < 1 || static_cast<size_t>(Row) > rows_.size()) return nullptr;
  return rows_[static_cast<size_t>(Row - 1)].get();
}

bool TMyGrid::IsRowLoaded(int32_t Row) const {
  platform::RecursiveLockGuard g(rows_lock_);
  return CachedRow(Row) != nullptr;
}

bool TMyGrid::RowHasDetail(int32_t Row) const {
  platform::RecursiveLockGuard g(rows_lock_);
  const TRowRec* r = CachedRow(Row);
  if (!r) return false;
  if (r->Category == icNone) return true;
  const auto* ids = Line(column_ids_, r->Category);
  // Element 0 of the line is the cell count without detail: if it is 5, a row with 5 cells has
  // none yet and one with 6 has it. Rows of icNone or without a line count as having it.
  return !ids || r->CellCount != (*ids)[0];
}

void TMyGrid::SetRow(int32_t Row, uint8_t Category, int32_t IconIndex, const CellRecStrArr& Cells,
                     uint8_t CellCount) {
  platform::RecursiveLockGuard g(rows_lock_);
  // Tested against the vector under the lock, not against row_count_, which can change between a
  // caller's check and this call. A row outside the present result is dropped.
  if (Row < 1 || static_cast<size_t>(Row) > rows_.size()) return;
  auto rec = std::make_unique<TRowRec>();
  rec->Category = Category;
  rec->IconIndex = IconIndex;
  // A row of category 0 keeps no cells but still counts as loaded.
  if (Category != 0) {
    const size_t n = std::min<size_t>(CellCount, Cells.size());
    rec->Cells.assign(Cells.begin(), Cells.begin() + static_cast<std::ptrdiff_t>(n));
    rec->CellCount = static_cast<uint8_t>(n);
  }
  rows_[static_cast<size_t>(Row - 1)] = std::move(rec);
}

void TMyGrid::AddRowCell(int32_t Row, const TCellRec& Cell) {
  platform::RecursiveLockGuard g(rows_lock_);
  if (Row < 1 || static_cast<size_t>(Row) > rows_.size()) return;
  TRowRec* r = rows_[static_cast<size_t>(Row - 1)].get();
  // At 255 cells one more would wrap the 8-bit count to 0.
  if (!r || r->Category == icNone || r->CellCount == UINT8_MAX) return;
  r->Cells.push_back(Cell);
  r->CellCount = static_cast<uint8_t>(r->Cells.size());
}

void TMyGrid::GetCell(int32_t Row, int32_t Column, int32_t& Category, bool& NotAvailable,
                      TCellRecStr& Cell) const {
  Cell = TCellRecStr{};
  NotAvailable = false;
  platform::RecursiveLockGuard g(rows_lock_);
  // Leaves Category untouched, so SelectRow keeps its category_ for a row out of range; an
  // uncached row within range sets it to 0.
  if (Row < 1 || static_cast<size_t>(Row) > rows_.size()) return;
  Category = 0;
  const TRowRec* r = CachedRow(Row);
  if (!r) return;
  Category = r->Category;
  if (r->Category == icNone) return;
  int32_t p = 0;
  if (Column >= 1) {
    const auto* map = Line(column_map_, r->Category);
    if (!map || Column >= static_cast<int32_t>(map->size())) return;
    // The map holds positions counted from 1: a 3 means Cells[2]. A 0 gives an empty cell with
    // NotAvailable false, whereas a cell that exists with empty text sets it to true.
    p = (*map)[static_cast<size_t>(Column)];
  } else if (Column == 0) {
    const auto* ids = Line(column_ids_, r->Category);
    // The detail cell is the one appended after the column cells, so it is the last.
    if (ids && r->CellCount == (*ids)[0] + 1) p = r->CellCount;
  }
  if (p < 1 || p > r->CellCount || static_cast<size_t>(p) > r->Cells.size()) return;
  Cell = r->Cells[static_cast<size_t>(p - 1)];
  NotAvailable = Cell.Text.empty();
}

int32_t TMyGrid::GetRowIcon(int32_t Row) const {
  platform::RecursiveLockGuard g(rows_lock_);
  const TRowRec* r = CachedRow(Row);
  return r ? r->IconIndex : 0;
}

void TMyGrid::FreeRows() {
  {
    platform::RecursiveLockGuard g(rows_lock_);
    for (auto& r : rows_) r.reset();
  }
  // Called after rows_lock_ is released, so the view is not entered with the lock held.
  ClearThumbnails();
}

void TMyGrid::ClearThumbnails() {
  if (view_) view_->ClearThumbnails();
}

void TMyGrid::SetTopRow(int32_t Row) {
  NoteTopRow(Row);
  if (view_) view_->SetTopRow(Row);
}

void TMyGrid::SetCurrentRow(int32_t Row) {
  // Stored before the view is told, so the SelectRow it calls in return finds the new row.
  current_row_.store(Row, std::memory_order_release);
  if (view_) view_->SetCurrentRow(Row);
}

int32_t TMyGrid::FetchVisibleRowCount() {
  if (view_) NoteVisibleRowCount(view_->VisibleRowCount());
  return VisibleRowCount();
}

bool TMyGrid::HeaderClicked(int32_t Column) {
  if (DrawLocked() || Column < 0 || Column > column_count_ + 1) return false;
  const bool same = Column == sort_column_;
  const bool descending = same ? !sort_descending_ : true;
  int32_t id = kSortIdRelevance;
  if (Column == 1) id = kSortIdType;
  // View column 3 is result column 2, held in columns_[2].
  if (Column >= 2) id = columns_[static_cast<size_t>(Column - 1)].FieldId;
  // The sort state changes only once a sort has started; a refused one leaves it matching the
  // order shown.
  if (!on_sort_column_ || !on_sort_column_(id, descending)) return false;
  sort_descending_ = descending;
  sort_column_ = Column;
  return true;
}

void TMyGrid::SelectRow(int32_t Row) {
  current_row_.store(Row, std::memory_order_release);
  if (DrawLocked()) return;
  bool not_available = false;
  TCellRecStr cell;
  // Column 0 asks for the detail cell, whose hits give the position below; category_ is updated on
  // the way.
  GetCell(Row, 0, category_, not_available, cell);
  const int32_t first_hit = cell.Hits && !cell.Hits->empty() ? cell.Hits->back().Pos : 0;
  if (on_row_action_) on_row_action_(kRowSelected, Row - 1, first_hit);
}

void TMyGrid::OpenRow(int32_t Row) {
  // Row 0 is the header and would become index -1.
  if (DrawLocked() || Row <= 0) return;
  if (on_row_action_) on_row_action_(kRowOpen, Row - 1, 0);
}

void TMyGrid::TopLeftChanged(int32_t TopRow) {
  NoteTopRow(TopRow);
  if (on_top_left_changed_) on_top_left_changed_();
}

bool TMyGrid::IsRowVisible(int32_t Row) const {
  if (DrawLocked()) return false;
  const int64_t top = TopRow();
  // Both ends count: top row 10 with 5 visible accepts rows 10 to 15.
  return Row >= top && Row <= top + VisibleRowCount();
}
