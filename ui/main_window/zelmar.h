// TZelmar: the application object, created by the main window. It creates the
// engine (TIndxEngine) with the window's callbacks and controls; the engine
// owns the result list's data part (TMyGrid, drawn by the window's grid
// widget) and the search threads that fill it. TZelmar keeps the index name
// and the status memo. One instance, living as long as the main window.
//
// The window's engine follows file changes (live updates) and is told
// whether this program is the active application, which shortens the idle
// wait of a run.
//
// The window's searches: the engine refuses a search while another job has
// the list's connection (the start-up search, a sort of the list), and a
// refused search would leave the list showing what another query found
// under the new query's text. So a refused search that is still the latest
// one runs again once the window's searches that ran have ended and no
// search-side job runs (looked at every kSearchRetryMs). Should jobs still
// run after kSearchRetryLimit looks, the list says that the search did not
// run (kSearchNotRunMessage). A newer search takes the place of an older
// one that waits.
#pragma once

#include <QMetaObject>
#include <QPointer>
#include <QTimer>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "engine/results/indx_result_list.h"
#include "engine/results/my_grid.h"
#include "engine/results/result_to_grid.h"
#include "engine/search/search_thread.h"
#include "engine/store/indx_memory.h"
#include "platform/recursive_lock.h"
#include "platform/thread_annotations.h"
#include "ui/dialogs/indx_copy_form.h"
#include "ui/main_window/form_engine.h"
#include "ui/result_list/system_icons.h"

class QLabel;
class QPlainTextEdit;
class TIndxEngine;
class TMyGridWidget;

inline constexpr int kSearchRetryMs = 50;
inline constexpr int kSearchRetryLimit = 200;
// What the list shows for a search that could not run.
inline constexpr const char* kSearchNotRunMessage =
    "The search did not run: another search was running. Press \"Find!\" to search again.";

class TZelmar : public TFormEngine {
 public:
  struct TCallbacks {
    // The engine's result callback: true when a search found something.
    std::function<void(bool HasResult)> OnSearchResult;
    // The latest window search refused to answer (damaged index files),
    // with the reason; the list says so in place of a result.
    std::function<void(const std::string& Why)> OnSearchRefused;
    // Yes/No question for the engine (the rebuild confirmation).
    std::function<bool(std::string_view Text)> AskYesNo;
    // A row's stored document read for the preview (main thread).
    TIndxResultList::TOnShowFullDoc OnShowFullDoc;
    // A grid row selected, its document yet to be read (main thread).
    std::function<void(int32_t Row)> OnRowSelected;
    // An indexing run (1) or a live-change job (6) ended (main thread).
    std::function<void(int32_t JobMode)> OnIndexChanged;
    // A run under way saved its words (main thread).
    std::function<void()> OnWordsSaved;
  };

  // ResultParent: the grid widget in the window's result panel.
  TZelmar(TMyGridWidget* ResultParent, QLabel* StatusLabel, QLabel* CountLabel,
          QPlainTextEdit* StatusMemo, TCallbacks Callbacks);
  ~TZelmar() override;
  TZelmar(const TZelmar&) = delete;
  TZelmar& operator=(const TZelmar&) = delete;

  // Appends "dd.mm.yy hh:nn:ss Text" to the status memo. Any thread.
  void AddStatus(const std::string& Text);

  TIndxEngine& Engine() { return *engine_; }
  const std::string IndexFolder;
  bool DetailView = true;

  // ---- TFormEngine ----
  const std::string& IndexName() const override { return index_name_; }
  bool New_Indx_Busy(int ExceptMode) override;
  bool New_Indx_Run(bool Ask, int WorkMode, bool IgnoreUpPars) override;
  bool New_Indx_Run_Stop(bool Discard, TOnJobDone OnDone) override;
  bool Flash_Indx_Run_Save_Last_Changes(TOnJobDone OnDone) override;
  bool LivePossible() const override;
  bool DocsSaved() const override;
  bool WordsSaved() const override;
  int32_t WorkMode() const override;
  bool StartSearch(const TWindowSearchRequest& Request) override;
  const TWindowSearchRequest* LatestRequest() const override;
  void GridChangeView(bool DetailView) override;
  TMyGrid& Grid() override;
  QColor HighlightColor(int32_t N) const override;
  int32_t HighlightColorCount() const override;
  bool SaveSearchHistory() const override;
  bool LoadWindowPlacement(TWindowPlacement& Placement) override;
  void SaveWindowPlacement(const TWindowPlacement& Placement) override;

 private:
  // Starts the latest window search; false when none could be started.
  bool LaunchSearch();
  // A window search of number Seq has ended (main thread).
  void SearchEnded(uint64_t Seq, const std::string& Failure);
  // Runs the waiting search when nothing runs, else looks again later.
  void RetrySearch();
  void ShowSearchNotRun();

  std::string index_name_;
  TCallbacks callbacks_;
  QPointer<QLabel> status_label_;
  QPointer<QLabel> count_label_;
  QPointer<QPlainTextEdit> status_memo_;
  TMyGridWidget* grid_widget_;
  TMyMemoryManager memory_manager_;
  platform::RecursiveMutex status_lock_;
  TSystemIcons system_icons_;
  // The index-copy dialog of a move made while the engine starts.
  TIndxCopyProgress copy_progress_;
  std::unique_ptr<TIndxEngine> engine_;
  // Set while the engine ends: its last completion steps reach no window.
  bool closing_ = false;
  // The window's searches (main thread): the latest request (the one the
  // window runs again, LatestRequest) and its number, how many started ones
  // have not ended, whether the latest was refused and waits, how often it
  // has looked for the jobs to end, and its timer.
  TWindowSearchRequest latest_request_;
  uint64_t latest_seq_ = 0;
  int32_t searches_running_ = 0;
  bool search_waits_ = false;
  int retries_ = 0;
  QTimer retry_timer_;
  QMetaObject::Connection app_state_;
};
