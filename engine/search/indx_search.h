// TIndx_Search: a search connection, the state one searching client keeps
// between searches: its own read-only handles on the index files (the main
// dictionary pair, the join pair while a join is pending, "_d" and "_b"), its
// lock, the terms of its last query and its result (what the result list
// shows of it beside the rows, it keeps itself: engine/results).
//
// Ownership. The store's connection list (TIndxStore::SearchConnections,
// reached through its read face) holds the connections by shared_ptr;
// a search thread holds its own shared_ptr for as long as it works on one, so
// removing a connection from the list never frees it under a running search.
//
// Uses. A thread that works on a connection (a search, a reader of stored
// documents) marks that with a TSearchConnUse for as long as it works on it,
// the readers' decompression on the read buffers included. Closing a
// connection sets Closed (new uses are refused, and the lookup no longer
// hands it out), then waits until no other thread uses it before it frees
// its state. A search marks its use before it resets the connection, and the
// reset waits until no other thread uses the connection (new uses wait for
// the reset meanwhile), so it never frees buffers a reader still works on. A
// thread that already uses the connection may use it again (nested) without
// waiting, even once it is closed.
//
// Threads. The fields marked GUARDED_BY are read and changed under Lock; the
// store takes Lock (through its full lock) around every change of the index,
// and calls CloseFiles/OpenFiles inside it around every file swap. Id is set
// before the connection is listed and never changes. The read buffers (Bins)
// are filled under Lock and decompressed into outside it; the use rules
// above keep a reset or a close off them meanwhile.
#pragma once

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "engine/common/big_file_stream.h"
#include "engine/common/search_date_range.h"
#include "engine/search/find_docs.h"
#include "engine/search/query_term.h"
#include "engine/store/indx_search_conn_base.h"
#include "engine/store/indx_stream.h"
#include "platform/thread_annotations.h"

class TIndxSearchSide;

// Term sets a connection keeps from one search for the next.
inline constexpr size_t kSpareTermSets = 8;

// Read buffers of the stored-document readers (only the main connection
// gets them).
struct TSearch_Bins {
  std::vector<uint8_t> Buf1, Buf2, Buf3;
  std::string Str;
  int32_t Size1 = 0, Size2 = 0, Size3 = 0, StrSize = 0;
  bool Allocated = false;
};

class TIndx_Search : public TIndxSearchConnBase {
 public:
  // Side: the search side whose store's files the connection reads
  // (outlives it).
  explicit TIndx_Search(TIndxSearchSide* Side) : side_(Side) {}
  ~TIndx_Search() override = default;

  // Called by the store inside its full lock around file swaps.
  void CloseFiles() override;
  bool OpenFiles() override;

  // Marks the calling thread as using the connection; false (nothing
  // marked) once the connection is closed, unless the thread uses it
  // already. Waits while another thread resets it. Never called with Lock
  // held by a thread that does not use the connection yet.
  bool BeginUse();
  void EndUse();
  // Waits until no thread other than the caller uses the connection.
  void WaitForOtherUsers();
  // The reset gate of a search: BeginReset marks the caller's use (false,
  // nothing marked, when the connection is closed), keeps other threads
  // from beginning a use and waits until no other thread uses it; EndReset
  // lets them in again, the caller's use staying marked. A thread waiting
  // here for another's reset does not count as a user meanwhile. Not called
  // with Lock held.
  bool BeginReset();
  void EndReset();
  bool IsClosed() const { return Closed.load(std::memory_order_acquire); }

  TQueryTerms Terms GUARDED_BY(Lock);
  TFINDDOCS NotBase GUARDED_BY(Lock);
  bool NotBaseComputed GUARDED_BY(Lock) = false;
  TSearchDateRange DateRange GUARDED_BY(Lock);
  int32_t SmartFolder GUARDED_BY(Lock) = -1;
  int32_t SortState GUARDED_BY(Lock) = 0;
  // The result category of the last query (0: every source), and the
  // position in Result of the document the search keeps selected (-1
  // none).
  int32_t Category GUARDED_BY(Lock) = 0;
  int32_t SelectedIndex GUARDED_BY(Lock) = -1;
  TFINDDOCS Result GUARDED_BY(Lock);
  // The word lookup reads postings from the files through this buffer,
  // kept from search to search (word_lookup.h).
  std::vector<uint8_t> PostingsBuffer GUARDED_BY(Lock);
  // Term sets of earlier searches, emptied, that the word lookup uses again
  // (at most kSpareTermSets).
  std::vector<std::unique_ptr<TFINDDOCS>> SpareSets GUARDED_BY(Lock);

  // User part: the user and the connection's own file handles.
  std::string UserName GUARDED_BY(Lock);
  std::unique_ptr<TINDXSTREAM> DictStream GUARDED_BY(Lock);
  std::unique_ptr<TINDXSTREAM> JoinDictStream GUARDED_BY(Lock);
  std::unique_ptr<TBigFileStream> DocsStream GUARDED_BY(Lock);
  std::unique_ptr<TBigFileStream> BinsStream GUARDED_BY(Lock);
  bool FilesOpen GUARDED_BY(Lock) = false;

  std::string Id;
  TSearch_Bins Bins;

  std::atomic<bool> Closed{false};

  // For tests only:
  // True while a thread waits in BeginReset for the other users to end.
  bool ResetWaiting();

 private:
  // The use record below is under use_mutex_ (a std::mutex, which the
  // analysis does not know; its waits need std::condition_variable). The
  // helpers are called with it held.
  bool Uses(std::thread::id Self) const;
  bool NoOtherUser(std::thread::id Self) const;

  TIndxSearchSide* side_;
  std::mutex use_mutex_;
  std::condition_variable use_cv_;
  std::vector<std::thread::id> users_;  // one entry per open use
  // The thread that holds the reset gate (none: a default id).
  std::thread::id resetter_;
  bool reset_waiting_ = false;
  // Threads waiting in BeginReset for another thread's reset.
  std::vector<std::thread::id> gate_waiters_;
};

// RAII use of a connection by the thread that works on it. Built from a
// shared_ptr it also keeps the connection alive; built from a reference the
// caller does. Movable, so that a use begun by TIndxSearchSide::GetOrOpenConnection
// can be handed to its caller.
class TSearchConnUse {
 public:
  TSearchConnUse() = default;
  explicit TSearchConnUse(std::shared_ptr<TIndx_Search> Conn)
      : keep_(std::move(Conn)), conn_(keep_.get()) {
    ok_ = conn_ && conn_->BeginUse();
  }
  explicit TSearchConnUse(TIndx_Search& Conn) : conn_(&Conn) { ok_ = conn_->BeginUse(); }
  ~TSearchConnUse() { End(); }
  TSearchConnUse(TSearchConnUse&& Other) noexcept
      : keep_(std::move(Other.keep_)), conn_(Other.conn_), ok_(std::exchange(Other.ok_, false)) {}
  TSearchConnUse& operator=(TSearchConnUse&& Other) noexcept {
    if (this != &Other) {
      End();
      keep_ = std::move(Other.keep_);
      conn_ = Other.conn_;
      ok_ = std::exchange(Other.ok_, false);
    }
    return *this;
  }
  TSearchConnUse(const TSearchConnUse&) = delete;
  TSearchConnUse& operator=(const TSearchConnUse&) = delete;
  // A use that Conn's BeginUse or BeginReset has already marked.
  static TSearchConnUse Adopt(std::shared_ptr<TIndx_Search> Conn) {
    TSearchConnUse use;
    use.keep_ = std::move(Conn);
    use.conn_ = use.keep_.get();
    use.ok_ = use.conn_ != nullptr;
    return use;
  }
  // False when the connection was closed before the use began.
  bool Ok() const { return ok_; }
  TIndx_Search* get() const { return conn_; }
  // Ends the use now (the destructor does it otherwise).
  void End() {
    if (std::exchange(ok_, false)) conn_->EndUse();
  }

 private:
  std::shared_ptr<TIndx_Search> keep_;
  TIndx_Search* conn_ = nullptr;
  bool ok_ = false;
};
