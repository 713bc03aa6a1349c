// A grid view for the result list's tests: it keeps what it was told (grid
// size, widths, heights, top and current row), counts repaints, thumbnail
// clears and visible-row queries, counts every call that did not come on
// the main thread, and keeps the order of its calls (Calls: one entry per
// run of the same call, the row-height calls counted as "Heights", marked
// with "*" while the grid's drawing is locked). With SelectOnSetCurrent it
// reports a moved current row to the grid as a selection, as the widget
// does.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "engine/results/my_grid.h"
#include "engine/results/my_grid_view.h"
#include "platform/main_dispatcher.h"

class FakeGridView : public TMyGridView {
 public:
  void SetGridSize(int32_t RowCount, int32_t ColCount, int32_t FixedRows) override {
    Check("SetGridSize");
    rows = RowCount;
    cols = ColCount;
    fixed_rows = FixedRows;
  }
  void SetColumnWidth(int32_t Col, int32_t Width) override {
    Check("SetColumnWidth");
    widths[Col] = Width;
  }
  void SetRowHeight(int32_t Row, int32_t Height) override {
    Check("Heights");
    heights[Row] = Height;
    ++height_sets;
  }
  int32_t RowHeight(int32_t Row) const override {
    Check("Heights");
    auto it = heights.find(Row);
    return it == heights.end() ? 24 : it->second;
  }
  void SetTopRow(int32_t Row) override {
    Check("SetTopRow");
    top_row = Row;
    // A real grid reports its own scroll back.
    if (grid) grid->NoteTopRow(Row);
  }
  void SetCurrentRow(int32_t Row) override {
    Check("SetCurrentRow");
    current_row = Row;
    if (SelectOnSetCurrent && grid) grid->SelectRow(Row);
  }
  int32_t VisibleRowCount() const override {
    Check("VisibleRowCount");
    ++visible_queries;
    return visible_rows;
  }
  void UpdateScrollRange() override {
    Check("UpdateScrollRange");
    ++scroll_updates;
  }
  void Repaint() override {
    Check("Repaint");
    ++repaints;
  }
  void ClearThumbnails() override {
    Check("ClearThumbnails");
    ++thumbnail_clears;
  }

  // The user scrolls: the widget moves and tells the grid.
  void ScrollTo(int32_t Row) {
    top_row = Row;
    if (grid) grid->NoteTopRow(Row);
  }

  TMyGrid* grid = nullptr;
  int32_t rows = -1, cols = -1, fixed_rows = -1;
  std::map<int32_t, int32_t> widths, heights;
  int32_t top_row = 1, current_row = 0, visible_rows = 10;
  int height_sets = 0, scroll_updates = 0, repaints = 0, thumbnail_clears = 0;
  mutable int visible_queries = 0;
  mutable std::atomic<int> off_main_calls{0};
  bool SelectOnSetCurrent = false;

  std::vector<std::string> Calls() const {
    std::lock_guard<std::mutex> g(calls_lock_);
    return calls_;
  }
  void ClearCalls() {
    std::lock_guard<std::mutex> g(calls_lock_);
    calls_.clear();
  }

 private:
  void Check(const char* what) const {
    if (!platform::IsMainThread()) ++off_main_calls;
    std::string entry = what;
    if (grid && grid->DrawLocked()) entry += "*";
    std::lock_guard<std::mutex> g(calls_lock_);
    if (calls_.empty() || calls_.back() != entry) calls_.push_back(std::move(entry));
  }
  mutable std::mutex calls_lock_;
  mutable std::vector<std::string> calls_;
};
