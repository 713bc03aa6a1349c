// TIndx_Search: a search connection, the state one searching client keeps
// between searches: its own read-only handles on the index files (the main
// dictionary pair, the join pair while a join is pending, "_d" and "_b"), its
// lock, the terms of its last query, its result and what the result list
// needs to show it.
//
// Ownership. TINDX::SearchConnections holds the connections by shared_ptr;
// a search thread holds its own shared_ptr for as long as it works on one, so
// removing a connection from the list never frees it under a running search.
// A thread that serves a connection marks that with a TSearchConnUse; closing
// a connection sets Closed (new uses are refused), takes it off the list and
// waits until no other thread uses it before it frees its state.
//
// Threads. Everything below the lock is read and changed under Lock; the
// store takes Lock (through its full lock) around every change of the index,
// and calls CloseFiles/OpenFiles inside it around every file swap.
#pragma once

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "engine/common/big_file_stream.h"
#include "engine/search/find_docs.h"
#include "engine/search/query_term.h"
#include "engine/search/search_date_range.h"
#include "engine/store/indx_search_conn_base.h"
#include "engine/store/indx_stream.h"

class TINDX;

// Read buffers of the stored-document readers (only the main connection
// gets them).
struct TSearch_Bins {
  std::vector<uint8_t> Buf1, Buf2, Buf3;
  std::string Str;
  int32_t Size1 = 0, Size2 = 0, Size3 = 0, StrSize = 0;
  bool Allocated = false;
};

// What the result list shows of a connection's result.
struct TSearchDisplayState {
  uint8_t ResetByte = 0;
  int32_t ResetA = 0;
  int32_t ResetB = 0;
  int32_t SelectedIndex = -1;
  std::array<std::array<int32_t, 10>, 9> ColumnMap{};
  std::array<std::array<int32_t, 10>, 9> ColumnIds{};
  // 20 columns: a count and up to 101 term indexes.
  std::array<std::array<uint16_t, kMaxQueryTerms + 1>, 20> HitLists{};
  int32_t VisibleRows = 0;
  int32_t Category = 0;
};

class TIndx_Search : public TIndxSearchConnBase {
 public:
  // Indx: the engine whose files the connection reads (outlives it).
  explicit TIndx_Search(TINDX* Indx) : indx_(Indx) {}
  ~TIndx_Search() override = default;

  // Called by the store inside its full lock around file swaps.
  void CloseFiles() override;
  bool OpenFiles() override;

  // Marks the calling thread as serving the connection; false (nothing
  // marked) once the connection is closed.
  bool BeginUse();
  void EndUse();
  // Waits until no thread other than the caller serves the connection.
  void WaitForOtherUsers();
  bool IsClosed() const { return Closed.load(std::memory_order_acquire); }

  TQueryTerms Terms;
  TFINDDOCS NotBase;
  bool NotBaseComputed = false;
  TSearchDateRange DateRange;
  int32_t SmartFolder = -1;
  int32_t SortState = 0;
  TFINDDOCS Result;

  // User part: the user and the connection's own file handles.
  std::string UserName;
  std::unique_ptr<TINDXSTREAM> DictStream;
  std::unique_ptr<TINDXSTREAM> JoinDictStream;
  std::unique_ptr<TBigFileStream> DocsStream;
  std::unique_ptr<TBigFileStream> BinsStream;
  bool FilesOpen = false;

  std::string Id;
  TSearch_Bins Bins;
  TSearchDisplayState Display;

  std::atomic<bool> Closed{false};

 private:
  TINDX* indx_;
  std::mutex use_mutex_;
  std::condition_variable use_cv_;
  std::vector<std::thread::id> users_;  // one entry per open use
};

// RAII use of a connection by the thread that serves it.
class TSearchConnUse {
 public:
  explicit TSearchConnUse(std::shared_ptr<TIndx_Search> Conn) : conn_(std::move(Conn)) {
    ok_ = conn_ && conn_->BeginUse();
  }
  ~TSearchConnUse() {
    if (ok_) conn_->EndUse();
  }
  TSearchConnUse(const TSearchConnUse&) = delete;
  TSearchConnUse& operator=(const TSearchConnUse&) = delete;
  // False when the connection was closed before the use began.
  bool Ok() const { return ok_; }
  TIndx_Search* get() const { return conn_.get(); }

 private:
  std::shared_ptr<TIndx_Search> conn_;
  bool ok_ = false;
};
