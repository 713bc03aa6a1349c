// The tests' door into searching: one search through the search entry, as
// the main window starts it, on an index's store, and what it found in
// result order. Tests name only what differs from a plain query on a new
// connection (DoorSearchOptions); the entry's arguments are filled here, in
// one place. FoundIds, FoundRecords and FoundNames also close the connection
// they used, as a finished window search does; DoorSearch leaves that to the
// caller, who may keep the connection or search on it again.
#pragma once

#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "engine/common/search_date_range.h"
#include "engine/indx/indx.h"
#include "engine/search/indx_search.h"
#include "engine/search/search_criteria.h"
#include "engine/search/search_start.h"
#include "engine/store/indx_doc_rec.h"
#include "platform/recursive_lock.h"

// What differs from a plain search on a new connection.
struct DoorSearchOptions {
  // The connection to search on ("": a new one) and the user a new one is
  // made for.
  std::string Id;
  std::string UserName;
  TSearchDateRange DateRange{};
  int32_t SmartFolder = -1;
  int32_t SortOrder = 0;  // kSearchSortByWeight, kSearchSortByDate; 0 the evaluation's order
  int32_t SelectedRow = -1;
  TIndxSearchSide::TOnNewConnection OnNewConnection;
  TIndxSearchSide::TOnConnection OnConnection;
};

// One search's outcome.
struct DoorSearchResult {
  int Result = 0;  // SearchStartResult
  // The result's documents and weights, in result order (empty unless
  // Result is ssrResultReady).
  std::vector<int32_t> Ids;
  std::vector<int32_t> Weights;
  // The connection that served a ready result; it stays open.
  std::shared_ptr<TIndx_Search> Conn;
};

// Criteria[0 .. Criteria.size()) searched with Options.
inline DoorSearchResult DoorSearch(TINDX& Indx, const std::vector<TSearchCriteria>& Criteria,
                                   const DoorSearchOptions& Options = {}) {
  TSearchCriterias c{};
  for (size_t i = 0; i < Criteria.size() && i < c.size(); ++i) c[i] = Criteria[i];
  DoorSearchResult out;
  out.Result = New_Search_Start_With_Empty(
      Indx.SearchSide(), Options.Id, Options.UserName, c, static_cast<int>(Criteria.size()),
      Options.DateRange, Options.SmartFolder, Options.SortOrder, Options.SelectedRow,
      Options.OnNewConnection, Options.OnConnection, &out.Conn);
  if (out.Conn) {
    platform::RecursiveLockGuard g(out.Conn->Lock);
    for (int32_t i = 0; i < out.Conn->Result.Count(); ++i) {
      out.Ids.push_back(out.Conn->Result.Item(i).DocId);
      out.Weights.push_back(out.Conn->Result.Item(i).Weight);
    }
  }
  return out;
}

// One criterion: a raw query text (kRawQueryKind) or a field's value.
inline DoorSearchResult DoorSearch(TINDX& Indx, const std::string& Text,
                                   int32_t Kind = kRawQueryKind,
                                   const DoorSearchOptions& Options = {}) {
  TSearchCriteria criterion;
  criterion.Text = Text;
  criterion.Kind = Kind;
  return DoorSearch(Indx, std::vector<TSearchCriteria>{criterion}, Options);
}

// The ids a search for Text finds, one per hit, in result order (none when
// it finds nothing or fails); the connection is closed.
inline std::vector<int32_t> FoundIds(TINDX& Indx, const std::string& Text,
                                     int32_t Kind = kRawQueryKind) {
  DoorSearchResult found = DoorSearch(Indx, Text, Kind);
  if (found.Conn) Indx.CloseSearchConnection("", found.Conn, nullptr);
  return found.Ids;
}

// The stored records of those documents, in result order; a document whose
// record cannot be read is left out. The records are read after the
// connection's lock is released: reading one takes the main lock, which
// comes before a connection's.
inline std::vector<TIndxDocRec> FoundRecords(TINDX& Indx, const std::string& Text,
                                             int32_t Kind = kRawQueryKind) {
  std::vector<TIndxDocRec> recs;
  for (int32_t id : FoundIds(Indx, Text, Kind)) {
    TIndxDocRec rec;
    if (Indx.Store().ReadDocRecord(id, rec)) recs.push_back(rec);
  }
  return recs;
}

// The stored names of those documents; a record that cannot be read counts
// as Unreadable. A name found twice counts once: compare FoundIds' size
// where the number of hits matters.
inline std::set<std::string> FoundNames(TINDX& Indx, const std::string& Text,
                                        int32_t Kind = kRawQueryKind,
                                        const std::string& Unreadable = "<no record>") {
  std::set<std::string> names;
  for (int32_t id : FoundIds(Indx, Text, Kind)) {
    TIndxDocRec rec;
    names.insert(Indx.Store().ReadDocRecord(id, rec) ? rec.Name : Unreadable);
  }
  return names;
}
