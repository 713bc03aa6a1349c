// The result list's column sort: ordering a search connection's result by
// any column of the result list when the user clicks its header. It reads
// every row's stored record for its key (text, number or date, by the
// column's kind), through a record cache in file order when the result
// covers more than half of the index.
//
// Runs on a search thread; the document table is read under the
// connection's lock, stored records through the read-back readers.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

class TIndxSearchSide;
class TIndx_Search;
struct TDocHeaderCache;

// Records read ahead per file read while a large result is sorted by a
// column in document-id order.
inline constexpr int32_t kSortCacheRecords = 1201;

// The key kind of a result-list column: date 6; number 5 (size), 10
// (relevance), 15 (time); text 1 to 4, 7 to 9, 11 to 14 and 16 to 21; None
// for any other id (nothing to sort by).
enum class TSortKind { None, Date, Number, Text };
TSortKind SortKinds(int ColumnId);

// The text-key orders: bytes compared by value with the ASCII letters taken
// in lower case (as strcasecmp does, so "_" sorts before the letters), a
// prefix first; negative, 0 or positive as A sorts before, with or after B.
// CompareKeyTextDesc is the negation.
int CompareKeyText(std::string_view A, std::string_view B);
int CompareKeyTextDesc(std::string_view A, std::string_view B);

// Sorts the result by the result-list column ColumnId (Descending: largest,
// newest or Z first). Column 10 (relevance) is the weight order. Text keys
// are the cell texts lower-cased; their sort is stable, so rows with equal
// texts keep their previous order. For a result holding more than half of
// the live documents the records are read in id order through a cache of
// kSortCacheRecords records (the order that comes out is the same).
// SortState is left as it was except for column 10. Nothing without a
// connection or a result.
void GridSortColumn(TIndxSearchSide& Indx, TIndx_Search* Connection, int ColumnId, bool Descending);

// The sort key of result row Row (from 0) for ColumnId. Column 6: Date :=
// the document's modification date from the document table (0 when it is
// not there). Other columns read the row's record (through Cache when
// UseCache) and set Text (and Number for the size and time columns); a row
// whose record cannot be read gets Text empty and Number 0. Text is the
// column's cell text (not lower-cased), except that a document's title is
// its stored title unfiltered.
void New_Search_GetDocFastAndParseToField(TIndxSearchSide& Indx, TIndx_Search& Connection,
                                          int32_t Row, std::string& Text, double& Number,
                                          double& Date, int ColumnId, bool UseCache,
                                          TDocHeaderCache& Cache);
