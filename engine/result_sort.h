// Ordering a search connection's result: by weight or by date after a
// search, and by any column of the result list when the user clicks its
// header. The column sort reads every row's stored record for its key
// (text, number or date, by the column's kind), through a record cache in
// file order when the result covers more than half of the index.
//
// Runs on a search thread; the document table is read under the
// connection's lock, stored records through the read-back readers.
#pragma once

#include <cstdint>
#include <string>

class TINDX;
class TIndx_Search;
struct TDocHeaderCache;

// SortOrder 1: by weight, heaviest first; 2: by date, newest first; any
// other value leaves the order. Nothing without a result.
void SortResult(TINDX& Indx, TIndx_Search& Connection, int SortOrder);

// The whole result by weight (heaviest first when Descending); SortState 1.
void SortByWeight(TINDX& Indx, TIndx_Search& Connection, bool Descending);

// The whole result by modification date, newest first; SortState 2.
void SortByDate(TINDX& Indx, TIndx_Search& Connection);

// Sorts the result by the result-list column ColumnId (Descending: largest
// or Z first). Column 10 (relevance) is the weight order.
void GridSortColumn(TINDX& Indx, TIndx_Search* Connection, int ColumnId, bool Descending);

// The sort key of result row Row for ColumnId: Text for text columns,
// Number for number columns, Date for the date column. Keys the row's record
// cannot give stay as they were passed in.
void New_Search_GetDocFastAndParseToField(TINDX& Indx, TIndx_Search& Connection, int32_t Row,
                                          std::string& Text, double& Number, double& Date,
                                          int ColumnId, bool UseCache, TDocHeaderCache& Cache);
