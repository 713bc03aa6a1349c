/*
 * Connects the main window to the real engine: window commands go down to TIndxEngine, and its
 * results come back through the callbacks set up in the constructor. A search is stored under a
 * rising sequence number, launched, and judged when it ends by whether it is still the latest. One
 * refused by the engine waits until the running searches are over and is then launched again. The
 * result list's data belongs to the engine while the widget only draws it, so the two are joined
 * after the engine is built and parted before it is destroyed.
 */
#include "ui/main_window/zelmar.h"

#include <QDateTime>
#include <QGuiApplication>
#include <QLabel>
#include <QMetaObject>
#include <QPlainTextEdit>

#include <cstdio>

#include "pipeline/control/indx_engine.h"
#include "platform/log.h"
#include "platform/program_dir.h"
#include "ui/result_list/my_grid_widget.h"

TZelmar::TZelmar(TMyGridWidget* ResultParent, QLabel* StatusLabel, QLabel* CountLabel,
                 QPlainTextEdit* StatusMemo, TCallbacks Callbacks)
    : IndexFolder(platform::ProgramFolder() + "INDX/"),
      callbacks_(std::move(Callbacks)),
      status_label_(StatusLabel),
      count_label_(CountLabel),
      status_memo_(StatusMemo),
      grid_widget_(ResultParent) {
  AddStatus("Подключение к индексу...");
  TIndxEngineOptions options;
  options.DefaultIndexFolder = IndexFolder;
  // The engine gets the address of this member, and below that of memory_manager_, so both must
  // outlive it; the destructor guarantees this by resetting the engine in its body, before members
  // are destroyed.
  options.MoveProgress = &copy_progress_;
  // Live updates whenever the index folder can be watched: the list follows
  // files created, changed and deleted under the indexed folders.
  options.LiveUpdates = true;
  options.MemoryManager = &memory_manager_;
  options.AskYesNo = callbacks_.AskYesNo;
  options.OnStatus = [label = status_label_](std::string_view Text) {
    if (label) label->setText(QString::fromUtf8(Text.data(), static_cast<qsizetype>(Text.size())));
  };
  options.Window.GridView = grid_widget_;
  options.Window.SetCountLabel = [label = count_label_](const std::string& Text) {
    if (label) label->setText(QString::fromStdString(Text));
  };
  options.Window.OnSearchResult = [this](bool Found) {
    if (callbacks_.OnSearchResult) callbacks_.OnSearchResult(Found);
  };
  options.Window.SystemIconIndex = [this](const std::string& Path) {
    return system_icons_.IndexOf(Path);
  };
  options.Window.OnShowFullDoc = callbacks_.OnShowFullDoc;
  options.Window.OnRowSelected = callbacks_.OnRowSelected;
  options.OnIndexChanged = [this](int32_t JobMode) {
    if (!closing_ && callbacks_.OnIndexChanged) callbacks_.OnIndexChanged(JobMode);
  };
  options.OnWordsSaved = [this] {
    if (!closing_ && callbacks_.OnWordsSaved) callbacks_.OnWordsSaved();
  };
  engine_ = std::make_unique<TIndxEngine>(index_name_, std::move(options));
  // A run waits for the shorter idle threshold while one of this program's
  // windows is the active one.
  engine_->ActiveApplication.store(QGuiApplication::applicationState() == Qt::ApplicationActive);
  // The lambda dereferences engine_, and the connection has no context object that would end it
  // along with this object. The handle is therefore kept for the destructor to disconnect.
  app_state_ = QObject::connect(qGuiApp, &QGuiApplication::applicationStateChanged,
                                [this](Qt::ApplicationState State) {
                                  engine_->ActiveApplication.store(State == Qt::ApplicationActive);
                                });

  // The engine owns the result list's data part and its search threads; the
  // window's widget draws it.
  grid_widget_->HighlightColor = [this](int32_t N) { return HighlightColor(N); };
  grid_widget_->SystemIcon = [this](int32_t Index) { return system_icons_.Icon(Index); };
  grid_widget_->SetGrid(&engine_->ResultList().Grid());
  retry_timer_.setSingleShot(true);
  QObject::connect(&retry_timer_, &QTimer::timeout, [this] { RetrySearch(); });
  if (engine_->Store().Indx_Connected()) AddStatus("Индекс подключен");
}

// The order matters: first the sources that could still call into engine_ are cut, then closing_
// silences the guarded callbacks, then the widget lets go of the engine's grid, and only then is
// the engine destroyed.
TZelmar::~TZelmar() {
  QObject::disconnect(app_state_);
  retry_timer_.stop();
  closing_ = true;
  grid_widget_->SetGrid(nullptr);
  engine_.reset();
}

void TZelmar::AddStatus(const std::string& Text) {
  platform::RecursiveLockGuard g(status_lock_);
  if (!status_memo_) return;
  const QString line = QDateTime::currentDateTime().toString("dd.MM.yy hh:mm:ss") + " " +
                       QString::fromStdString(Text);
  // AutoConnection appends directly on the memo's own thread and queues the line from any other,
  // so the widget is touched on its thread only. The time was put in beforehand and stays that of
  // the report, not of the display.
  QMetaObject::invokeMethod(
      status_memo_.data(),
      [memo = status_memo_, line] {
        if (memo) memo->appendPlainText(line);
      },
      Qt::AutoConnection);
}

TMyGrid& TZelmar::Grid() {
  return engine_->ResultList().Grid();
}

bool TZelmar::New_Indx_Busy(int ExceptMode) {
  return engine_->New_Indx_Busy(ExceptMode);
}

bool TZelmar::New_Indx_Run(bool Ask, int WorkMode, bool IgnoreUpPars) {
  return engine_->New_Indx_Run(Ask, index_name_, WorkMode, IgnoreUpPars) != nullptr;
}

bool TZelmar::New_Indx_Run_Stop(bool Discard, TOnJobDone OnDone) {
  TIndxEngine::TOnStopDone done;
  if (OnDone)
    done = [OnDone = std::move(OnDone)](const std::shared_ptr<TINDXThread>&) { OnDone(); };
  return engine_->New_Indx_Run_Stop(Discard, std::move(done)) != nullptr;
}

bool TZelmar::Flash_Indx_Run_Save_Last_Changes(TOnJobDone OnDone) {
  // Without live updates the engine calls OnDone at once and starts nothing:
  // that counts as started here, since OnDone was called.
  auto called = std::make_shared<bool>(false);
  TIndxEngine::TOnStopDone done = [OnDone = std::move(OnDone),
                                   called](const std::shared_ptr<TINDXThread>&) {
    *called = true;
    if (OnDone) OnDone();
  };
  // The call is evaluated first, so *called already tells whether OnDone ran inside it. The flag
  // is shared because the callback may also run after this function has returned.
  return engine_->Flash_Indx_Run_Save_Last_Changes(std::move(done)) != nullptr || *called;
}

bool TZelmar::LivePossible() const {
  return engine_->Store().IsLivePossible();
}
bool TZelmar::DocsSaved() const {
  return engine_->IsDocsSaved();
}
bool TZelmar::WordsSaved() const {
  return engine_->IsWordsSaved();
}
int32_t TZelmar::WorkMode() const {
  return engine_->CurrentWorkMode();
}

bool TZelmar::StartSearch(const TWindowSearchRequest& Request) {
  engine_->IndxLog()(
      [&] {
        std::string line = "[Search] window search";
        if (Request.Count <= 0) line += " with no criteria";
        for (int32_t k = 0; k < Request.Count && k < kSearchCriteriaCount; ++k)
          line += " \"" + Request.Criterias[static_cast<size_t>(k)].Text + "\"";
        return line;
      },
      TIndxLog::kDetail);
  latest_request_ = Request;
  // The new number makes the end of every earlier search stale, and the two lines below drop a
  // retry still waiting for the old request.
  ++latest_seq_;
  search_waits_ = false;
  retry_timer_.stop();
  return LaunchSearch();
}

const TWindowSearchRequest* TZelmar::LatestRequest() const {
  return latest_seq_ > 0 ? &latest_request_ : nullptr;
}

bool TZelmar::LaunchSearch() {
  const TWindowSearchRequest& r = latest_request_;
  const uint64_t seq = latest_seq_;
  const bool started =
      engine_->ResultList().New_Search_Run(
          index_name_, r.Criterias, r.Count, r.DateRange, r.SmartFolder, r.SortOrder,
          r.KeepSelection, r.DetailView ? 1 : 0,
          [this, seq](const std::string& Failure) { SearchEnded(seq, Failure); }) != nullptr;
  if (started) ++searches_running_;
  return started;
}

// Stale searches still count down searches_running_, but their failures are ignored. Example: 4
// and 5 run and 5, the latest, is refused first: the count goes from 2 to 1 and the search waits.
// When 4 ends the count reaches 0 and 5's request is retried.
void TZelmar::SearchEnded(uint64_t Seq, const std::string& Failure) {
  if (searches_running_ > 0) --searches_running_;
  if (closing_) return;
  if (Seq == latest_seq_ && Failure == kSearchIndexDamagedWhy && callbacks_.OnSearchRefused)
    callbacks_.OnSearchRefused(Failure);
  if (Seq == latest_seq_ && Failure == kSearchRefusedWhy && !search_waits_) {
    search_waits_ = true;
    retries_ = 0;
  }
  if (search_waits_ && searches_running_ == 0) RetrySearch();
}

void TZelmar::RetrySearch() {
  if (!search_waits_ || closing_ || searches_running_ > 0) return;
  if (engine_->Searches->RunningCount() > 0) {
    // With a limit of 3, the first three calls that find the engine busy each start the timer
    // again and the fourth gives up.
    if (++retries_ > kSearchRetryLimit) {
      search_waits_ = false;
      ShowSearchNotRun();
      return;
    }
    retry_timer_.start(kSearchRetryMs);
    return;
  }
  // Cleared before the launch, so that another refusal can begin a new wait with retries_ back at
  // 0.
  search_waits_ = false;
  if (!LaunchSearch()) ShowSearchNotRun();
}

void TZelmar::ShowSearchNotRun() {
  TMyGrid& grid = engine_->ResultList().Grid();
  grid.Clear(true);
  grid.ShowMessageText(kSearchNotRunMessage);
  grid.UnlockDraw();
  grid.Refresh();
  // As after a search that found nothing: no count bar, an empty preview.
  if (callbacks_.OnSearchResult) callbacks_.OnSearchResult(false);
}

void TZelmar::GridChangeView(bool On) {
  DetailView = On;
  engine_->ResultList().GridChangeView(On);
}

QColor TZelmar::HighlightColor(int32_t N) const {
  TIndxColor c;
  int32_t index = 0;
  engine_->Config().GetHighlightColor(N, c, index);
  return QColor(c.R, c.G, c.B);
}

int32_t TZelmar::HighlightColorCount() const {
  return static_cast<int32_t>(engine_->Config().HighlightColors.size());
}

bool TZelmar::SaveSearchHistory() const {
  return engine_->Config().SaveSearchHistory.load();
}

// Returns false and leaves P untouched when no valid placement is stored. The values below must
// follow the field order of TWindowPlacement.
bool TZelmar::LoadWindowPlacement(TWindowPlacement& P) {
  const TINDXCONF& conf = engine_->Config();
  if (!conf.WindowPosValid) return false;
  P = TWindowPlacement{conf.WinX,      conf.WinY,    conf.WinWidth,
                       conf.WinHeight, conf.PvRight, conf.PvMetric};
  return true;
}

void TZelmar::SaveWindowPlacement(const TWindowPlacement& P) {
  engine_->Config().SaveWindowPos(P.X, P.Y, P.Width, P.Height, P.PreviewRight, P.PreviewMetric);
}
