/*
 * Runs the result list's work as jobs on search threads: an entry point creates a thread, gives it
 * closures with its steps and hands it to the launcher. Jobs that change the list lock drawing
 * first, fetch the connection by its id, fill the visible rows on their own thread and send window
 * steps through OnMain, with the repaint last. The connection id and the sequence shown are shared
 * between threads under one lock. Two serial numbers settle which of several overlapping searches
 * may show its result. User actions come back in through the grid callbacks wired in the
 * constructor, and a liveness token stops completions after Close.
 */
#include "engine/results/indx_result_list.h"

#include <utility>

#include "engine/common/indx_conf_base.h"
#include "engine/results/result_column_sort.h"
#include "engine/search/indx_search.h"

TIndxResultList::TIndxResultList(TIndxSearchSide& Indx, TIndxConfBase* Conf,
                                 TSearchThreads& Threads, TLaunch Launch,
                                 TArmShowDocTimer ArmShowDocTimer, int32_t ShowDocDelay,
                                 TResultListWindow Window)
    : ShowDocDelayMs(ShowDocDelay),
      indx_(Indx),
      conf_(Conf),
      threads_(Threads),
      launch_(std::move(Launch)),
      arm_show_doc_timer_(std::move(ArmShowDocTimer)) {
  // Window.GridView is read here, so the grid has to be made before Window is moved into link_.
  // The first two callbacks turn a null thread into false, which tells the grid that nothing was
  // started.
  grid_ = std::make_unique<TMyGrid>(
      Conf, Window.GridView, [this](int32_t) { return GridRedraw() != nullptr; },
      [this](int32_t Column, bool Descending) { return GridSort(Column, Descending) != nullptr; },
      [this](int32_t Action, int32_t RowIndex, int32_t FirstHitPos) {
        // SelectOnly is false because the grid reports a row it already took as current; nothing
        // has to be selected again.
        GridShowDoc(Action, RowIndex, {}, FirstHitPos, false);
      },
      [this] { GridScrolled(); });
  link_.Grid = grid_.get();
  link_.Window = std::move(Window);
}

TIndxResultList::~TIndxResultList() = default;

void TIndxResultList::Close() {
  // This is the owning reference; the closures hold weak ones, so their lock() fails from here on.
  life_.reset();
}

TSearchThread::TOnDone TIndxResultList::WhileAlive(std::function<void()> Step) {
  // The weak pointer is copied into the closure, so the test touches nothing of this object even
  // when it is already destroyed. Step usually captures this and may run only after the test.
  return [life = std::weak_ptr<int>(life_), Step = std::move(Step)] {
    if (life.lock()) Step();
  };
}

void TIndxResultList::SetSearchId(const std::string& Id) {
  platform::RecursiveLockGuard g(lock_);
  search_id_ = Id;
}

std::string TIndxResultList::GetSearchId() const {
  platform::RecursiveLockGuard g(lock_);
  return search_id_;
}

std::shared_ptr<TResultSequence> TIndxResultList::Sequence() const {
  platform::RecursiveLockGuard g(lock_);
  return sequence_;
}

void TIndxResultList::TakeSequence(std::shared_ptr<TResultSequence> Sequence) {
  std::shared_ptr<TResultSequence> old;
  {
    platform::RecursiveLockGuard g(lock_);
    // Only the swap happens under lock_. Replace runs after it is released, so callers of
    // Sequence() do not wait for it, and the local reference keeps the old sequence alive until
    // then.
    old = std::exchange(sequence_, std::move(Sequence));
  }
  if (old) old->Replace();
}

std::shared_ptr<TResultSequence> TIndxResultList::SequenceFor(TIndx_Search* Connection) const {
  // The result is not null even for a null Connection, so jobs dereference it without a test. A
  // sequence made here is not stored: the one shown stays in place.
  std::shared_ptr<TResultSequence> shown = Sequence();
  if (shown && Connection && shown->Connection() == Connection) return shown;
  return std::make_shared<TResultSequence>(indx_, Connection, link_.Window.SystemIconIndex);
}

std::shared_ptr<TSearchThread> TIndxResultList::New_Search_Run(
    const std::string& IndexName, const TSearchCriterias& Criteria, int32_t CriteriaCount,
    const TSearchDateRange& DateRange, int32_t SmartFolder, int32_t SortType, bool KeepSelection,
    uint8_t View, TOnSearchEnded OnEnded) {
  const int32_t current = grid_->CurrentRow();
  // Grid rows count from 1 below the header, result rows from 0: current row 5 of 20 gives 4,
  // while current row 0, or 5 of only 3 rows, gives -1.
  const int32_t selected =
      KeepSelection && current >= 1 && current <= grid_->ResultRowCount() ? current - 1 : -1;
  // Both run on the main thread, the failure first.
  auto failure = std::make_shared<std::string>();
  std::shared_ptr<TSearchThread> t = threads_.Create(
      stmSearch, [this](const std::string& Id) { SetSearchId(Id); },
      WhileAlive([this, failure, OnEnded = std::move(OnEnded)] {
        SortDone();
        if (OnEnded) OnEnded(*failure);
      }));
  t->SetSearch(GetSearchId(), IndexName, Criteria, CriteriaCount, DateRange, SmartFolder, SortType,
               selected);
  t->Group = 1;
  // The main window's connection is the one whose search gets read buffers.
  t->OnNewConnection = [&indx = indx_](const std::string& Id) {
    // Reached through the captured search side and not through this, so the step does not depend
    // on the list being alive.
    indx.Face().SetMainConnectionId(Id);
  };
  t->OnFailed = [this, life = std::weak_ptr<int>(life_), failure](const std::string& Why) {
    if (!life.lock()) return;
    *failure = Why;
    ConfLogOf(conf_)([&] { return "[SEARCH] No result shown: " + Why; }, TIndxLog::kNotice);
    if (link_.Window.OnSearchFailed) link_.Window.OnSearchFailed(Why);
  };
  // The hooks must be in place before the launch, since the thread may start running at once.
  ShowResultOf(*t, View);
  return launch_(std::move(t));
}

void TIndxResultList::ShowResultOf(TSearchThread& Thread, uint8_t View) {
  // Numbered in set-up (launch) order: a search whose result begins to show
  // raises the number shown, and one set up before it then does nothing when
  // it gets to run, or shows nothing when the newer one showed while it
  // ran. One set up before a newer search that has not shown yet (refused
  // while this one held the connection, say) still runs.
  const uint64_t serial = ++search_serial_;
  Thread.Superseded = [this, serial] { return shown_serial_.load() > serial; };
  Thread.BeforeSearch = [this](TSearchThread&) { grid_->LockDraw(); };
  Thread.ShowResult = [this, serial, detail = View != 0](
                          TSearchThread& T, const std::shared_ptr<TIndx_Search>& Connection) {
    uint64_t shown = shown_serial_.load();
    // Raises shown_serial_ to serial but never lowers it. With 2 shown, search 3 stores 3; with 5
    // shown, the loop ends at once and search 3 is the superseded one. A failed exchange reloads
    // shown, so a newer search that slips in between is noticed. After a successful exchange shown
    // still holds the older number, and the test below is false.
    while (shown < serial && !shown_serial_.compare_exchange_weak(shown, serial)) {
    }
    if (shown > serial) {
      // A newer search showed its result while this one ran: one that found
      // nothing has closed its connection by now and blocks nobody, so the
      // two can run at once. The newer result stays; the draw lock this
      // search took is let go.
      T.NoteSuperseded();
      T.OnMain([this] { ShowSearchResultRepaint(link_); });
      return;
    }
    // May be null; the steps below then pass false for "has a connection".
    TIndx_Search* conn = Connection.get();
    auto sequence =
        std::make_shared<TResultSequence>(indx_, Connection, link_.Window.SystemIconIndex);
    // Put in place before the window steps, so a redraw on the same connection finds this
    // sequence. The local reference is used for the fill even if another search replaces the
    // shared one meanwhile.
    TakeSequence(sequence);
    T.OnMain([this, &T, conn, detail] {
      // A refusal is not "nothing found": the list says why, and the
      // search's failure tells the window.
      if (!T.Refusal().empty()) {
        // The return leaves only this closure: NoteAnswered is skipped, but the later steps,
        // including the repaint, still run.
        ShowSearchRefused(link_);
        return;
      }
      ShowSearchResultHeader(link_, conn, detail);
      T.NoteAnswered();
    });
    T.OnMain([this, conn] { ShowSearchResultGridRowHeights(link_, conn != nullptr); });
    FillVisibleRows(link_, *sequence, &T);
    T.OnMain([this, conn] { UpdateResultScrollRange(link_, conn != nullptr); });
    T.OnMain([this] { ShowSearchResultRepaint(link_); });
  };
}

void TIndxResultList::SortDone() {
  // Goes through the grid's row action to GridShowDoc as a selection, so the document is read
  // after the usual delay. If drawing is locked, SelectRow reports nothing.
  grid_->SelectRow(grid_->CurrentRow());
}

std::shared_ptr<TSearchThread> TIndxResultList::GridJob(int32_t Mode,
                                                        TSearchThread::TOnDone OnDone) {
  // Read once, so the id tested is also the id the job uses, even if SetSearchId runs in between.
  std::string id = GetSearchId();
  if (id.empty()) return nullptr;
  std::shared_ptr<TSearchThread> t = threads_.Create(Mode, {}, std::move(OnDone));
  t->ConnectionId = std::move(id);
  return t;
}

std::shared_ptr<TSearchThread> TIndxResultList::GridRedraw() {
  std::shared_ptr<TSearchThread> t = GridJob(stmRedraw, {});
  if (!t) return nullptr;
  t->Job = [this, id = t->ConnectionId](TSearchThread& T) {
    // A terminate request ends the job between its steps.
    if (T.IsTerminated()) return;
    grid_->LockDraw();
    // Uses the id captured at set-up, not the current one. A null conn still goes through the
    // remaining steps.
    TIndx_Search* conn = T.Serve(id);
    if (T.IsTerminated()) return;
    T.OnMain([this, conn] { ShowSearchResultGridRowHeights(link_, conn != nullptr); });
    if (T.IsTerminated()) return;
    FillVisibleRows(link_, *SequenceFor(conn), &T);
    if (T.IsTerminated()) return;
    T.OnMain([this] { ShowSearchResultRepaint(link_); });
  };
  return launch_(std::move(t));
}

std::shared_ptr<TSearchThread> TIndxResultList::GridScrolled() {
  return GridRedraw();
}

std::shared_ptr<TSearchThread> TIndxResultList::GridChangeView(bool View) {
  std::shared_ptr<TSearchThread> t = GridJob(stmChangeView, {});
  if (!t) return nullptr;
  t->Job = [this, id = t->ConnectionId, View](TSearchThread& T) {
    grid_->LockDraw();
    TIndx_Search* conn = T.Serve(id);
    // Set before the heights step, because row heights follow this flag. Without a connection the
    // old view stays.
    if (conn) grid_->SetDetailView(View);
    T.OnMain([this, conn] { ShowSearchResultGridRowHeights(link_, conn != nullptr); });
    T.OnMain([this] { grid_->ClearThumbnails(); });
    FillVisibleRows(link_, *SequenceFor(conn), &T);
    T.OnMain([this, conn] { UpdateResultScrollRange(link_, conn != nullptr); });
    T.OnMain([this] { ShowSearchResultRepaint(link_); });
  };
  return launch_(std::move(t));
}

std::shared_ptr<TSearchThread> TIndxResultList::GridSort(int32_t Column, bool Descending) {
  std::shared_ptr<TSearchThread> t = GridJob(stmSort, WhileAlive([this] { SortDone(); }));
  if (!t) return nullptr;
  t->SortType = Column;
  t->Job = [this, id = t->ConnectionId, Column, Descending](TSearchThread& T) {
    grid_->LockDraw();
    TIndx_Search* conn = T.Serve(id);
    if (conn) {
      // Held for the sort alone and gone before the window steps and the fill. If it is not Ok the
      // order stays as it was, but the list is still refilled and repainted.
      TSearchConnUse use(*conn);
      if (use.Ok()) GridSortColumn(indx_, conn, Column, Descending);
    }
    // Cached rows are kept by row number, so after a sort they no longer match; the reset must
    // come before the fill.
    T.OnMain([this, conn] { ResetResultRows(link_, conn != nullptr); });
    T.OnMain([this, conn] { ShowSearchResultGridRowHeights(link_, conn != nullptr); });
    FillVisibleRows(link_, *SequenceFor(conn), &T);
    T.OnMain([this] { ShowSearchResultRepaint(link_); });
  };
  return launch_(std::move(t));
}

std::shared_ptr<TSearchThread> TIndxResultList::GridShowDoc(int32_t Kind, int32_t RowIndex,
                                                            TSearchThread::TOnDone OnShown,
                                                            int32_t Extra, bool SelectOnly) {
  const std::string id = GetSearchId();
  if (id.empty()) return nullptr;
  // RowIndex counts from 0 and the current row from 1, so index 4 is compared with row 5.
  if (SelectOnly && grid_->CurrentRow() != RowIndex + 1) {
    // The list's selection handler asks again for the row it selected.
    if (grid_->ResultRowCount() > 0) grid_->SetCurrentRow(RowIndex + 1);
    // Extra and OnShown are dropped on this path; the selection's own request brings its first-hit
    // position.
    return nullptr;
  }
  // An open request passes this test even with the preview closed.
  if (!PreviewShown.load() && Kind != TMyGrid::kRowOpen) {
    PendingShowDocExtra.store(Extra);
    return nullptr;
  }
  if (Kind == TMyGrid::kRowOpen)
    return StartShowDocThread(id, RowIndex, 2, Extra, std::move(OnShown));
  if (Kind == TMyGrid::kRowSelected) {
    // Stored before the timer is armed, since the timer may fire on its own thread. OnShown is not
    // used for a selection.
    PendingShowDocExtra.store(Extra);
    if (link_.Window.OnRowSelected) link_.Window.OnRowSelected(RowIndex + 1);
    // A running timer keeps its delay; it reads whatever is pending when it
    // fires.
    if (arm_show_doc_timer_) arm_show_doc_timer_(ShowDocDelayMs.load(), [this] { ShowDocTimer(); });
  }
  return nullptr;
}

void TIndxResultList::ShowDocTimer() {
  // Tested again because the preview may have been closed during the delay.
  if (!PreviewShown.load()) return;
  const std::string id = GetSearchId();
  if (id.empty()) return;
  // Row and Extra are read when the timer fires, not when it was armed: selecting rows 3, 4 and 5
  // within one delay reads only result row 4, which is grid row 5.
  StartShowDocThread(id, grid_->CurrentRow() - 1, 1, PendingShowDocExtra.load(), {});
}

std::shared_ptr<TSearchThread> TIndxResultList::StartShowDocThread(const std::string& ConnectionId,
                                                                   int32_t RowIndex,
                                                                   int32_t ShowKind, int32_t Extra,
                                                                   TSearchThread::TOnDone OnShown) {
  std::shared_ptr<TSearchThread> t = threads_.Create(stmShowDoc, {}, std::move(OnShown));
  t->ConnectionId = ConnectionId;
  t->Job = [this, ConnectionId, RowIndex, ShowKind, Extra](TSearchThread& T) {
    std::shared_ptr<TIndx_Search> conn;
    TDocView view;
    CellRecStrArr fields;
    int32_t count = 0;
    ShowStoredDoc(indx_, ConnectionId, RowIndex, conn, count, fields, view);
    // Capturing the job's locals by reference works because OnMain is waited for; conn also stays
    // in scope until the receiver has returned.
    T.OnMain([&] {
      const TOnShowFullDoc& receiver = link_.Window.OnShowFullDoc;
      if (!receiver) return;
      // The hit records pass to the receiver with the call.
      THitList hits = std::move(view.Hits);
      // view.Hits has been moved from by now, so the receiver must take the hits from its own
      // argument.
      receiver(view, ShowKind, std::move(hits), fields, count, Extra);
    });
  };
  return launch_(std::move(t));
}
