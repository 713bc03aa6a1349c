// The search entry point: one search of the main window (or of a smart
// folder) on a search connection, from the criteria to a sorted, weighted
// result kept in the connection.
//
// Steps: remember the document of the selected row; get or open the
// connection; turn the criteria into the query text and the result
// category; parse; look every term up under the connection's lock (a term
// without documents ends an all-AND query at once); evaluate (every
// document for an empty query, the one-pass weighted intersection for an
// all-AND query, otherwise the tree with the weights computed afterwards);
// free the terms' sets (the terms stay for the hit lists the result list
// builds when it shows the result, with its column maps); sort; find the
// remembered document again.
//
// Every path that does not end with a result ready closes the connection,
// which tells OnConnection nil; the next search then opens a connection with
// a new id and reports it through OnNewConnection.
//
// Runs on the thread that serves the connection (a search thread); it marks
// itself as a user of the connection for the whole search, from before the
// connection is reset (the reset waits for the connection's readers), so a
// close from another thread waits for it. Takes the engine's main lock only to find,
// open or close the connection.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "engine/common/search_date_range.h"
#include "engine/search/indx_search_side.h"
#include "engine/search/search_criteria.h"

class TIndx_Search;

// Outcomes of a search (and of the special search, which uses 2 to 4).
enum SearchStartResult : int {
  ssrNoQuery = 1,       // the query does not parse or holds no term
  ssrNoConnection = 2,  // no connection, or its index files are not open
  ssrNothingFound = 3,
  ssrResultReady = 4,
  ssrIndexDamaged = 5,  // the index files failed a check: no answer, a rebuild is needed
};

// Sort orders of a search (other values leave the evaluation's order).
inline constexpr int32_t kSearchSortByWeight = 1;
inline constexpr int32_t kSearchSortByDate = 2;

// One search on the connection Id (a new connection when Id is empty or not
// listed; UserName is stored in a connection that has to be created).
// Criteria[0 .. Count) are the criteria in use; DateRange filters by date;
// SmartFolder (-1 none) is kept for the result header; SortOrder as above;
// SelectedRow (from 0, -1 none) is the row selected before this search, whose
// document stays selected when the new result holds it. OnNewConnection gets
// the id of a connection created here, OnConnection the connection once it
// is known and nil when it is closed; both are optional. With result 4 and
// Served given, *Served receives the connection, for the caller to keep it
// alive while it shows the result.
int New_Search_Start_With_Empty(TIndxSearchSide& Indx, const std::string& Id,
                                const std::string& UserName, const TSearchCriterias& Criteria,
                                int Count, const TSearchDateRange& DateRange, int32_t SmartFolder,
                                int32_t SortOrder, int32_t SelectedRow,
                                const TIndxSearchSide::TOnNewConnection& OnNewConnection,
                                const TIndxSearchSide::TOnConnection& OnConnection,
                                std::shared_ptr<TIndx_Search>* Served = nullptr);

// The result of an empty query: every document of the table that is not
// deleted and passes the connection's date range, in table order, weight 1,
// no positions, no hash. False when there is none.
bool All_Docs_As_Search_Result(TIndxSearchSide& Indx, TIndx_Search& Connection);

// SelectedIndex := the index of the first result item of DocId, -1 when the
// result does not hold it.
void FindSelectedDoc(TIndx_Search& Connection, int32_t DocId);
