// TIndxEngine: the search threads' launchers and the timer of the result
// list's show-document delay (the result list part, TIndxResultList, runs
// the list's jobs itself).
#include <utility>

#include "engine/search/indx_search.h"
#include "pipeline/control/indx_engine.h"

// Tests the closing flag and resumes the thread under one hold of launch_lock_, so code that holds
// that lock sees a search either refused or already resumed. Null means that the searches are
// closing, no thread was passed in, or Resume refused.
std::shared_ptr<TSearchThread> TIndxEngine::Launch(std::shared_ptr<TSearchThread> Thread) {
  platform::RecursiveLockGuard g(launch_lock_);
  if (searches_closing_ || !Thread || !Thread->Resume()) return nullptr;
  return Thread;
}

TSearchThread::TOnDone TIndxEngine::WhileAlive(std::function<void()> Step) {
  // The callback holds only a weak reference, so a pending one does not prolong life_; once life_
  // is gone the step is skipped.
  return [life = std::weak_ptr<int>(life_), Step = std::move(Step)] {
    if (life.lock()) Step();
  };
}

std::shared_ptr<TSearchThread> TIndxEngine::New_Search_Thread_Start(
    const std::string& ConnectionId, TSearchThread::TOnSearchId OnSearchId, const std::string& Name,
    const TSearchCriterias& Criteria, int32_t CriteriaCount, const TSearchDateRange& DateRange,
    int32_t SmartFolder, int32_t SortType, int32_t SelectedRow, uint8_t View,
    TSearchThread::TOnDone OnDone, TSearchThread::TOnConnectionExtra OnConnection,
    int32_t ConnectionExtra, uint8_t Group) {
  std::shared_ptr<TSearchThread> t =
      Searches->Create(stmSearch, std::move(OnSearchId), std::move(OnDone));
  t->SetSearch(ConnectionId, Name, Criteria, CriteriaCount, DateRange, SmartFolder, SortType,
               SelectedRow);
  // A search with a connection handler is not attached to the result list, and View is then
  // unused.
  if (OnConnection)
    t->OnConnection = std::move(OnConnection);
  else
    result_list_->ShowResultOf(*t, View);
  t->ConnectionExtra = ConnectionExtra;
  t->Group = Group;
  // The thread must be fully set up by now, because Launch may start it at once.
  return Launch(std::move(t));
}

std::shared_ptr<TSearchThread> TIndxEngine::New_Search_Special_Run(
    const std::string& ConnectionId, const std::string& Name, TOnSpecialResult OnFound,
    int32_t CriteriaCount, const TSearchCriterias& Criteria) {
  // No id or completion handler here: what is found goes to OnFound.
  std::shared_ptr<TSearchThread> t = Searches->Create(stmSpecial, {}, {});
  t->ConnectionId = ConnectionId;
  t->IndexName = Name;
  t->OnFound = std::move(OnFound);
  t->CriteriaCount = CriteriaCount;
  t->Criteria = Criteria;
  return Launch(std::move(t));
}

void TIndxEngine::ArmShowDocTimer(int32_t DelayMs, std::function<void()> OnFire) {
  // A running timer keeps its delay.
  StartTimer(kTimerGridShowDoc, DelayMs, [this, OnFire = std::move(OnFire)](TTimerThread*) {
    // Once the searches close no handler touches the result list.
    platform::RecursiveLockGuard g(launch_lock_);
    // OnFire runs with launch_lock_ held; the lock is recursive, so OnFire may itself launch a
    // search.
    if (!searches_closing_) OnFire();
  });
}
