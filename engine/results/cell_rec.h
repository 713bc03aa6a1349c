// The records in which the search side hands result rows and cells to the
// result list, the preview and the detail panel: a cell (its text and its
// hits), the 20 cells of one document, and a cached row of the result list.
//
// A cell's hit list is shared, never copied per drawing: the search side
// that made it and every row cache or reader that got the cell hold it
// together, so it lives as long as its last holder and no one frees it
// under another.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/readback/text_hits.h"

using THitBuffer = std::shared_ptr<const std::vector<THitRec>>;

// One cell. An empty Text means the value is not available. HitsLen is the
// hit list's length in bytes (6 per record), 0 without hits.
struct TCellRec {
  std::string Text;
  THitBuffer Hits;
  int32_t HitsLen = 0;
};
// The form passed by value: the same three fields.
using TCellRecStr = TCellRec;

// A cell of Text with the hits of Hits (none when it holds none).
TCellRec MakeCell(std::string Text, const THitList& Hits);
TCellRec MakeCell(std::string Text, std::vector<THitRec> Hits);

// The cells of one document. Row layout: the row's cells in the order of its
// category's columns (ColumnIds), in detail view followed by the detail
// cell. Column-id layout: element k holds the value of column id k + 1.
inline constexpr size_t kCellRecStrArrSize = 20;
using CellRecStrArr = std::array<TCellRecStr, kCellRecStrArrSize>;

// One cached row. Category 0: the row's document is unavailable (no cells).
// IconIndex below 100 indexes the list's type images, from 100 on the
// system's file-type images (IconIndex - 100).
struct TRowRec {
  uint8_t Category = 0;
  std::vector<TCellRec> Cells;
  uint8_t CellCount = 0;
  int32_t IconIndex = 0;
};
