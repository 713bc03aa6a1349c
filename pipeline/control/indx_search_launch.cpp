// TIndxEngine: the search threads' launchers, the result list's entry points
// (handed on to the result list part, TIndxResultList) and the delayed
// show-document request (the show-document timer).
#include <utility>

#include "engine/results/result_columns.h"
#include "engine/search/indx_search.h"
#include "pipeline/control/indx_engine.h"

std::shared_ptr<TSearchThread> TIndxEngine::Launch(std::shared_ptr<TSearchThread> Thread) {
  platform::RecursiveLockGuard g(launch_lock_);
  if (searches_closing_ || !Thread || !Thread->Resume()) return nullptr;
  return Thread;
}

TSearchThread::TOnDone TIndxEngine::WhileAlive(std::function<void()> Step) {
  return [life = std::weak_ptr<int>(life_), Step = std::move(Step)] {
    if (life.lock()) Step();
  };
}

void TIndxEngine::SetSearchId(const std::string& Id) {
  if (ResultList) ResultList->SetSearchId(Id);
}

std::string TIndxEngine::GetSearchId() const {
  return ResultList ? ResultList->GetSearchId() : std::string();
}

std::shared_ptr<TSearchThread> TIndxEngine::New_Search_Run(
    const std::string& Name, const TSearchCriterias& Criteria, int32_t CriteriaCount,
    const TSearchDateRange& DateRange, int32_t SmartFolder, int32_t SortType, bool KeepSelection,
    uint8_t View, TOnSearchEnded OnEnded) {
  return ResultList->Search(Name, Criteria, CriteriaCount, DateRange, SmartFolder, SortType,
                            KeepSelection, View, std::move(OnEnded));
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
  if (OnConnection) {
    // The receiver gets the result as the result list would show it.
    t->OnConnection = [On = std::move(OnConnection)](TIndx_Search* Connection, int32_t Extra) {
      if (Connection) {
        platform::RecursiveLockGuard g(Connection->Lock);
        MakeResultDisplay(*Connection);
      }
      On(Connection, Extra);
    };
  } else {
    ResultList->ShowResultOf(*t, View);
  }
  t->ConnectionExtra = ConnectionExtra;
  t->Group = Group;
  return Launch(std::move(t));
}

void TIndxEngine::SortDone() {
  ResultList->SortDone();
}

std::shared_ptr<TSearchThread> TIndxEngine::New_Search_Special_Run(
    const std::string& ConnectionId, const std::string& Name, TOnSpecialResult OnFound,
    int32_t CriteriaCount, const TSearchCriterias& Criteria) {
  std::shared_ptr<TSearchThread> t = Searches->Create(stmSpecial, {}, {});
  t->ConnectionId = ConnectionId;
  t->IndexName = Name;
  t->OnFound = std::move(OnFound);
  t->CriteriaCount = CriteriaCount;
  t->Criteria = Criteria;
  return Launch(std::move(t));
}

std::shared_ptr<TSearchThread> TIndxEngine::GridSort(int32_t Column, bool Descending) {
  return ResultList->Sort(Column, Descending);
}

std::shared_ptr<TSearchThread> TIndxEngine::GridRedraw() {
  return ResultList->Redraw();
}

std::shared_ptr<TSearchThread> TIndxEngine::GridScrolled() {
  return ResultList->Scrolled();
}

std::shared_ptr<TSearchThread> TIndxEngine::GridChangeView(bool View) {
  return ResultList->ChangeView(View);
}

std::shared_ptr<TSearchThread> TIndxEngine::GridShowDoc(int32_t Kind, int32_t RowIndex,
                                                        TSearchThread::TOnDone OnShown,
                                                        int32_t Extra, bool SelectOnly) {
  const std::string id = GetSearchId();
  if (id.empty()) return nullptr;
  TMyGrid& grid = ResultList->Grid();
  if (SelectOnly && grid.CurrentRow() != RowIndex + 1) {
    // The list's selection handler asks again for the row it selected.
    if (grid.ResultRowCount() > 0) grid.SetCurrentRow(RowIndex + 1);
    return nullptr;
  }
  if (!PreviewShown.load() && Kind != TMyGrid::kRowOpen) {
    PendingShowDocExtra.store(Extra);
    return nullptr;
  }
  if (Kind == TMyGrid::kRowOpen)
    return StartShowDocThread(id, RowIndex, 2, Extra, std::move(OnShown));
  if (Kind == TMyGrid::kRowSelected) {
    PendingShowDocExtra.store(Extra);
    // A running timer keeps its delay; it reads whatever is pending when it
    // fires.
    StartTimer(kTimerGridShowDoc, ShowDocDelayMs.load(), [this](TTimerThread*) { ShowDocTimer(); });
  }
  return nullptr;
}

void TIndxEngine::ShowDocTimer() {
  platform::RecursiveLockGuard g(launch_lock_);
  if (searches_closing_ || !PreviewShown.load()) return;
  const std::string id = GetSearchId();
  if (id.empty()) return;
  StartShowDocThread(id, ResultList->Grid().CurrentRow() - 1, 1, PendingShowDocExtra.load(), {});
}

std::shared_ptr<TSearchThread> TIndxEngine::StartShowDocThread(const std::string& ConnectionId,
                                                               int32_t RowIndex, int32_t ShowKind,
                                                               int32_t Extra,
                                                               TSearchThread::TOnDone OnShown) {
  return ResultList->ShowDoc(ConnectionId, RowIndex, ShowKind, Extra, std::move(OnShown));
}
