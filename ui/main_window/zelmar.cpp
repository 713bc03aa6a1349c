#include "ui/main_window/zelmar.h"

#include <QDateTime>
#include <QLabel>
#include <QMetaObject>
#include <QPlainTextEdit>

#include <cstdio>

#include "pipeline/control/indx_engine.h"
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
  options.MemoryManager = &memory_manager_;
  options.AskYesNo = callbacks_.AskYesNo;
  options.OnStatus = [label = status_label_](std::string_view Text) {
    if (label) label->setText(QString::fromUtf8(Text.data(), static_cast<qsizetype>(Text.size())));
  };
  engine_ = std::make_unique<TIndxEngine>(index_name_, std::move(options));

  grid_ = std::make_unique<TMyGrid>(
      &engine_->Config(), grid_widget_,
      [this](int32_t) { return StartSearchThread(stmRedraw, nullptr, 0, false) != nullptr; },
      [this](int32_t ColumnId, bool Descending) {
        return StartSearchThread(stmSort, nullptr, ColumnId, Descending) != nullptr;
      },
      [this](int32_t Action, int32_t RowIndex, int32_t FirstHitPos) {
        if (callbacks_.OnShowDoc) callbacks_.OnShowDoc(Action, RowIndex, FirstHitPos);
      });
  grid_widget_->HighlightColor = [this](int32_t N) { return HighlightColor(N); };
  grid_widget_->SystemIcon = [this](int32_t Index) { return system_icons_.Icon(Index); };
  grid_widget_->SetGrid(grid_.get());

  link_.Grid = grid_.get();
  link_.SetCountLabel = [label = count_label_](const std::string& Text) {
    if (label) label->setText(QString::fromStdString(Text));
  };
  link_.OnSearchResult = [this](bool Found) {
    if (callbacks_.OnSearchResult) callbacks_.OnSearchResult(Found);
  };
  link_.SystemIconIndex = [this](const std::string& Path) { return system_icons_.IndexOf(Path); };
  threads_ = std::make_unique<TSearchThreads>(*engine_, &link_);
  if (engine_->Indx_Connected()) AddStatus("Индекс подключен");
}

TZelmar::~TZelmar() {
  threads_.reset();
  grid_widget_->SetGrid(nullptr);
}

void TZelmar::AddStatus(const std::string& Text) {
  platform::RecursiveLockGuard g(status_lock_);
  if (!status_memo_) return;
  const QString line = QDateTime::currentDateTime().toString("dd.MM.yy hh:mm:ss") + " " +
                       QString::fromStdString(Text);
  QMetaObject::invokeMethod(
      status_memo_.data(), [memo = status_memo_, line] {
        if (memo) memo->appendPlainText(line);
      },
      Qt::AutoConnection);
}

std::shared_ptr<TSearchThread> TZelmar::StartSearchThread(int32_t Mode, const TWindowSearchRequest* Request,
                                                          int32_t SortType, bool SortDescending) {
  // The result list's requests need the window's connection.
  if (Mode != stmSearch && engine_->SearchId.empty()) return nullptr;
  TSearchThread::TOnDone done;
  if (Mode == stmSort) done = [this] { SortDone(); };
  auto thread = threads_->Create(
      Mode, [this](const std::string& Id) { engine_->SearchId = Id; }, std::move(done));
  thread->IndexName = index_name_;
  thread->ConnectionId = engine_->SearchId;
  thread->Group = 1;
  thread->View = DetailView ? 1 : 0;
  if (Request) {
    thread->Criteria = Request->Criterias;
    thread->CriteriaCount = Request->Count;
    thread->DateRange = Request->DateRange;
    thread->SortType = Request->SortOrder;
    thread->SmartFolder = Request->SmartFolder;
    thread->View = Request->DetailView ? 1 : 0;
    thread->SelectedRow = -1;
    if (Request->KeepSelection && grid_widget_->CurrentRow() > 0) thread->SelectedRow = grid_widget_->CurrentRow() - 1;
  } else {
    thread->SortType = SortType;
    thread->SortDescending = SortDescending ? 1 : 0;
  }
  if (!thread->Resume()) return nullptr;
  return thread;
}

void TZelmar::SortDone() {
  const int32_t row = grid_widget_->CurrentRow();
  if (row > 0) grid_->SelectRow(row);
}

bool TZelmar::New_Indx_Busy(int ExceptMode) { return engine_->New_Indx_Busy(ExceptMode); }

bool TZelmar::New_Indx_Run(bool Ask, int WorkMode, bool IgnoreUpPars) {
  return engine_->New_Indx_Run(Ask, index_name_, WorkMode, IgnoreUpPars) != nullptr;
}

bool TZelmar::New_Indx_Run_Stop(bool Discard, TOnJobDone OnDone) {
  TIndxEngine::TOnStopDone done;
  if (OnDone) done = [OnDone = std::move(OnDone)](const std::shared_ptr<TINDXThread>&) { OnDone(); };
  return engine_->New_Indx_Run_Stop(Discard, std::move(done)) != nullptr;
}

bool TZelmar::Flash_Indx_Run_Save_Last_Changes(TOnJobDone OnDone) {
  // Without live updates the engine calls OnDone at once and starts nothing:
  // that counts as started here, since OnDone was called.
  auto called = std::make_shared<bool>(false);
  TIndxEngine::TOnStopDone done = [OnDone = std::move(OnDone), called](const std::shared_ptr<TINDXThread>&) {
    *called = true;
    if (OnDone) OnDone();
  };
  return engine_->Flash_Indx_Run_Save_Last_Changes(std::move(done)) != nullptr || *called;
}

bool TZelmar::LivePossible() const { return engine_->IsLivePossible(); }
bool TZelmar::DocsSaved() const { return engine_->IsDocsSaved(); }
bool TZelmar::WordsSaved() const { return engine_->IsWordsSaved(); }
int32_t TZelmar::WorkMode() const { return engine_->CurrentWorkMode(); }

bool TZelmar::StartSearch(const TWindowSearchRequest& Request) {
  return StartSearchThread(stmSearch, &Request, 0, false) != nullptr;
}

void TZelmar::GridChangeView(bool On) {
  DetailView = On;
  StartSearchThread(stmChangeView, nullptr, 0, false);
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

bool TZelmar::LoadWindowPlacement(TWindowPlacement& P) {
  const TINDXCONF& conf = engine_->Config();
  if (!conf.WindowPosValid) return false;
  P = TWindowPlacement{conf.WinX, conf.WinY, conf.WinWidth, conf.WinHeight, conf.PvRight, conf.PvMetric};
  return true;
}

void TZelmar::SaveWindowPlacement(const TWindowPlacement& P) {
  engine_->Config().SaveWindowPos(P.X, P.Y, P.Width, P.Height, P.PreviewRight, P.PreviewMetric);
}
