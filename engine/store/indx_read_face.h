// TIndxReadFace: the narrow face of the index store that the search side
// and the stored-document read-back work on: a word's postings and a
// document's record, the store in memory and the document table, the
// configuration and word normalisation, the totals the weights use, the
// damage marks, the main lock with the search connection list under it, and
// the names of the files a connection opens for reading. The store
// (TIndxStore, engine/store/indx_store.h) implements it; the search side
// never sees the store's class.
//
// The structures a search walks for every posting (the store in memory, the
// document table) are handed out by reference through non-virtual accessors,
// so a lookup pays no virtual call per posting; the rest is virtual and
// called once per search, term or connection.
//
// Threads. The store changes what the face hands out only under its full
// lock, which includes every connection's Lock; a search reads it under its
// connection's Lock. The connection list changes under the main lock
// (LockMain/UnlockMain, re-entrant), which the list's own calls take too.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/common/file_env.h"
#include "engine/store/indx_search_conn_base.h"

class TIndxConfBase;
class TISPELL;
class TINDXMEMORY;
class TSearchDocsMemory;
struct TIndxDocRec;

// The files a search connection opens for reading: the main dictionary pair,
// the join pair (while JoinPending), "_d" and "_b".
struct TIndxReadFiles {
  std::string Dict, Postings;
  std::string JoinDict, JoinPostings;
  std::string Docs, Bins;
  bool JoinPending = false;
  // The store's file system, for the connections' own opens and reads.
  TFileEnv* Env = &TFileEnv::Platform();
};

class TIndxReadFace {
 public:
  TIndxReadFace(const TIndxReadFace&) = delete;
  TIndxReadFace& operator=(const TIndxReadFace&) = delete;

  // ---- the store's structures, by reference ----
  TIndxConfBase* GetConf() const { return conf_; }
  TISPELL& GetIspell() { return *ispell_; }
  // The store in memory and the document table. The indexing thread changes
  // them under the full lock; a search thread reads them under its
  // connection's Lock (which the full lock includes).
  TINDXMEMORY& GetMemory() { return *memory_; }
  TSearchDocsMemory& GetSearchDocs() { return *docs_; }
  const TSearchDocsMemory& GetSearchDocs() const { return *docs_; }

  // ---- word postings and document records ----
  // The document ids listed for WordId in the join pair, the main pair and
  // memory, in that order (each source ascending), under the full lock.
  // With SkipInserting the entries of the document being inserted are left
  // out. False when no source lists the word.
  virtual bool ReadWordDocIds(int32_t WordId, std::vector<int32_t>& Ids,
                              bool SkipInserting = true) = 0;
  // The record of document DocId from "_d" or from memory; false when none.
  virtual bool ReadDocRecord(int32_t DocId, TIndxDocRec& Rec) = 0;

  // ---- what a search reads of the store's state ----
  virtual bool Indx_Connected() const = 0;
  virtual int64_t GetTotalChars() const = 0;
  // The documents of the table not deleted, read under Connection's Lock; 0
  // without a connection or an index.
  virtual int32_t GetLiveDocCount(TIndxSearchConnBase* Connection) = 0;
  // The document being inserted (its entries are left out of a lookup); 0
  // when none.
  virtual int32_t GetInsertingDocId() const = 0;
  // The join pair holds words (historyjointcount > 0).
  virtual bool JoinPending() const = 0;
  virtual TIndxReadFiles ReadFiles() const = 0;
  virtual const std::string& GetDocsFileName() const = 0;
  virtual const std::string& GetBinsFileName() const = 0;
  // The main window's connection id (the one that gets read buffers). Set
  // by the main window's search thread when it creates its connection and
  // read by every search thread.
  virtual std::string GetMainConnectionId() const = 0;
  virtual void SetMainConnectionId(const std::string& Id) = 0;

  // ---- damage marks (engine/store/indx_store.h) ----
  virtual void MarkIndexDamaged(const std::string& File, std::string_view What) = 0;
  virtual bool IndexDamaged() const = 0;

  // ---- the main lock and the search connection list under it ----
  virtual void LockMain() = 0;
  virtual void UnlockMain() = 0;
  virtual size_t SearchConnectionCount() = 0;
  virtual std::shared_ptr<TIndxSearchConnBase> SearchConnectionAt(size_t Index) = 0;
  virtual void AddSearchConnection(std::shared_ptr<TIndxSearchConnBase> Connection) = 0;
  // Takes Connection off the list; nothing when it is not listed.
  virtual void RemoveSearchConnection(const TIndxSearchConnBase* Connection) = 0;

 protected:
  // The store passes its own members, which may not be constructed yet:
  // the face only keeps their addresses.
  TIndxReadFace(TIndxConfBase* Conf, TISPELL& Ispell, TINDXMEMORY& Memory, TSearchDocsMemory& Docs)
      : conf_(Conf), ispell_(&Ispell), memory_(&Memory), docs_(&Docs) {}
  ~TIndxReadFace() = default;

 private:
  TIndxConfBase* conf_;
  TISPELL* ispell_;
  TINDXMEMORY* memory_;
  TSearchDocsMemory* docs_;
};

// RAII holder of the store's main lock through the face.
class TIndxFaceMainLock {
 public:
  explicit TIndxFaceMainLock(TIndxReadFace& Face) : face_(Face) { face_.LockMain(); }
  ~TIndxFaceMainLock() { face_.UnlockMain(); }
  TIndxFaceMainLock(const TIndxFaceMainLock&) = delete;
  TIndxFaceMainLock& operator=(const TIndxFaceMainLock&) = delete;

 private:
  TIndxReadFace& face_;
};
