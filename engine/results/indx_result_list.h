// TIndxResultList: the result list part of the engine. It owns the result
// list's data (TMyGrid, drawn by the view the main window hands in), the
// window's callbacks (TResultListWindow, reached by the steps that show a
// result through the result-list link), the main window's connection id,
// the sequence of the result shown (TResultSequence) and the preview's
// delay state, and runs the list's jobs on search threads: showing a
// search's result (mode 1), pulling the visible rows from the sequence
// (redraw, 11; the list's OnLoadRows and a scroll by the user ask for it),
// switching the detail view (12), sorting by a column (13, then SortDone)
// and reading a row's stored document for the preview (4), a selected
// row's after the show-document delay.
//
// Threads. Its entry points are called on the main thread unless said
// otherwise; the jobs run on search threads, and every step that touches
// the window goes to the main thread through the thread's OnMain (waited
// for). The rows are filled on the search thread into the grid's row
// cache. A job's completion runs on the main thread and does nothing once
// Close was called.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "engine/common/search_date_range.h"
#include "engine/results/my_grid.h"
#include "engine/results/result_list_window.h"
#include "engine/results/result_sequence.h"
#include "engine/results/result_to_grid.h"
#include "engine/search/search_criteria.h"
#include "engine/search/search_thread.h"
#include "platform/recursive_lock.h"
#include "platform/thread_annotations.h"

class TIndxSearchSide;
class TIndxConfBase;

class TIndxResultList {
 public:
  using TOnShowFullDoc = TResultListWindow::TOnShowFullDoc;
  // Resumes a new thread unless the engine is closing; the thread, or null.
  using TLaunch = std::function<std::shared_ptr<TSearchThread>(std::shared_ptr<TSearchThread>)>;
  // Arms the one-shot show-document timer for DelayMs unless it runs
  // already; OnFire runs on the timer's thread (unless the engine is
  // ending by then).
  using TArmShowDocTimer = std::function<void(int32_t DelayMs, std::function<void()> OnFire)>;
  // A search of New_Search_Run that ends: the failure's reason, or "" when
  // its result was shown.
  using TOnSearchEnded = std::function<void(const std::string& Failure)>;

  // Indx, Conf and Threads must outlive this object; Launch starts the
  // threads made here, ArmShowDocTimer delays a selected row's read (unset:
  // a selected row is not read). ShowDocDelayMs is the delay's length.
  TIndxResultList(TIndxSearchSide& Indx, TIndxConfBase* Conf, TSearchThreads& Threads,
                  TLaunch Launch, TArmShowDocTimer ArmShowDocTimer, int32_t ShowDocDelayMs,
                  TResultListWindow Window);
  ~TIndxResultList();
  TIndxResultList(const TIndxResultList&) = delete;
  TIndxResultList& operator=(const TIndxResultList&) = delete;

  TMyGrid& Grid() { return *grid_; }
  TResultListLink& Link() { return link_; }

  // The main window's connection id (any thread). The jobs below do nothing
  // and return null while it is empty (the main window's connection is the
  // one its first search opened).
  void SetSearchId(const std::string& Id);
  std::string GetSearchId() const;
  // The sequence of the result shown last; null before the first search
  // (any thread).
  std::shared_ptr<TResultSequence> Sequence() const;

  // Each job below returns the thread it started (it runs by itself; the
  // caller may wait for it), or null when none was started.
  //
  // The main window's search: a mode-1 thread on the main connection (a new
  // one while there is none) that shows its result in the list. SelectedRow
  // is the current row's result row when KeepSelection and a row is
  // selected, else -1 (the row selected stays selected when the new result
  // holds its document); OnSearchId is SetSearchId and OnDone SortDone.
  // OnEnded, when given, is told on the main thread once the thread has
  // left the list (after SortDone): with the failure's reason
  // (kSearchRefusedWhy when the admission rule refused it,
  // kSearchSupersededWhy when a newer search had shown first,
  // kSearchIndexDamagedWhy when the search refused to answer on damaged
  // index files: the list then says so in place of its no-result page), or
  // "" when its result was shown.
  std::shared_ptr<TSearchThread> New_Search_Run(
      const std::string& IndexName, const TSearchCriterias& Criteria, int32_t CriteriaCount,
      const TSearchDateRange& DateRange, int32_t SmartFolder, int32_t SortType, bool KeepSelection,
      uint8_t View, TOnSearchEnded OnEnded = {});
  // Sets up the mode-1 Thread (not yet resumed) to show its result in the
  // list, in View (detail view when not 0): drawing locked before the
  // search; afterwards the header, the row heights, the visible rows pulled
  // from the new result's sequence, the scroll range and the repaint. A
  // thread set up here that gets to run after a newer one's result has begun
  // to show searches nothing (Superseded), and one whose newer search showed
  // its result while it ran shows nothing.
  void ShowResultOf(TSearchThread& Thread, uint8_t View);
  // Selects the current row again, which shows its document again.
  void SortDone();

  // The list's requests; each does nothing and returns null while SearchId
  // is empty. GridSort: the column sort (mode 13), then SortDone.
  // GridRedraw and GridScrolled: the visible rows filled (mode 11).
  // GridChangeView: the detail view switched on or off (mode 12).
  std::shared_ptr<TSearchThread> GridSort(int32_t Column, bool Descending);
  std::shared_ptr<TSearchThread> GridRedraw();
  std::shared_ptr<TSearchThread> GridScrolled();
  std::shared_ptr<TSearchThread> GridChangeView(bool View);
  // A row's document for the preview. Kind 2 (open) reads result row
  // RowIndex at once and returns the thread (OnShown runs when it has
  // ended). Kind 1 (selected) is delayed: the first request arms the
  // show-document timer, later ones only replace the pending Extra; when it
  // fires the current row is read. Each is told to the window at once
  // (OnRowSelected). With the preview closed only Extra is
  // kept. With SelectOnly, a row that is not the current one is selected
  // first (its selection asks again). Null but for kind 2. The grid's row
  // action calls it.
  std::shared_ptr<TSearchThread> GridShowDoc(int32_t Kind, int32_t RowIndex,
                                             TSearchThread::TOnDone OnShown, int32_t Extra,
                                             bool SelectOnly);
  // The show-document timer's handler (its timer thread): reads the current
  // row's document when the preview is shown.
  void ShowDocTimer();
  // A mode-4 thread reading result row RowIndex of ConnectionId for the
  // preview, started at once; OnShown runs when it has ended. Any thread.
  std::shared_ptr<TSearchThread> StartShowDocThread(const std::string& ConnectionId,
                                                    int32_t RowIndex, int32_t ShowKind,
                                                    int32_t Extra, TSearchThread::TOnDone OnShown);

  // The main window's preview pane is open (written by the main window).
  std::atomic<bool> PreviewShown{true};
  // The first-hit position of the last show-document request, for the
  // delayed read.
  std::atomic<int32_t> PendingShowDocExtra{0};
  // The delay of a selected row's read for the preview.
  std::atomic<int32_t> ShowDocDelayMs;

  // The engine is ending: completions queued for the main thread do
  // nothing from now on. Main thread.
  void Close();

 private:
  // A thread of Mode on the main connection; null while there is none.
  std::shared_ptr<TSearchThread> GridJob(int32_t Mode, TSearchThread::TOnDone OnDone);
  TSearchThread::TOnDone WhileAlive(std::function<void()> Step);
  // The result's sequence a job pulls rows from: the one shown, when it
  // reads Connection, else one over Connection (kept alive by the thread).
  std::shared_ptr<TResultSequence> SequenceFor(TIndx_Search* Connection) const;
  // A new result takes the place of the one shown.
  void TakeSequence(std::shared_ptr<TResultSequence> Sequence);

  TIndxSearchSide& indx_;
  TIndxConfBase* const conf_;
  // The number of the search last set up by ShowResultOf, and that of the
  // newest one whose result has begun to show: an older search that gets to
  // run after that does nothing.
  std::atomic<uint64_t> search_serial_{0};
  std::atomic<uint64_t> shown_serial_{0};
  TSearchThreads& threads_;
  const TLaunch launch_;
  const TArmShowDocTimer arm_show_doc_timer_;
  std::unique_ptr<TMyGrid> grid_;
  TResultListLink link_;
  mutable platform::RecursiveMutex lock_;
  std::string search_id_ GUARDED_BY(lock_);
  std::shared_ptr<TResultSequence> sequence_ GUARDED_BY(lock_);
  // A thread's completion is queued for the main thread and may run after
  // this object is gone: it runs only while this lives (reset by Close).
  std::shared_ptr<int> life_ = std::make_shared<int>(0);
};
