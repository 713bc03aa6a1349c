// TINDX: the engine object, the owner of its parts: the index store
// (TIndxStore, engine/store/indx_store.h: the index files, the store in
// memory, insertion, saving and the join) and the search side
// (TIndxSearchSide, engine/search/indx_search_side.h: the search
// connections and the word lookup, working on the store's read face). The
// search side's entry points stay callable here; each forwards to the part.
//
// The store is a base, not a member, so that its names stay the engine
// object's names for every caller; its state is private all the same: the
// engine's life cycle (pipeline/control), which derives from this object,
// changes the store only through the store's operations (indexing runs,
// live updates, saving, emptying; engine/store/indx_store.h) and reads it
// through its accessors. The search side is a member, built after the store
// it reads and ended before it.
#pragma once

#include <memory>
#include <string>
#include <utility>

#include "engine/search/indx_search_side.h"
#include "engine/store/indx_store.h"

class TINDX : public TIndxStore {
 public:
  explicit TINDX(TIndxConfBase* Conf) : TIndxStore(Conf) {}
  TINDX(const TINDX&) = delete;
  TINDX& operator=(const TINDX&) = delete;

  TIndxStore& Store() { return *this; }
  TIndxSearchSide& SearchSide() { return search_; }

  // ---- the search side's entry points (indx_search_side.h) ----
  using TOnConnection = TIndxSearchSide::TOnConnection;
  using TOnNewConnection = TIndxSearchSide::TOnNewConnection;
  std::shared_ptr<TIndx_Search> New_Search_Get_Connection_By_Id(const std::string& Id) {
    return search_.New_Search_Get_Connection_By_Id(Id);
  }
  std::shared_ptr<TIndx_Search> GetOrOpenConnection(const std::string& Id,
                                                    const std::string& UserName,
                                                    const TOnNewConnection& OnNewConnection,
                                                    const TOnConnection& OnConnection,
                                                    TSearchConnUse* Use = nullptr) {
    return search_.GetOrOpenConnection(Id, UserName, OnNewConnection, OnConnection, Use);
  }
  std::shared_ptr<TIndx_Search> CreateSearchConnection(const TOnConnection& OnConnection,
                                                       const TOnNewConnection& OnNewConnection) {
    return search_.CreateSearchConnection(OnConnection, OnNewConnection);
  }
  bool New_Search_Open_Files(TIndx_Search* Connection) {
    return search_.New_Search_Open_Files(Connection);
  }
  void New_search_InitSearchBins(TIndx_Search* Connection, bool Allocate) {
    search_.New_search_InitSearchBins(Connection, Allocate);
  }
  void ResetSearchConnection(TIndx_Search* Connection) {
    search_.ResetSearchConnection(Connection);
  }
  bool CloseSearchConnection(const std::string& Id, std::shared_ptr<TIndx_Search> Connection,
                             const TOnConnection& OnConnection) {
    return search_.CloseSearchConnection(Id, std::move(Connection), OnConnection);
  }
  void CloseSearchConnections(const std::string& ExceptId) {
    search_.CloseSearchConnections(ExceptId);
  }
  bool New_Search_WORD_DOCS(TIndx_Search* Connection, TQueryTerm& Term, bool Unfiltered) {
    return search_.New_Search_WORD_DOCS(Connection, Term, Unfiltered);
  }
  void ResetTerm(TQueryTerm& Term) { search_.ResetTerm(Term); }
  void FreeTermDocs(TIndx_Search* Connection) { search_.FreeTermDocs(Connection); }

 private:
  TIndxSearchSide search_{*this};
};
