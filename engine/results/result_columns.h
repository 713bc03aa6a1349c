// The result list's columns: the column table of every result category
// (titles, column ids, widths), the column maps that place a row's cells
// under the columns of a result (MakeResultColumns), and the document
// fields whose query terms each column highlights.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "engine/readback/doc_view.h"

// One column of a result: the header text and the column id (see
// engine/readback/doc_fields.h for the ids). Reserved is always 0.
struct TMyCol {
  std::string Title;
  int32_t Reserved = 0;
  int32_t FieldId = 0;
};

// The columns of one result category, in column order.
struct TResultColumnSet {
  int32_t Count = 0;
  std::array<const char*, 9> Titles{};
  std::array<int32_t, 9> FieldIds{};
};

// Result categories 0 (mixed: a search over all sources) to 9.
inline constexpr int kResultCategories = 10;
inline constexpr int kMaxResultColumns = 9;

// The column table of Category; the empty set for a value outside 0..9.
const TResultColumnSet& ResultColumns(int Category);

// Widths in pixels: a column by its id (0 for an id without a width), the
// "%" and "Type" columns, and the heights of the header row and of a result
// row in list and in detail view.
int32_t ResultColumnWidth(int32_t FieldId);
inline constexpr int32_t kRelevanceColumnWidth = 12;
inline constexpr int32_t kTypeColumnWidth = 37;
inline constexpr int32_t kHeaderRowHeight = 19;
inline constexpr int32_t kListRowHeight = 24;
inline constexpr int32_t kDetailRowHeight = 75;

// The column maps of a result: line c - 1 belongs to document category c
// (1..9). ColumnIds line: element 0 is the number n of cells a row of that
// category has, elements 1..n the column ids of those cells in fetch order.
// ColumnMap line: element k (from 1) is the 1-based position in such a row of
// the cell shown under the result's k-th column, 0 when the row has none.
// (TColumnMapTable is declared with the document view, engine/readback.)
//
// Fills the column maps for a result of Category: for 1..9 only that
// category's lines (its own columns, in order); for 0 every line, each
// category's columns that the mixed list shows too. Other values change
// nothing.
void MakeResultColumns(int Category, TColumnMapTable& ColumnIds, TColumnMapTable& ColumnMap);

// The document fields (IndxFieldTags indexes) whose query terms are
// highlighted in the column FieldId; Count 0 for a column without any.
struct TColumnHitSources {
  int32_t Count = 0;
  std::array<int32_t, 3> Fields{};
};
TColumnHitSources ColumnHitFields(int32_t FieldId);
