// TZelmar: the application object, created by the main window. It creates the
// engine (TIndxEngine) with the window's callbacks and controls, the result
// list's data part (TMyGrid) over the window's grid widget, the link through
// which search threads show results, and the search threads' owner; it keeps
// the index name and the status memo. One instance, living as long as the
// main window.
//
// The window's searches and the result list's requests (missing rows, sort,
// view change) start search threads through StartSearchThread.
#pragma once

#include <QPointer>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "engine/results/my_grid.h"
#include "engine/results/result_to_grid.h"
#include "engine/search/search_thread.h"
#include "engine/store/indx_memory.h"
#include "platform/recursive_lock.h"
#include "platform/thread_annotations.h"
#include "ui/main_window/form_engine.h"
#include "ui/result_list/system_icons.h"

class QLabel;
class QPlainTextEdit;
class TIndxEngine;
class TMyGridWidget;

class TZelmar : public TFormEngine {
 public:
  struct TCallbacks {
    // The engine's result callback: true when a search found something.
    std::function<void(bool HasResult)> OnSearchResult;
    // Yes/No question for the engine (the rebuild confirmation).
    std::function<bool(std::string_view Text)> AskYesNo;
    // A row was selected (1) or is to be opened (2): result row from 0 and
    // the position of its first hit.
    std::function<void(int32_t Action, int32_t RowIndex, int32_t FirstHitPos)> OnShowDoc;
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

  // Starts a search thread of Mode on the window's connection.
  std::shared_ptr<TSearchThread> StartSearchThread(int32_t Mode, const TWindowSearchRequest* Request,
                                                   int32_t SortType, bool SortDescending);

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
  void GridChangeView(bool DetailView) override;
  TMyGrid& Grid() override { return *grid_; }
  QColor HighlightColor(int32_t N) const override;
  int32_t HighlightColorCount() const override;
  bool LoadWindowPlacement(TWindowPlacement& Placement) override;
  void SaveWindowPlacement(const TWindowPlacement& Placement) override;

 private:
  void SortDone();

  std::string index_name_;
  TCallbacks callbacks_;
  QPointer<QLabel> status_label_;
  QPointer<QLabel> count_label_;
  QPointer<QPlainTextEdit> status_memo_;
  TMyGridWidget* grid_widget_;
  TMyMemoryManager memory_manager_;
  platform::RecursiveMutex status_lock_;
  TSystemIcons system_icons_;
  std::unique_ptr<TIndxEngine> engine_;
  std::unique_ptr<TMyGrid> grid_;
  TResultListLink link_;
  std::unique_ptr<TSearchThreads> threads_;
};
