// Ordering a search connection's result after a search: by weight or by
// date. The row-key helpers below are shared with the result list's column
// sort (engine/results/result_column_sort.h): a quicksort of {row, key}
// pairs and the rewrite of a result in the order of sorted rows.
//
// Runs on a search thread; the document table and the result are read
// under the connection's lock.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/search/find_docs.h"

class TIndxSearchSide;
class TIndx_Search;

// SortOrder 1: by weight, heaviest first; 2: by date, newest first; any
// other value leaves the order. Nothing without a result.
void SortResult(TIndxSearchSide& Indx, TIndx_Search& Connection, int SortOrder);

// The whole result by weight (heaviest first when Descending); SortState 1.
void SortByWeight(TIndxSearchSide& Indx, TIndx_Search& Connection, bool Descending);

// The whole result by modification date, newest first; SortState 2.
void SortByDate(TIndxSearchSide& Indx, TIndx_Search& Connection);

// A date or number key of one result row.
struct TNumKey {
  int32_t Row = 0;
  double Key = 0;
};

// The engine's middle-pivot quicksort (quick_sort.h) over Keys[Lo..Hi] by
// key, largest first when Descending.
void SortKeysQuick(std::vector<TNumKey>& Keys, int32_t Lo, int32_t Hi, bool Descending);

// Value when it is finite, else 0 (a key that cannot be ordered).
double FiniteOrZero(double Value);

// The document table's date of DocId (0 when it is not there). Caller holds
// the connection's lock.
double TableDate(TIndxSearchSide& Indx, int32_t DocId);

// Rewrites the result so that item i is the item that stood at Row(i).
// Positions stay where they are: each item keeps its offset into them.
template <class RowOf>
void ApplyOrder(TFINDDOCS& Result, int32_t Count, RowOf&& Row) {
  std::vector<TFindDocItem> old(static_cast<size_t>(Count));
  for (int32_t i = 0; i < Count; ++i) old[static_cast<size_t>(i)] = Result.Item(i);
  for (int32_t i = 0; i < Count; ++i) Result.Item(i) = old[static_cast<size_t>(Row(i))];
}
