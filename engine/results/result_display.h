// TResultDisplay: what the result list shows of one search's result beside
// its rows: the query's result category, the column maps that place a row's
// cells under the result's columns, and the per-column hit lists, the query
// terms highlighted in each column. Made from the connection's term list
// when the result is taken (the search leaves it to the list) and kept with
// the result: by its sequence (TResultSequence) for the rows it reads, and
// by TMyGrid for the columns it draws.
//
// Threads. A made display is a plain value, read by the thread that holds
// it; making one reads the connection under its Lock.
#pragma once

#include <cstdint>

#include "engine/readback/doc_view.h"
#include "engine/search/indx_search.h"
#include "engine/search/query_term.h"
#include "platform/thread_annotations.h"

struct TResultDisplay {
  // The query's result category (0: the mixed list of every source).
  int32_t Category = 0;
  // See MakeResultColumns (result_columns.h).
  TColumnMapTable ColumnMap{};
  TColumnMapTable ColumnIds{};
  // Entry id - 1: a count and up to kMaxQueryTerms term indexes.
  TColumnHitLists HitLists{};
};

// The per-column hit lists of Display (entry id - 1): all cleared, then for
// every column of Display.Category (0 the mixed list) the indexes in Terms
// of the terms of its source fields, each distinct term text once.
void BuildConnectionHitLists(const TQueryTerms& Terms, TResultDisplay& Display);

// The display of Connection's result: its category, the column maps of that
// category and the per-column hit lists of its terms. Call with the
// connection's Lock held, after the search built its term list.
TResultDisplay MakeResultDisplay(const TIndx_Search& Connection) REQUIRES(Connection.Lock);
