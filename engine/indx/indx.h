// TINDX: the engine object, the owner of its parts: the index store
// (TIndxStore, engine/store/indx_store.h: the index files, the store in
// memory, insertion, saving and the join) and the search side
// (TIndxSearchSide, engine/search/indx_search_side.h: the search
// connections and the word lookup, working on the store's read face). Both
// are members, built in that order (the search side reads the store) and
// ended the other way round.
//
// The engine object's own names for the store's work (inserting a document,
// saving the word lists, the records and the texts, reading the fast dump
// back, the join) and the search side's entry points stay callable here;
// each forwards to its part. Everything else of the store is reached
// through Store() (its operations and accessors) or ReadFace() (what the
// search side and the window read); the engine's life cycle
// (pipeline/control), which derives from this object, changes the store
// only through those operations.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>

#include "engine/search/indx_search_side.h"
#include "engine/store/indx_store.h"

class TINDX {
 public:
  explicit TINDX(TIndxConfBase* Conf) : store_(Conf) {}
  TINDX(const TINDX&) = delete;
  TINDX& operator=(const TINDX&) = delete;

  TIndxStore& Store() { return store_; }
  const TIndxStore& Store() const { return store_; }
  TIndxReadFace& ReadFace() { return store_; }
  TIndxSearchSide& SearchSide() { return search_; }
  TIndxConfBase* GetConf() const { return store_.GetConf(); }

  // ---- the store's work under the engine object's names (indx_store.h) ----
  using TOpenOptions = TIndxStore::TOpenOptions;
  using TDumpReadBack = TIndxStore::TDumpReadBack;
  using TJoinCounters = TIndxStore::TJoinCounters;
  bool Open(const std::string& Name, int Mode, const TOpenOptions& Options) {
    return store_.Open(Name, Mode, Options);
  }
  void LockIndx(int Kind, int SubKind) { store_.LockIndx(Kind, SubKind); }
  void UnlockIndx(int Kind, int SubKind) { store_.UnlockIndx(Kind, SubKind); }
  bool PROC_INSERT_DOC(TIndxBaseThread* Thread, TSpiderFile& Doc, int32_t OldSlot) {
    return store_.PROC_INSERT_DOC(Thread, Doc, OldSlot);
  }
  bool TO_FILE_FROM_MEM(TIndxBaseThread* Thread, bool Interrupted, bool Fast) {
    return store_.TO_FILE_FROM_MEM(Thread, Interrupted, Fast);
  }
  bool WORDS_TO_FILE_FROM_MEM(TIndxBaseThread* Thread, bool Final, bool& Terminated, bool Middle,
                              bool Fast) {
    return store_.WORDS_TO_FILE_FROM_MEM(Thread, Final, Terminated, Middle, Fast);
  }
  bool INDX_PROC_WORDS_TO_FILE(TIndxBaseThread* Thread, bool& Terminated, bool& JoinFlag,
                               bool Middle, bool Final) {
    return store_.INDX_PROC_WORDS_TO_FILE(Thread, Terminated, JoinFlag, Middle, Final);
  }
  bool WORDS_FAST_FROM_MEM_TO_FILE(bool KeepMemory = false) {
    return store_.WORDS_FAST_FROM_MEM_TO_FILE(KeepMemory);
  }
  TDumpReadBack WORDS_FROM_FILE_TO_MEM(int32_t DocId) {
    return store_.WORDS_FROM_FILE_TO_MEM(DocId);
  }
  bool INDX_DOCS_TO_FILE(bool Clear) { return store_.INDX_DOCS_TO_FILE(Clear); }
  bool INDX_BIN_TO_FILE(bool Clear, bool CoordsStraight, bool FragsStraight) {
    return store_.INDX_BIN_TO_FILE(Clear, CoordsStraight, FragsStraight);
  }
  bool JoinDue() { return store_.JoinDue(); }
  void NEW_INDX_JOIN(TIndxBaseThread* Thread, double& Seconds, bool& Aborted) {
    store_.NEW_INDX_JOIN(Thread, Seconds, Aborted);
  }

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
  TIndxStore store_;
  TIndxSearchSide search_{store_};
};
