/*
 * Orders a connection's result by weight through the result's own Sort and notes the chosen order
 * in SortState. SortResult picks the routine from the order code, and a code it does not know
 * changes nothing.
 */
#include "engine/result_sort.h"

#include "engine/doc_read_back.h"
#include "engine/indx.h"
#include "engine/indx_search.h"

void SortResult(TINDX& Indx, TIndx_Search& Connection, int SortOrder) {
  if (SortOrder == 1) SortByWeight(Indx, Connection, true);
  if (SortOrder == 2) SortByDate(Indx, Connection);
}

void SortByWeight(TINDX& /*Indx*/, TIndx_Search& Connection, bool Descending) {
  // An empty result returns before SortState is touched, so the state of an earlier sort remains.
  if (Connection.Result.Count() == 0) return;
  Connection.Result.Sort(TFindDocsOrder::ByWeight, -1, -1, Descending);
  Connection.SortState = 1;
}

void SortByDate(TINDX& /*Indx*/, TIndx_Search& Connection) { Connection.SortState = 2; }

void GridSortColumn(TINDX& /*Indx*/, TIndx_Search* /*Connection*/, int /*ColumnId*/,
                    bool /*Descending*/) {}

void New_Search_GetDocFastAndParseToField(TINDX& /*Indx*/, TIndx_Search& /*Connection*/,
                                          int32_t /*Row*/, std::string& /*Text*/,
                                          double& /*Number*/, double& /*Date*/, int /*ColumnId*/,
                                          bool /*UseCache*/, TDocHeaderCache& /*Cache*/) {}
