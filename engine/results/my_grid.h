// TMyGrid: the data part of the result list. It holds the shape of the
// result shown (category, columns, column maps, number of rows, sort state,
// detail view, the message shown instead of a result), the row cache (only
// the rows that search threads fetched, the visible ones and those about to
// be) and the drawing lock. The drawing part is a TMyGridView.
//
// Threads. The main thread loads results, clears, shows messages, sets row
// heights and frees rows. Search threads lock drawing, set the detail view,
// and read and fill the row cache; they (and the show-document timer) read
// the top row, the current row, the number of visible rows and the number
// of result rows from atomic copies that the main thread keeps (never from
// the widget). The row cache and the column
// maps have their own lock, so a row is never read half written.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/results/cell_rec.h"
#include "engine/results/my_grid_view.h"
#include "engine/results/result_columns.h"
#include "platform/recursive_lock.h"
#include "platform/thread_annotations.h"

class TIndxConfBase;

class TMyGrid {
 public:
  // OnLoadRows(Row): starts filling the visible rows; true when a fill was
  // started. OnSortColumn(ColumnId, Descending): true when a sort was
  // started. OnRowAction(Action, RowIndex, FirstHitPos): 1 a row was
  // selected, 2 a row is to be opened; RowIndex counts result rows from 0.
  using TOnLoadRows = std::function<bool(int32_t Row)>;
  using TOnSortColumn = std::function<bool(int32_t ColumnId, bool Descending)>;
  using TOnRowAction = std::function<void(int32_t Action, int32_t RowIndex, int32_t FirstHitPos)>;
  // The user scrolled the list: the newly visible rows are to be filled.
  using TOnTopLeftChanged = std::function<void()>;
  static constexpr int32_t kRowSelected = 1;
  static constexpr int32_t kRowOpen = 2;
  // The sort ids of the "%" and "Type" columns.
  static constexpr int32_t kSortIdRelevance = 10;
  static constexpr int32_t kSortIdType = 11;

  // View: the drawing part (not owned, may be null: nothing is drawn).
  TMyGrid(TIndxConfBase* Conf, TMyGridView* View, TOnLoadRows OnLoadRows = {},
          TOnSortColumn OnSortColumn = {}, TOnRowAction OnRowAction = {},
          TOnTopLeftChanged OnTopLeftChanged = {});
  TMyGrid(const TMyGrid&) = delete;
  TMyGrid& operator=(const TMyGrid&) = delete;

  // Main thread. Empty content: drawing locked, message mode with no
  // message, no columns, Category -1, sort by "%", list view, every row
  // freed and no rows; with ResetGrid the grid shows no rows or columns.
  void Clear(bool ResetGrid);
  // Main thread. Takes a new result of Category with RowCount rows, none
  // cached; the sort is "%" descending; drawing stays locked.
  void LoadResult(int32_t Category, bool DetailView, const TColumnMapTable& ColumnIds,
                  const TColumnMapTable& ColumnMap, int32_t RowCount, bool SetUpColumns);
  // Main thread: column count, widths, header height, row count, fixed row.
  void SetUpColumns();
  // Any thread: stores the flag; heights follow at UpdateRowHeights.
  void SetDetailView(bool On) { detail_view_.store(On, std::memory_order_release); }
  // Main thread: the rows within four visible pages of the top row get the
  // height of the current view.
  void UpdateRowHeights();
  // Main thread: shows Text instead of a result, unlocks and repaints.
  void ShowMessageText(const std::string& Text);
  void Refresh();

  // Row cache; Row counts grid rows (1 is the first result row).
  bool IsRowLoaded(int32_t Row) const;
  bool RowHasDetail(int32_t Row) const;
  void SetRow(int32_t Row, uint8_t Category, int32_t IconIndex, const CellRecStrArr& Cells,
              uint8_t CellCount);
  void AddRowCell(int32_t Row, const TCellRec& Cell);
  // The cell of Row under result column Column (1..ColumnCount), or the
  // detail cell for Column 0. See the row cache rules in the class comment.
  void GetCell(int32_t Row, int32_t Column, int32_t& Category, bool& NotAvailable,
               TCellRecStr& Cell) const;
  int32_t GetRowIcon(int32_t Row) const;
  // Main thread: releases every cached row (the row count stays), then the
  // thumbnails.
  void FreeRows();
  void ClearThumbnails();

  // Drawing lock (any thread).
  void LockDraw() { ready_.store(false, std::memory_order_release); }
  void UnlockDraw() { ready_.store(true, std::memory_order_release); }
  bool DrawLocked() const { return !ready_.load(std::memory_order_acquire); }

  // Main thread: what the view's event handlers do. A click on header column
  // Column (0 "%", 1 "Type", k + 1 the result's k-th column) asks for a sort
  // (descending, or the other way round on the column already sorted) and,
  // when one was started, keeps the new sort state; true then. SelectRow
  // reports grid row Row as selected (with the position of its first hit),
  // OpenRow asks for it to be opened. Nothing while drawing is locked
  // (SelectRow still keeps Row as the current row). TopLeftChanged is the
  // view's report of a scroll by the user: it keeps the new top row and asks
  // for the rows that came into view.
  bool HeaderClicked(int32_t Column);
  void SelectRow(int32_t Row);
  void OpenRow(int32_t Row);
  void TopLeftChanged(int32_t TopRow);
  // True when drawing is not locked and Row lies between the top row and
  // the top row plus the visible row count.
  bool IsRowVisible(int32_t Row) const;

  // Main thread: moves the top row / current row of the view, and keeps the
  // copies the worker threads read. Moving the current row selects that row
  // as the user would: the view reports the selection through SelectRow.
  void SetTopRow(int32_t Row);
  void SetCurrentRow(int32_t Row);
  // Called by the view on the main thread when the widget's top row or its
  // number of visible rows changed.
  void NoteTopRow(int32_t Row) { top_row_.store(Row, std::memory_order_release); }
  void NoteVisibleRowCount(int32_t Count) { visible_rows_.store(Count, std::memory_order_release); }
  // Main thread: asks the view for its visible row count and keeps it.
  int32_t FetchVisibleRowCount();
  // Any thread: the copies.
  int32_t TopRow() const { return top_row_.load(std::memory_order_acquire); }
  int32_t VisibleRowCount() const { return visible_rows_.load(std::memory_order_acquire); }
  int32_t ResultRowCount() const { return row_count_.load(std::memory_order_acquire); }
  // The selected grid row (0 before any selection).
  int32_t CurrentRow() const { return current_row_.load(std::memory_order_acquire); }
  bool DetailView() const { return detail_view_.load(std::memory_order_acquire); }

  // The result's shape (main thread).
  int32_t Category() const { return category_; }
  void SetCategory(int32_t Category) { category_ = Category; }
  int32_t ColumnCount() const { return column_count_; }
  // Elements 1..ColumnCount; element 0 is empty.
  const std::vector<TMyCol>& Columns() const { return columns_; }
  TColumnMapTable ColumnIds() const;
  TColumnMapTable ColumnMap() const;
  int32_t SortColumn() const { return sort_column_; }
  bool SortDescending() const { return sort_descending_; }
  bool MessageMode() const { return message_mode_; }
  const std::string& Message() const { return message_; }
  TMyGridView* View() const { return view_; }
  TIndxConfBase* Conf() const { return conf_; }

  const TOnLoadRows& OnLoadRows() const { return on_load_rows_; }
  const TOnSortColumn& OnSortColumn() const { return on_sort_column_; }
  const TOnRowAction& OnRowAction() const { return on_row_action_; }
  const TOnTopLeftChanged& OnTopLeftChanged() const { return on_top_left_changed_; }

  // For tests only:
  // The sort column and direction set by hand.
  void SetSortState(int32_t Column, bool Descending) {
    sort_column_ = Column;
    sort_descending_ = Descending;
  }

 private:
  // The cached row of Row, or null (out of range or not cached).
  const TRowRec* CachedRow(int32_t Row) const REQUIRES(rows_lock_);
  bool InRange(int32_t Row) const { return Row >= 1 && Row <= ResultRowCount(); }

  TIndxConfBase* conf_;
  TMyGridView* view_;
  TOnLoadRows on_load_rows_;
  TOnSortColumn on_sort_column_;
  TOnRowAction on_row_action_;
  TOnTopLeftChanged on_top_left_changed_;

  mutable platform::RecursiveMutex rows_lock_;
  std::vector<std::unique_ptr<TRowRec>> rows_ GUARDED_BY(rows_lock_);
  std::atomic<int32_t> row_count_{0};

  std::vector<TMyCol> columns_;
  int32_t column_count_ = 0;
  int32_t category_ = -1;
  TColumnMapTable column_ids_ GUARDED_BY(rows_lock_){};
  TColumnMapTable column_map_ GUARDED_BY(rows_lock_){};
  int32_t sort_column_ = 0;
  bool sort_descending_ = false;
  std::atomic<bool> detail_view_{false};
  std::atomic<bool> ready_{false};
  bool message_mode_ = true;
  std::string message_;

  std::atomic<int32_t> top_row_{1};
  std::atomic<int32_t> visible_rows_{0};
  std::atomic<int32_t> current_row_{0};
};
