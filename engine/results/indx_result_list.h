// TIndxResultList: the result list part of the engine. It owns the result
// list's data (TMyGrid, drawn by the view the main window hands in) and
// what the search steps reach of the main window through it (the
// result-list link), keeps the main window's connection id and the
// sequence of the result shown (TResultSequence), and runs the list's jobs
// on search threads: showing a search's result (mode 1), pulling the
// visible rows from the sequence (redraw, 11; the list's OnLoadRows and a
// scroll by the user ask for it), switching the detail view (12), sorting
// by a column (13, then SortDone) and reading a row's stored document for
// the preview (4).
//
// Threads. Its entry points are called on the main thread unless said
// otherwise; the jobs run on search threads, and every step that touches
// the window goes to the main thread through the thread's OnMain (waited
// for). The rows are filled on the search thread into the grid's row
// cache. A job's completion runs on the main thread and does nothing once
// Close was called.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "engine/common/search_date_range.h"
#include "engine/readback/doc_view.h"
#include "engine/results/cell_rec.h"
#include "engine/results/my_grid.h"
#include "engine/results/my_grid_view.h"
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
  // The receiver of a stored document read for the preview: the view, the
  // kind of request, the hit records of the text (handed over with the
  // call: the receiver keeps them), the field texts with their hits, their
  // count, and the value the requester passed through.
  using TOnShowFullDoc =
      std::function<void(const TDocView& View, int32_t ShowKind, THitList Hits,
                         const CellRecStrArr& Fields, int32_t FieldCount, int32_t Extra)>;
  // Resumes a new thread unless the engine is closing; the thread, or null.
  using TLaunch = std::function<std::shared_ptr<TSearchThread>(std::shared_ptr<TSearchThread>)>;
  // A search of Search that ends: the failure's reason, or "" when its
  // result was shown.
  using TOnSearchEnded = std::function<void(const std::string& Failure)>;

  // The main window's side, each optional (all called on the main thread):
  // the grid control (not owned, outlives this object), the found-count
  // label, the result callback (false for the no-result page), a search
  // that ended without a result shown (with the reason), the system's
  // file-type image of a path, the receiver of a stored document, the
  // grid's row action (a row selected or to be opened) and the name of a
  // smart folder for the result header.
  struct TWindow {
    TMyGridView* GridView = nullptr;
    std::function<void(const std::string& Text)> SetCountLabel;
    std::function<void(bool Found)> OnSearchResult;
    std::function<void(std::string_view Why)> OnSearchFailed;
    TSystemIconIndex SystemIconIndex;
    TOnShowFullDoc OnShowFullDoc;
    TMyGrid::TOnRowAction OnRowAction;
    std::function<bool(int32_t Index, std::string& Name)> SmartFolderName;
    // The index is still being built (the no-result page says so); any
    // thread.
    std::function<bool()> IndexBeingBuilt;
  };

  // Indx, Conf and Threads must outlive this object; Launch starts the
  // threads made here.
  TIndxResultList(TIndxSearchSide& Indx, TIndxConfBase* Conf, TSearchThreads& Threads,
                  TLaunch Launch, TWindow Window);
  ~TIndxResultList();
  TIndxResultList(const TIndxResultList&) = delete;
  TIndxResultList& operator=(const TIndxResultList&) = delete;

  TMyGrid& Grid() { return *grid_; }
  TResultListLink& Link() { return link_; }

  // The main window's connection id (any thread). The jobs below do nothing
  // and return null while it is empty.
  void SetSearchId(const std::string& Id);
  std::string GetSearchId() const;
  // The sequence of the result shown last; null before the first search
  // (any thread).
  std::shared_ptr<TResultSequence> Sequence() const;

  // The main window's search: a mode-1 thread on the main connection (a new
  // one while there is none) that shows its result in the list. The row
  // selected stays selected when KeepSelection and the new result holds
  // its document. OnEnded, when given, is told once the thread has left the
  // list (after SortDone).
  std::shared_ptr<TSearchThread> Search(const std::string& IndexName,
                                        const TSearchCriterias& Criteria, int32_t CriteriaCount,
                                        const TSearchDateRange& DateRange, int32_t SmartFolder,
                                        int32_t SortType, bool KeepSelection, uint8_t View,
                                        TOnSearchEnded OnEnded);
  // Sets up the mode-1 Thread (not yet resumed) to show its result in the
  // list, in View (detail view when not 0): drawing locked before the
  // search; afterwards the header, the row heights, the visible rows pulled
  // from the new result's sequence, the scroll range and the repaint.
  void ShowResultOf(TSearchThread& Thread, uint8_t View);
  // Selects the current row again, which shows its document again.
  void SortDone();

  // The list's requests. Redraw and Scrolled: the visible rows filled
  // (mode 11). ChangeView: the detail view switched on or off (mode 12).
  // Sort: the column sort (mode 13), then SortDone.
  std::shared_ptr<TSearchThread> Redraw();
  std::shared_ptr<TSearchThread> Scrolled();
  std::shared_ptr<TSearchThread> ChangeView(bool View);
  std::shared_ptr<TSearchThread> Sort(int32_t Column, bool Descending);
  // A mode-4 thread reading result row RowIndex of ConnectionId for the
  // preview; OnShown runs when it has ended. Any thread.
  std::shared_ptr<TSearchThread> ShowDoc(const std::string& ConnectionId, int32_t RowIndex,
                                         int32_t ShowKind, int32_t Extra,
                                         TSearchThread::TOnDone OnShown);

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
  TSearchThreads& threads_;
  const TLaunch launch_;
  const std::function<void(std::string_view Why)> on_search_failed_;
  const TOnShowFullDoc on_show_full_doc_;
  std::unique_ptr<TMyGrid> grid_;
  TResultListLink link_;
  mutable platform::RecursiveMutex lock_;
  std::string search_id_ GUARDED_BY(lock_);
  std::shared_ptr<TResultSequence> sequence_ GUARDED_BY(lock_);
  // A thread's completion is queued for the main thread and may run after
  // this object is gone: it runs only while this lives (reset by Close).
  std::shared_ptr<int> life_ = std::make_shared<int>(0);
};
