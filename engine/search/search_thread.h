// TSearchThread: one short-lived search-side job of the engine, on a thread of
// its own: a search (mode 1), the special search of the indexing side (10),
// handing a connection to a caller (14) and closing a connection (15). The
// jobs of the layers above (the stored document read for the preview, 4; the
// result list's redraw, 11, view change, 12, and column sort, 13) run here
// too, as the Job the launcher hands in; a search's result reaches the
// result list the same way, through BeforeSearch and ShowResult. Other modes
// do nothing.
//
// TSearchThreads owns the running threads of one engine: the list of running
// search threads (TMyThreadList) with the admission rule (only one job works
// on a connection at once; a refused job logs "[SEARCH_THREAD] Thread Is not
// one, exit" and ends at once) and the wait at shutdown: its destructor waits
// until every thread it started has ended, so no search thread outlives the
// engine.
//
// Threads. A launcher fills a suspended thread's fields and resumes it; the
// thread then runs by itself and ends by itself. The steps that touch
// windows run on the main thread through platform::Synchronize and are
// waited for; OnDone runs on the main thread (platform::Queue) once the
// thread has left the list. The thread's Connection and ConnectionId are
// read by other threads only under the thread list's lock.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "engine/common/indx_base_thread.h"
#include "engine/common/search_date_range.h"
#include "engine/search/find_docs.h"
#include "engine/search/my_thread_list.h"
#include "engine/search/search_admission.h"
#include "engine/search/search_criteria.h"
#include "engine/search/special_search.h"
#include "platform/main_dispatcher.h"

class TIndxSearchSide;
class TIndx_Search;
class TSearchThreads;

// The failure told to a search's OnFailed when the admission rule refused
// it (another job had the connection).
inline constexpr const char* kSearchRefusedWhy = "another search was running";
// The failure told when a newer search of the same list had shown its
// result before this one got to run, so this one searched nothing.
inline constexpr const char* kSearchSupersededWhy = "a newer search was shown first";
// The failure told when the search refused to answer because the index
// files were found damaged (no partial answer is given).
inline constexpr const char* kSearchIndexDamagedWhy =
    "the search was refused: the index files are damaged and the index needs a rebuild";

// Thread modes.
enum TSearchThreadMode : int32_t {
  stmSearch = 1,
  stmShowDoc = 4,
  stmSpecial = 10,
  stmRedraw = 11,
  stmChangeView = 12,
  stmSort = 13,
  stmConnection = 14,
  stmClose = 15,
};

class TSearchThread : public TIndxBaseThread, public std::enable_shared_from_this<TSearchThread> {
 public:
  using TOnSearchId = std::function<void(const std::string& Id)>;
  using TOnDone = std::function<void()>;
  // Gets the connection (nil when there is none or the job was refused) and
  // ConnectionExtra.
  using TOnConnectionExtra = std::function<void(TIndx_Search* Connection, int32_t Extra)>;

  // Use TSearchThreads::Create.
  TSearchThread(TSearchThreads& Owner, int32_t Mode, TOnSearchId OnSearchId, TOnDone OnDone);
  ~TSearchThread() override;

  // The job's fields, set by the launcher before Resume.
  TSearchCriterias Criteria{};
  uint8_t Group = 1;
  int32_t CriteriaCount = 0;
  TSearchDateRange DateRange{};
  int32_t SortType = 0;
  int32_t SelectedRow = -1;
  std::string IndexName;
  std::string ConnectionId;  // under the thread list's lock once resumed
  int32_t SmartFolder = -1;
  // Sets the fields of a search (mode 1) at once.
  void SetSearch(const std::string& Connection, const std::string& Index,
                 const TSearchCriterias& Criterias, int32_t Count, const TSearchDateRange& Range,
                 int32_t Smart, int32_t Sort, int32_t Selected);
  TOnConnectionExtra OnConnection;
  int32_t ConnectionExtra = 0;
  TOnSpecialResult OnFound;
  const int32_t Mode;
  // Mode 1: OnSearchId is told a connection's new id on the main thread
  // once the search has returned; OnNewConnection at once, on the search
  // thread, before the search goes on with that connection.
  TOnSearchId OnSearchId;
  TOnSearchId OnNewConnection;
  TOnDone OnDone;
  // Mode 1 without OnConnection: told on the main thread, with the reason,
  // when the search ends without showing a result (the admission rule
  // refused it, or its job failed), so that whoever asked for it always
  // hears back: it gets either this or the result list's OnSearchResult.
  std::function<void(const std::string& Why)> OnFailed;

  // The work of the layers above, run on this thread once it is admitted
  // (never for a refused thread). Mode 1 without OnConnection: BeforeSearch
  // runs before the search, ShowResult once it has returned, with the
  // connection that holds the result (null when the search found nothing;
  // it stays alive until the thread ends); ShowResult calls NoteAnswered
  // when the result was shown. Modes 4, 11, 12 and 13: Job is the whole
  // work.
  using TJob = std::function<void(TSearchThread& Thread)>;
  // Mode 1 without OnConnection: asked once the thread is admitted, before
  // BeforeSearch; true when a newer search of the same list has shown its
  // result meanwhile. The thread then does nothing: threads do not start in
  // the order they were launched, and an older search run last would show
  // its result in place of the newer one's. OnFailed is told
  // kSearchSupersededWhy.
  std::function<bool()> Superseded;
  TJob BeforeSearch;
  std::function<void(TSearchThread& Thread, const std::shared_ptr<TIndx_Search>& Connection)>
      ShowResult;
  TJob Job;

  // Starts the thread (once). False when it could not be started.
  bool Resume();
  // The job has ended (refused or done) and has left the thread list; its
  // OnDone is queued for the main thread.
  bool Finished() const { return finished_.load(std::memory_order_acquire); }
  // Waits until Finished (serving main-thread calls meanwhile when called on
  // the main thread); false when Timeout passed first or the thread was
  // never started.
  bool WaitFor(std::chrono::milliseconds Timeout = platform::kWaitForever) const;
  // The connection used, under the thread list's lock (see the file comment).
  TIndx_Search* Connection() const { return connection_; }

  // For the jobs, on this thread. OnMain runs Step on the main thread and
  // waits for it (a failure is logged). Serve looks connection Id up (which
  // records its time of use) and keeps it alive until the thread ends;
  // null when there is none. NoteAnswered: mode 1's result was shown (see
  // OnFailed). Refusal: mode 1's search refused to answer (the index is
  // damaged), kSearchIndexDamagedWhy; empty otherwise. ShowResult then gets
  // no connection, and the refusal is what OnFailed is told unless the
  // result was shown. NoteSuperseded: ShowResult found a newer search's
  // result shown meanwhile and left it in place; OnFailed is told
  // kSearchSupersededWhy.
  void OnMain(const std::function<void()>& Step);
  TIndx_Search* Serve(const std::string& Id);
  void NoteAnswered() { answered_ = true; }
  void NoteSuperseded() { superseded_ = true; }
  const std::string& Refusal() const { return refusal_; }
  TIndxSearchSide& Indx() const;

 protected:
  double IdleWaitSlow() override { return 0.0; }

 private:
  friend class TSearchThreads;
  void Execute();
  void RunJob();
  void NoteConnection(TIndx_Search* Connection);

  TSearchThreads& owner_;
  TSearchAdmission::TTicket ticket_;
  TIndx_Search* connection_ = nullptr;
  std::shared_ptr<TIndx_Search> served_;
  std::atomic<bool> resumed_{false};
  std::atomic<bool> finished_{false};
  // Mode 1: the result header was shown (OnSearchResult called).
  bool answered_ = false;
  // Mode 1: Superseded said so (nothing was searched), or ShowResult
  // found a newer result shown (NoteSuperseded).
  bool superseded_ = false;
  // Mode 1: why the search refused to answer (see Refusal).
  std::string refusal_;
};

class TSearchThreads {
 public:
  // Indx must outlive this object.
  explicit TSearchThreads(TIndxSearchSide& Indx);
  // Waits until every thread started here has ended (serving main-thread
  // calls meanwhile when called on the main thread).
  ~TSearchThreads();
  TSearchThreads(const TSearchThreads&) = delete;
  TSearchThreads& operator=(const TSearchThreads&) = delete;

  // A new suspended thread of this owner.
  std::shared_ptr<TSearchThread> Create(int32_t Mode, TSearchThread::TOnSearchId OnSearchId,
                                        TSearchThread::TOnDone OnDone);

  // The first running thread whose connection has Id; a thread without a
  // connection yet matches when Kind is not 0 and equals its group.
  TSearchThread* New_Search_Get_Thread_By_Id(const std::string& Id, uint8_t Kind);

  // Waits until no thread of this owner runs.
  void WaitAll();
  // Threads started and not yet ended.
  int32_t RunningCount() const;

  TIndxSearchSide& Indx() { return indx_; }
  TMyThreadList SearchThreads;
  TSearchAdmission Admission;

 private:
  friend class TSearchThread;
  void Ended();
  // Joins the threads that have ended (never the calling one).
  void Reap();

  TIndxSearchSide& indx_;
  mutable std::mutex lock_;
  std::condition_variable cv_;
  int32_t running_ = 0;
  std::vector<std::thread> threads_;
  std::vector<std::thread::id> ended_;
};
