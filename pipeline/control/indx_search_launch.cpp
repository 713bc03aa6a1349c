// TIndxEngine: the search threads' launchers, the result list's callbacks
// and the delayed show-document request (the show-document timer).
#include <utility>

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
  platform::RecursiveLockGuard g(search_id_lock_);
  search_id_ = Id;
}

std::string TIndxEngine::GetSearchId() const {
  platform::RecursiveLockGuard g(search_id_lock_);
  return search_id_;
}

std::shared_ptr<TSearchThread> TIndxEngine::New_Search_Run(
    const std::string& Name, const TSearchCriterias& Criteria, int32_t CriteriaCount,
    const TSearchDateRange& DateRange, int32_t SmartFolder, int32_t SortType, bool KeepSelection,
    uint8_t View, TOnSearchEnded OnEnded) {
  const int32_t current = Grid->CurrentRow();
  const int32_t selected =
      KeepSelection && current >= 1 && current <= Grid->ResultRowCount() ? current - 1 : -1;
  // Both run on the main thread, the failure first.
  auto failure = std::make_shared<std::string>();
  std::shared_ptr<TSearchThread> t = Searches->Create(
      stmSearch, [this](const std::string& Id) { SetSearchId(Id); },
      WhileAlive([this, failure, OnEnded = std::move(OnEnded)] {
        SortDone();
        if (OnEnded) OnEnded(*failure);
      }));
  t->ConnectionId = GetSearchId();
  t->IndexName = Name;
  t->Criteria = Criteria;
  t->CriteriaCount = CriteriaCount;
  t->DateRange = DateRange;
  t->SmartFolder = SmartFolder;
  t->SortType = SortType;
  t->SelectedRow = selected;
  t->View = View;
  t->Group = 1;
  t->OnFailed = [this, life = std::weak_ptr<int>(life_), failure](const std::string& Why) {
    if (!life.lock()) return;
    *failure = Why;
    Config().Log.Write("[SEARCH] No result shown: " + Why, TIndxLog::kNotice);
    if (Options.OnSearchFailed) Options.OnSearchFailed(Why);
  };
  return Launch(std::move(t));
}

std::shared_ptr<TSearchThread> TIndxEngine::New_Search_Thread_Start(
    const std::string& ConnectionId, TSearchThread::TOnSearchId OnSearchId, const std::string& Name,
    const TSearchCriterias& Criteria, int32_t CriteriaCount, const TSearchDateRange& DateRange,
    int32_t SmartFolder, int32_t SortType, int32_t SelectedRow, uint8_t View,
    TSearchThread::TOnDone OnDone, TSearchThread::TOnConnectionExtra OnConnection,
    int32_t ConnectionExtra, uint8_t Group) {
  std::shared_ptr<TSearchThread> t =
      Searches->Create(stmSearch, std::move(OnSearchId), std::move(OnDone));
  t->ConnectionId = ConnectionId;
  t->IndexName = Name;
  t->Criteria = Criteria;
  t->CriteriaCount = CriteriaCount;
  t->DateRange = DateRange;
  t->SmartFolder = SmartFolder;
  t->SortType = SortType;
  t->SelectedRow = SelectedRow;
  t->View = View;
  t->OnConnection = std::move(OnConnection);
  t->ConnectionExtra = ConnectionExtra;
  t->Group = Group;
  return Launch(std::move(t));
}

void TIndxEngine::SortDone() {
  Grid->SelectRow(Grid->CurrentRow());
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

std::shared_ptr<TSearchThread> TIndxEngine::GridJob(int32_t Mode, TSearchThread::TOnDone OnDone) {
  std::string id = GetSearchId();
  if (id.empty()) return nullptr;
  std::shared_ptr<TSearchThread> t = Searches->Create(Mode, {}, std::move(OnDone));
  t->ConnectionId = std::move(id);
  return t;
}

std::shared_ptr<TSearchThread> TIndxEngine::GridSort(int32_t Column, bool Descending) {
  std::shared_ptr<TSearchThread> t = GridJob(stmSort, WhileAlive([this] { SortDone(); }));
  if (!t) return nullptr;
  t->SortType = Column;
  t->SortDescending = Descending ? 1 : 0;
  return Launch(std::move(t));
}

std::shared_ptr<TSearchThread> TIndxEngine::GridRedraw() {
  return Launch(GridJob(stmRedraw, {}));
}

std::shared_ptr<TSearchThread> TIndxEngine::GridScrolled() {
  return Launch(GridJob(stmRedraw, {}));
}

std::shared_ptr<TSearchThread> TIndxEngine::GridChangeView(bool View) {
  std::shared_ptr<TSearchThread> t = GridJob(stmChangeView, {});
  if (!t) return nullptr;
  t->View = View ? 1 : 0;
  return Launch(std::move(t));
}

std::shared_ptr<TSearchThread> TIndxEngine::GridShowDoc(int32_t Kind, int32_t RowIndex,
                                                        TSearchThread::TOnDone OnShown,
                                                        int32_t Extra, bool SelectOnly) {
  const std::string id = GetSearchId();
  if (id.empty()) return nullptr;
  if (SelectOnly && Grid->CurrentRow() != RowIndex + 1) {
    // The list's selection handler asks again for the row it selected.
    if (Grid->ResultRowCount() > 0) Grid->SetCurrentRow(RowIndex + 1);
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
  StartShowDocThread(id, Grid->CurrentRow() - 1, 1, PendingShowDocExtra.load(), {});
}

std::shared_ptr<TSearchThread> TIndxEngine::StartShowDocThread(const std::string& ConnectionId,
                                                               int32_t RowIndex, int32_t ShowKind,
                                                               int32_t Extra,
                                                               TSearchThread::TOnDone OnShown) {
  std::shared_ptr<TSearchThread> t = Searches->Create(stmShowDoc, {}, std::move(OnShown));
  t->ConnectionId = ConnectionId;
  t->RowIndex = RowIndex;
  t->ShowKind = ShowKind;
  t->Extra = Extra;
  return Launch(std::move(t));
}
