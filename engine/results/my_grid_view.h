// TMyGridView: what the result list's data part (TMyGrid) asks of the grid
// control that draws it. The main window implements it over its widget; the
// tests use a fake. Every call comes on the main thread.
//
// The view tells the data part what the worker threads must not read from
// the widget themselves: whenever the grid's top row or its number of fully
// visible rows changes (scrolling, resizing), it calls
// TMyGrid::NoteTopRow / TMyGrid::NoteVisibleRowCount on the main thread; a
// scroll by the user goes to TMyGrid::TopLeftChanged instead, which also asks
// for the rows that came into view. A selection, by the user or by
// SetCurrentRow, goes to TMyGrid::SelectRow.
#pragma once

#include <cstdint>

class TMyGridView {
 public:
  virtual ~TMyGridView() = default;

  // The grid's row count, column count and number of fixed rows.
  virtual void SetGridSize(int32_t RowCount, int32_t ColCount, int32_t FixedRows) = 0;
  virtual void SetColumnWidth(int32_t Col, int32_t Width) = 0;
  virtual void SetRowHeight(int32_t Row, int32_t Height) = 0;
  virtual int32_t RowHeight(int32_t Row) const = 0;
  // Scrolls so that Row is the first visible scrolling row.
  virtual void SetTopRow(int32_t Row) = 0;
  // Moves the grid's current (selected) row, reporting the selection as the
  // user's.
  virtual void SetCurrentRow(int32_t Row) = 0;
  // The number of fully visible scrolling rows.
  virtual int32_t VisibleRowCount() const = 0;
  // Recomputes the scroll bar's range after row heights changed.
  virtual void UpdateScrollRange() = 0;
  virtual void Repaint() = 0;
  // Stops the thumbnail thread and empties the thumbnail cache and the
  // pending thumbnail requests.
  virtual void ClearThumbnails() = 0;
};
