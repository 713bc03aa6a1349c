// TIndxSearchSide: the search side of the engine object, the search
// connections and the word lookup. It works on the store's narrow read face
// (TIndxReadFace, engine/store/indx_read_face.h): it reads the store's
// postings, records and document table there and keeps its connections in
// the store's connection list, so that the store's full lock takes their
// locks too. The engine object (TINDX, engine/indx/indx.h) owns it beside
// the store; the functions of the search folder take it.
//
// Its implementation is split over indx_connections.cpp (finding,
// creating, opening, resetting and closing connections) and word_lookup.cpp
// (a term's documents). Callbacks are optional. Connections are found,
// created and removed under the store's main lock; a search then works under
// its connection's Lock alone.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "engine/store/indx_read_face.h"

class TIndxConfBase;
class TIndx_Search;
class TSearchConnUse;
struct TQueryTerm;

class TIndxSearchSide {
 public:
  // Face: the store the side reads (outlives it).
  explicit TIndxSearchSide(TIndxReadFace& Face) : face_(Face) {}
  TIndxSearchSide(const TIndxSearchSide&) = delete;
  TIndxSearchSide& operator=(const TIndxSearchSide&) = delete;

  TIndxReadFace& Face() { return face_; }
  TIndxConfBase* GetConf() const { return face_.GetConf(); }

  using TOnConnection = std::function<void(TIndx_Search*)>;
  using TOnNewConnection = std::function<void(const std::string&)>;
  std::shared_ptr<TIndx_Search> New_Search_Get_Connection_By_Id(const std::string& Id);
  // The connection is reset with the caller's use marked first (see
  // indx_search.h); with Use given, that use is handed to the caller, who
  // then works on the connection under it. Null when a connection created
  // here was closed before it could be used.
  std::shared_ptr<TIndx_Search> GetOrOpenConnection(const std::string& Id,
                                                    const std::string& UserName,
                                                    const TOnNewConnection& OnNewConnection,
                                                    const TOnConnection& OnConnection,
                                                    TSearchConnUse* Use = nullptr);
  std::shared_ptr<TIndx_Search> CreateSearchConnection(const TOnConnection& OnConnection,
                                                       const TOnNewConnection& OnNewConnection);
  bool New_Search_Open_Files(TIndx_Search* Connection);
  void New_search_InitSearchBins(TIndx_Search* Connection, bool Allocate);
  void ResetSearchConnection(TIndx_Search* Connection);
  // With a non-empty Id the connection is looked up by it (Connection is then
  // ignored); false when there is none.
  bool CloseSearchConnection(const std::string& Id, std::shared_ptr<TIndx_Search> Connection,
                             const TOnConnection& OnConnection);
  void CloseSearchConnections(const std::string& ExceptId);
  // Fills Term's counts and Docs from the join pair, the main pair and memory;
  // false (Docs null, counts 0) when no document passes. Caller holds the
  // connection's Lock.
  bool New_Search_WORD_DOCS(TIndx_Search* Connection, TQueryTerm& Term, bool Unfiltered);
  void ResetTerm(TQueryTerm& Term);
  void FreeTermDocs(TIndx_Search* Connection);

 private:
  TIndxReadFace& face_;
  // Numbers the ids of new connections; never reused. Changed under the
  // store's main lock.
  uint32_t connection_counter_ = 0;
};
