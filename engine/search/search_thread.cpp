/*
 * Runs each search-side job on a thread of its own, from Resume to the queued OnDone. Resume
 * starts a std::thread whose lambda shares ownership of the object; Execute then takes an
 * admission ticket, lets RunJob pick the branch for Mode, leaves the list and reports the outcome.
 * Two locks split the shared state: the lock of SearchThreads covers the list, the tickets and
 * each thread's connection, while lock_ covers the thread handles, the running count and the ended
 * ids. Ended marks a thread as ready to join, and Reap joins it at a later Resume or in WaitAll.
 */
#include "engine/search/search_thread.h"

#include <algorithm>
#include <utility>

#include "engine/common/indx_conf_base.h"
#include "engine/search/indx_search.h"
#include "engine/search/indx_search_side.h"
#include "engine/search/search_start.h"
#include "platform/main_dispatcher.h"

namespace {

void ThreadLog(TIndxSearchSide& Indx, std::string_view Message, int Level) {
  ConfLog(Indx.GetConf(), Message, Level);
}

// The engine's logger, for the lines built only when it keeps them.
TLogTo LogOf(TIndxSearchSide& Indx) {
  return ConfLogOf(Indx.GetConf());
}

}  // namespace

TSearchThread::TSearchThread(TSearchThreads& Owner, int32_t Mode, TOnSearchId OnSearchId,
                             TOnDone OnDone)
    : Mode(Mode), OnSearchId(std::move(OnSearchId)), OnDone(std::move(OnDone)), owner_(Owner) {}

TSearchThread::~TSearchThread() = default;

// The exchange lets one call through, so a second Resume returns false without starting anything.
// Reap comes before the guard because it takes lock_ itself. shared_from_this needs an object
// already owned by a shared_ptr, which Create provides.
bool TSearchThread::Resume() {
  if (resumed_.exchange(true)) return false;
  owner_.Reap();
  std::shared_ptr<TSearchThread> self = shared_from_this();
  // Held until running_ is raised: a job that ends at once blocks in Ended until its handle is in
  // threads_ and it has been counted, so the count cannot drop below zero.
  std::lock_guard<std::mutex> g(owner_.lock_);
  try {
    // The thread keeps its object alive until it has ended.
    owner_.threads_.emplace_back([self]() mutable {
      // The owner is fetched first because self.reset() may destroy this object. The reset
      // precedes Ended so that the thread's share is gone before WaitAll can see the count reach
      // zero.
      TSearchThreads& owner = self->owner_;
      self->Execute();
      self.reset();
      owner.Ended();
    });
  } catch (const std::exception&) {
    ThreadLog(owner_.indx_, "[SEARCH_THREAD] The thread could not be started", TIndxLog::kError);
    // Execute will not run for this object, so the flag is set here; otherwise WaitFor would wait
    // for an end that cannot come.
    finished_.store(true, std::memory_order_release);
    return false;
  }
  ++owner_.running_;
  return true;
}

void TSearchThread::OnMain(const std::function<void()>& Step) {
  platform::SyncResult<void> r = platform::Synchronize(Step);
  if (!r.ok())
    LogOf(owner_.indx_)([&] { return "[SEARCH_THREAD] Main-thread step failed: " + r.error(); },
                        TIndxLog::kError);
}

// Called by the search when its connection becomes known or is closed. The ticket follows the
// connection, so a job admitted under an empty or outdated id is then registered under the real
// one. On nil the pointer is cleared but ConnectionId keeps its last value. The special search
// records only the pointer and leaves its ticket as admitted.
void TSearchThread::NoteConnection(TIndx_Search* Connection) {
  TMyThreadList::Locked l(owner_.SearchThreads);
  connection_ = Connection;
  if (Mode == stmSpecial) return;
  if (Connection) {
    ConnectionId = Connection->Id;
    ticket_.SetConnection(Connection->Id);
  } else {
    ticket_.ClearConnection();
  }
}

void TSearchThread::Execute() {
  bool admitted = false;
  {
    // The ticket and the list entry are made under one hold of the lock, so no other thread sees
    // an admitted job that is missing from the list.
    TMyThreadList::Locked l(owner_.SearchThreads);
    // The special search opens and closes a connection of its own, so it
    // never collides with another job and is never refused.
    if (Mode == stmSpecial && ConnectionId.empty()) {
      ticket_ = owner_.Admission.EnterOwn();
    } else {
      ticket_ = owner_.Admission.EnterShared(ConnectionId, Group);
    }
    admitted = ticket_.Admitted();
    if (admitted) l.List().push_back(this);
  }
  std::string failure;
  if (!admitted) {
    ThreadLog(owner_.indx_, "[SEARCH_THREAD] Thread Is not one, exit", TIndxLog::kDetail);
    if (OnConnection) OnConnection(nullptr, ConnectionExtra);
    failure = kSearchRefusedWhy;
  } else {
    // An exception leaving a thread's function would end the process, so both handlers turn it
    // into a failure text and the cleanup below still runs.
    try {
      RunJob();
    } catch (const std::exception& e) {
      LogOf(owner_.indx_)(
          [&] { return std::string("Exception TSearchThread.Execute ") + e.what(); },
          TIndxLog::kError);
      failure = std::string("the search failed: ") + e.what();
    } catch (...) {
      ThreadLog(owner_.indx_, "Exception TSearchThread.Execute", TIndxLog::kError);
      failure = "the search failed";
    }
    // An exception's text takes precedence; without one, being superseded comes before a refusal,
    // and the general text is the last resort.
    if (failure.empty() && !answered_)
      failure = superseded_         ? kSearchSupersededWhy
                : !refusal_.empty() ? refusal_
                                    : "no result was shown";
    LogOf(owner_.indx_)([&] { return "[SEARCH_THREAD] End,Try Del mode=" + std::to_string(Mode); },
                        TIndxLog::kDetail);
    {
      // List entry and ticket go together, before OnDone is queued, so a job launched from OnDone
      // on the same connection does not find this one in its way.
      TMyThreadList::Locked l(owner_.SearchThreads);
      auto& list = l.List();
      list.erase(std::remove(list.begin(), list.end(), this), list.end());
      ticket_.Leave();
    }
    LogOf(owner_.indx_)([&] { return "[SEARCH_THREAD] Del mode=" + std::to_string(Mode); },
                        TIndxLog::kDetail);
  }
  served_.reset();
  // The callback and its text are captured by value because this object may be gone when the main
  // thread runs the step.
  if (Mode == stmSearch && !OnConnection && OnFailed && !answered_)
    platform::Queue([failed = OnFailed, failure] { failed(failure); });
  if (OnDone) platform::Queue(OnDone);
  // Set after the callbacks are queued, so whoever sees Finished knows they are already on their
  // way; the wake-up then makes a waiting main thread test the flag again.
  finished_.store(true, std::memory_order_release);
  platform::WakeMainThreadWaiters();
}

bool TSearchThread::WaitFor(std::chrono::milliseconds Timeout) const {
  if (!resumed_.load()) return false;
  return platform::WaitServingMainThread([this] { return Finished(); }, Timeout);
}

TIndxSearchSide& TSearchThread::Indx() const {
  return owner_.indx_;
}

// The raw pointer is backed by served_, so a second Serve on the same thread drops the hold on the
// first connection.
TIndx_Search* TSearchThread::Serve(const std::string& Id) {
  served_ = owner_.indx_.New_Search_Get_Connection_By_Id(Id);
  return served_.get();
}

void TSearchThread::RunJob() {
  TIndxSearchSide& indx = owner_.indx_;
  const TIndxSearchSide::TOnConnection notice = [this](TIndx_Search* c) { NoteConnection(c); };
  switch (Mode) {
    case stmSearch: {
      // The new connection's id is told on the main thread once the search
      // has returned (it is reported under the engine's main lock).
      std::string new_id;
      const TIndxSearchSide::TOnNewConnection on_new = [this, &new_id](const std::string& Id) {
        new_id = Id;
        if (OnNewConnection) OnNewConnection(Id);
      };
      if (!OnConnection && Superseded && Superseded()) {
        ThreadLog(indx, "[SEARCH_THREAD] A newer search was asked for, exit", TIndxLog::kDetail);
        superseded_ = true;
        return;
      }
      if (!OnConnection && BeforeSearch) BeforeSearch(*this);
      const int r = New_Search_Start_With_Empty(indx, ConnectionId, IndexName, Criteria,
                                                CriteriaCount, DateRange, SmartFolder, SortType,
                                                SelectedRow, on_new, notice, &served_);
      // Results 1, 2, 3 and 5 leave nothing to show; clearing the reference gives OnConnection and
      // ShowResult a null connection in those cases.
      if (r != ssrResultReady) served_.reset();
      if (r == ssrIndexDamaged) refusal_ = kSearchIndexDamagedWhy;
      // Depends only on a connection having been created, not on the result: a search that found
      // nothing still reports its new id, and does so before the result is handed on.
      if (!new_id.empty() && OnSearchId) OnMain([this, &new_id] { OnSearchId(new_id); });
      if (OnConnection) {
        OnConnection(served_.get(), ConnectionExtra);
        return;
      }
      if (ShowResult) ShowResult(*this, served_);
      return;
    }
    case stmSpecial:
      NEW_SEARCH_SPECIAL(indx, ConnectionId, IndexName, OnFound, notice, CriteriaCount, Criteria);
      return;
    case stmShowDoc:
    case stmRedraw:
    case stmChangeView:
    case stmSort:
      if (Job) Job(*this);
      return;
    case stmConnection:
      served_ = indx.New_Search_Get_Connection_By_Id(ConnectionId);
      NoteConnection(served_.get());
      if (OnConnection) OnConnection(served_.get(), ConnectionExtra);
      return;
    case stmClose:
      indx.CloseSearchConnection(ConnectionId, nullptr, {});
      return;
    default:
      return;
  }
}

void TSearchThread::SetSearch(const std::string& Connection, const std::string& Index,
                              const TSearchCriterias& Criterias, int32_t Count,
                              const TSearchDateRange& Range, int32_t Smart, int32_t Sort,
                              int32_t Selected) {
  ConnectionId = Connection;
  IndexName = Index;
  Criteria = Criterias;
  CriteriaCount = Count;
  DateRange = Range;
  SmartFolder = Smart;
  SortType = Sort;
  SelectedRow = Selected;
}

TSearchThreads::TSearchThreads(TIndxSearchSide& Indx) : indx_(Indx) {}

TSearchThreads::~TSearchThreads() {
  WaitAll();
}

std::shared_ptr<TSearchThread> TSearchThreads::Create(int32_t Mode,
                                                      TSearchThread::TOnSearchId OnSearchId,
                                                      TSearchThread::TOnDone OnDone) {
  return std::make_shared<TSearchThread>(*this, Mode, std::move(OnSearchId), std::move(OnDone));
}

// A thread that has a connection is compared by id alone, even if its group equals Kind. With Kind
// 1, a group 1 thread holding another id is passed over, while one still without a connection
// matches. The numbered log lines trace the branch taken.
TSearchThread* TSearchThreads::New_Search_Get_Thread_By_Id(const std::string& Id, uint8_t Kind) {
  ThreadLog(indx_, "[SEARCH_THREAD] New_Search_Get_Thread_By_Id 1", 9);
  TSearchThread* found = nullptr;
  {
    TMyThreadList::Locked l(SearchThreads);
    ThreadLog(indx_, "[SEARCH_THREAD] New_Search_Get_Thread_By_Id 2", 9);
    for (TSearchThread* t : l.List()) {
      ThreadLog(indx_, "[SEARCH_THREAD] New_Search_Get_Thread_By_Id 3", 9);
      if (t->connection_) {
        ThreadLog(indx_, "[SEARCH_THREAD] New_Search_Get_Thread_By_Id 4", 9);
        if (t->ConnectionId == Id) {
          ThreadLog(indx_, "[SEARCH_THREAD] New_Search_Get_Thread_By_Id 5", 9);
          found = t;
          break;
        }
        ThreadLog(indx_, "[SEARCH_THREAD] New_Search_Get_Thread_By_Id 6", 9);
      } else if (Kind != 0 && Kind == t->Group) {
        ThreadLog(indx_, "[SEARCH_THREAD] New_Search_Get_Thread_By_Id 7", 9);
        found = t;
        break;
      } else {
        ThreadLog(indx_, "[SEARCH_THREAD] New_Search_Get_Thread_By_Id 8", 9);
      }
    }
    ThreadLog(indx_, "[SEARCH_THREAD] New_Search_Get_Thread_By_Id 9", 9);
  }
  ThreadLog(indx_, "[SEARCH_THREAD] New_Search_Get_Thread_By_Id 10", 9);
  return found;
}

// Runs on the ending thread, which cannot join itself and so leaves its id for Reap.
void TSearchThreads::Ended() {
  {
    std::lock_guard<std::mutex> g(lock_);
    --running_;
    ended_.push_back(std::this_thread::get_id());
    cv_.notify_all();
  }
  platform::WakeMainThreadWaiters();
}

// Handles are moved out under lock_ and joined after its release, so other threads can start, end
// or be counted during a join. Each id is removed with its handle, since the system may give it to
// a later thread.
void TSearchThreads::Reap() {
  std::vector<std::thread> done;
  {
    std::lock_guard<std::mutex> g(lock_);
    for (auto it = threads_.begin(); it != threads_.end();) {
      const auto e = std::find(ended_.begin(), ended_.end(), it->get_id());
      if (e != ended_.end() && it->get_id() != std::this_thread::get_id()) {
        ended_.erase(e);
        done.push_back(std::move(*it));
        it = threads_.erase(it);
      } else {
        ++it;
      }
    }
  }
  for (std::thread& t : done) t.join();
}

int32_t TSearchThreads::RunningCount() const {
  std::lock_guard<std::mutex> g(lock_);
  return running_;
}

void TSearchThreads::WaitAll() {
  // Jobs may be waiting for a step on the main thread, so the main thread has to keep serving them
  // here; blocking on cv_ would leave both sides waiting.
  if (platform::IsMainThread()) {
    platform::WaitServingMainThread([this] { return RunningCount() == 0; }, platform::kWaitForever);
  } else {
    std::unique_lock<std::mutex> g(lock_);
    cv_.wait(g, [this] { return running_ == 0; });
  }
  // Every thread has ended its work; wait for each to finish returning.
  for (;;) {
    Reap();
    std::lock_guard<std::mutex> g(lock_);
    if (threads_.empty()) break;
  }
}
