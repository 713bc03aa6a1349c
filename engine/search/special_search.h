// The special search: every stored document of one folder, without any
// filtering, for the indexing side (deleting what lies below a folder). The
// folder's documents are those whose folder chain holds the folder's id
// (FolderId), so a folder finds everything below it at any depth. Deleted
// documents, the document being inserted and every date are kept; the set
// comes in source order (join pair, main pair, memory) and has no hash.
//
// Each call opens a connection of its own and always closes it before it
// returns, so it never shares a connection with a search of the main
// window. Runs on the calling thread; OnResult runs on it too.
#pragma once

#include <functional>
#include <string>

#include "engine/search/find_docs.h"
#include "engine/search/indx_search_side.h"
#include "engine/search/search_criteria.h"

// Receives the documents found, or nil when there are none or the search
// failed. The set is valid only during the call: copy what is needed.
using TOnSpecialResult = std::function<void(const TFINDDOCS*)>;

// The documents of the folder Criteria[0].Text (Count < 1: no folder, found
// nothing). Id names the connection to use (normally empty: a new one);
// UserName is stored in a connection that has to be created. OnConnection
// (optional) gets nil when the connection is closed. Result 2 (no connection
// or its files are not open), 3 (nothing found) or 4 (OnResult got the
// set); every failure is reported to OnResult as nil.
int NEW_SEARCH_SPECIAL(TIndxSearchSide& Indx, const std::string& Id, const std::string& UserName,
                       const TOnSpecialResult& OnResult,
                       const TIndxSearchSide::TOnConnection& OnConnection, int Count,
                       const TSearchCriterias& Criteria);
