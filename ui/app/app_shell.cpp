#include "ui/app/app_shell.h"

#include <signal.h>

#include <atomic>
#include <chrono>
#include <cstdio>

#include "engine/search/search_start.h"

#include <QApplication>
#include <QMessageBox>
#include <QSocketNotifier>
#include <QTimer>

#include "pipeline/control/indx_engine.h"
#include "platform/app_handle.h"
#include "platform/main_dispatcher.h"
#include "platform/program_dir.h"
#include "platform/window_messages.h"
#include "ui/app/options_wiring.h"
#include "ui/app/preview_wiring.h"
#include "ui/app/qt_main_dispatcher.h"
#include "ui/instance/single_instance.h"
#include "ui/lang/my_lang.h"
#include "ui/main_window/form1.h"
#include "ui/main_window/zelmar.h"
#include "ui/messages/toolbar_query.h"
#include "ui/preview/preview_pane.h"
#include "ui/update/my_prog_update.h"

namespace {

std::atomic<int> stop_signal{0};
static_assert(std::atomic<int>::is_always_lock_free);

void OnStopSignal(int sig) {
  stop_signal.store(sig);
}

void InstallSignalHandlers() {
  struct sigaction sa {};
  sa.sa_handler = OnStopSignal;
  sigemptyset(&sa.sa_mask);
  sigaction(SIGTERM, &sa, nullptr);
  sigaction(SIGINT, &sa, nullptr);
  signal(SIGPIPE, SIG_IGN);
}

// How long one round of the loop waits for a message or a main-thread call
// (either ends the wait).
constexpr auto kLoopWait = std::chrono::milliseconds(20);
// How long the exit waits for a stopping indexing job.
constexpr auto kStopWait = std::chrono::seconds(60);
// How often the window's loop looks for a stop signal.
constexpr int kSignalPollMs = 100;
// Dialogs a stop signal closes at most (one over another).
constexpr int kMaxDialogsClosed = 8;

// The exit code of a start that could not apply the single-instance rule.
constexpr int kExitNoInstanceBlock = 3;

// A start failure told on the desktop too, where nobody reads stderr.
void ShowStartFailure(const std::string& Why) {
  if (!qobject_cast<QApplication*>(QCoreApplication::instance())) return;
  const QString platform = QGuiApplication::platformName();
  if (platform != "xcb" && platform != "wayland") return;
  QMessageBox::critical(nullptr, "deskseek", QString::fromStdString(Why));
}

}  // namespace

TAppShell::TAppShell() = default;
TAppShell::~TAppShell() = default;

void TAppShell::Log(std::string_view Line, int Level) {
  std::fprintf(stderr, "deskseek %d: %.*s\n", platform::ApplicationHandle(),
               static_cast<int>(Line.size()), Line.data());
  std::fflush(stderr);
  if (engine_) engine_->IndxLog()(Line, Level);
}

int TAppShell::Run(const std::vector<std::string>& Args) {
  const std::string first = Args.size() > 1 ? Args[1] : "";
  const int32_t own = platform::ApplicationHandle();
  // The toolbar's messages and block first, then the exit and add-in
  // messages, as the program registers them.
  Messages_ = std::make_unique<TMainWindowMessages>(*this, own);
  ToolBarMsgReader_ = std::make_unique<TMsgBase>();

  TSingleInstance instance(InstanceMappingName(Args.empty() ? "deskseek" : Args[0]));
  int32_t other = 0;
  if (instance.CheckPrevious(own, other, 1)) {
    const bool toolbar = first == "stb";
    const uint32_t message =
        toolbar ? Messages_->Numbers.ToolBarSearch : Messages_->Numbers.ChangeFocus;
    const int replies = platform::BroadcastMessage(message, own, 0);
    Log(std::string("[Start-up] another instance runs (handle ") + std::to_string(other) +
            "): sent \"" + (toolbar ? kToolBarSearchMessage : kChangeFocusMessage) + "\", " +
            std::to_string(replies) + " replied",
        TIndxLog::kDetail);
    return 0;
  }
  if (instance.Unavailable()) {
    // Without the block a second start could not hand over and two
    // instances would work on one index: the program does not start.
    const std::string why =
        "deskseek cannot start: the single-instance block cannot be created in the runtime "
        "folder (see the line above)";
    Log("[Start-up] " + why, TIndxLog::kDetail);
    ShowStartFailure(why);
    return kExitNoInstanceBlock;
  }
  if (first == "stb") ReadToolBarQuery(Messages_->ToolBarCommand, Messages_->ToolBarQueryText);
  Hidden_ = first == "hide";

  InstallSignalHandlers();
  if (qobject_cast<QApplication*>(QCoreApplication::instance())) return RunWindow();
  return RunWindowless();
}

int TAppShell::RunWindow() {
  QApplication& app = *qobject_cast<QApplication*>(QCoreApplication::instance());
  app.setQuitOnLastWindowClosed(false);
  auto dispatcher = TQtMainDispatcher::Create(&app);
  platform::InstallMainDispatcher(dispatcher);
  auto receiver =
      platform::MessageReceiver::Open([this](uint32_t message, int64_t wparam, int64_t lparam) {
        return OnMessage(message, wparam, lparam);
      });
  if (!receiver) Log("[Start-up] cannot receive messages of other processes", TIndxLog::kError);
  std::unique_ptr<QSocketNotifier> notifier;
  if (receiver) {
    notifier = std::make_unique<QSocketNotifier>(receiver->fd(), QSocketNotifier::Read);
    QObject::connect(notifier.get(), &QSocketNotifier::activated,
                     [&receiver] { receiver->Serve(std::chrono::milliseconds(0)); });
  }

  // The forms take their texts from the built-in language table.
  LanguageText() = BuiltInLanguageTable();
  // The window's first search, at the end of its creation, is the search
  // for the toolbar's text (the whole index without one).
  TForm1::TOptions form_options;
  form_options.ToolBarQueryText = Messages_->ToolBarQueryText;
  Form_ = std::make_unique<TForm1>(std::move(form_options));
  auto& zelmar = static_cast<TZelmar&>(Form_->Engine());
  engine_ = &zelmar.Engine();
  IndexName_ = zelmar.IndexName();
  Log("[Start-up] engine started, index \"" + IndexName_ + "\"", TIndxLog::kDetail);
  CreatePreview();
  WireOptionsDialog(*Form_, *engine_, IndexName_);
  CreateUpdater();
  Form_->OnSearchResult = [this](bool Found) { SearchResult(Found); };
  Form_->OnSearchRefused = [this](const std::string& Why) {
    Log("[Search] no result: " + Why, TIndxLog::kDetail);
  };
  QObject::connect(Form_.get(), &TForm1::Exited, &app, [this, &app] {
    ExitNow_ = true;
    app.quit();
  });
  QObject::connect(&app, &QGuiApplication::commitDataRequest, Form_.get(),
                   [this] { Form_->QueryEndSession(); });
  if (!Hidden_) {
    Form_->show();
  } else if (!Form_->TrayAvailable()) {
    // Without a tray a hidden window could not be brought back.
    Form_->showMinimized();
  }

  if (!Messages_->ToolBarQueryText.empty())
    Log("[Search] query \"" + Messages_->ToolBarQueryText + "\"", TIndxLog::kDetail);
  Messages_->FormReady = true;
  // The start-up command skips a search: the window's first search was it.
  Messages_->ExecuteExternalCommand(true);
  Log(std::string("[Start-up] ready") + (Hidden_ ? ", hidden" : ""), TIndxLog::kDetail);

  QTimer signal_poll;
  QObject::connect(&signal_poll, &QTimer::timeout, [this] {
    if (int sig = stop_signal.exchange(0)) {
      Log("[Exit] signal " + std::to_string(sig), TIndxLog::kDetail);
      // The window refuses to exit while a dialog is open: a signal closes
      // the dialogs first, as their "Close" would (nothing is saved).
      for (int i = 0; i < kMaxDialogsClosed; ++i) {
        QWidget* dialog = QApplication::activeModalWidget();
        if (dialog == nullptr) break;
        dialog->close();
      }
      Messages_->ExitRequested = true;
      Messages_->ExitConfirmed = true;
      CloseMainWindow();
    }
  });
  signal_poll.start(kSignalPollMs);
  if (!ExitNow_) app.exec();
  signal_poll.stop();
  ShutDown();
  notifier.reset();
  receiver.reset();
  platform::InstallMainDispatcher(nullptr);
  Log("[Exit] ended", TIndxLog::kDetail);
  return 0;
}

int TAppShell::RunWindowless() {
  auto dispatcher = std::make_shared<platform::QueueDispatcher>();
  platform::InstallMainDispatcher(dispatcher);
  auto receiver =
      platform::MessageReceiver::Open([this](uint32_t message, int64_t wparam, int64_t lparam) {
        return OnMessage(message, wparam, lparam);
      });
  if (!receiver) Log("[Start-up] cannot receive messages of other processes", TIndxLog::kError);

  TIndxEngineOptions options;
  options.DefaultIndexFolder = platform::ProgramFolder() + "INDX/";
  options.Window.OnSearchResult = [this](bool Found) { SearchResult(Found); };
  // Every search the loop starts is answered: with its result, or so.
  options.Window.OnSearchFailed = [this](std::string_view Why) {
    Log("[Search] no result: " + std::string(Why), TIndxLog::kDetail);
  };
  // There is no status line: notices go to the log.
  options.OnNotice = [this](std::string_view Text) {
    Log("[Notice] " + std::string(Text), TIndxLog::kDetail);
  };
  // Live updates whenever the index folder can be watched.
  options.LiveUpdates = true;
  Engine_ = std::make_unique<TIndxEngine>(IndexName_, std::move(options));
  engine_ = Engine_.get();
  Log("[Start-up] engine started, index \"" + IndexName_ + "\"", TIndxLog::kDetail);
  // There is no preview pane to show a selected row's document in.
  Engine_->ResultList().PreviewShown = false;
  if (!SearchHook) SearchHook = [this](const std::string& Text) { SearchEngine(Text); };

  Messages_->FormReady = true;
  // The window's first search uses the toolbar's text; the start-up command
  // run below skips a search for that reason.
  if (!Messages_->ToolBarQueryText.empty()) SearchAllData(Messages_->ToolBarQueryText);
  Messages_->ExecuteExternalCommand(true);
  Log(std::string("[Start-up] ready") + (Hidden_ ? ", hidden" : ""), TIndxLog::kDetail);

  while (!ExitNow_) {
    if (receiver) {
      receiver->Serve(kLoopWait, dispatcher->WakeFd());
    } else {
      dispatcher->ServeFor(kLoopWait);
    }
    dispatcher->RunPending();
    if (int sig = stop_signal.exchange(0)) {
      Log("[Exit] signal " + std::to_string(sig), TIndxLog::kDetail);
      Messages_->ExitRequested = true;
      Messages_->ExitConfirmed = true;
      CloseMainWindow();
    }
  }
  ShutDown();
  receiver.reset();
  platform::InstallMainDispatcher(nullptr);
  Log("[Exit] ended", TIndxLog::kDetail);
  return 0;
}

int64_t TAppShell::OnMessage(uint32_t Message, int64_t WParam, int64_t LParam) {
  const std::string name = platform::RegisteredMessageName(Message);
  if (Messages_->DefaultHandler(Message, WParam, LParam)) {
    Log("[Messages] handled \"" + name + "\" from " + std::to_string(WParam), TIndxLog::kDetail);
  } else {
    Log("[Messages] ignored \"" + name + "\" from " + std::to_string(WParam), TIndxLog::kDetail);
  }
  return 0;
}

void TAppShell::ShutDown() {
  if (!engine_) return;
  if (engine_->New_Indx_Busy(TIndxThreadSlots::kAnyJob)) {
    auto stopped = std::make_shared<std::atomic<bool>>(false);
    auto job = engine_->New_Indx_Run_Stop(
        false, [stopped](const std::shared_ptr<TINDXThread>&) { stopped->store(true); });
    if (job && !platform::WaitServingMainThread([stopped] { return stopped->load(); }, kStopWait))
      Log("[Exit] the indexing job did not stop in time", TIndxLog::kDetail);
  }
  // Job 8: the live changes reach the index files (the words as the fast
  // dump that the next start reads back). After the window's own exit it
  // finds nothing left to save. The log says which of these happened.
  if (!engine_->Store().IsLivePossible()) {
    Log("[Exit] live updates are off: no live changes to save", TIndxLog::kDetail);
  } else if (engine_->Store().GetWorkMode() != kWorkModeLive ||
             (engine_->IsDocsSaved() && engine_->IsWordsSaved())) {
    Log("[Exit] no live changes to save", TIndxLog::kDetail);
  } else {
    auto saved = std::make_shared<std::atomic<bool>>(false);
    const auto save = engine_->Flash_Indx_Run_Save_Last_Changes(
        [saved](const std::shared_ptr<TINDXThread>&) { saved->store(true); });
    if (!save && !saved->load())
      Log("[Exit] the live changes could not be saved: no indexing job could start",
          TIndxLog::kError);
    else if (!platform::WaitServingMainThread([saved] { return saved->load(); }, kStopWait))
      Log("[Exit] the live changes were not saved in time", TIndxLog::kDetail);
    else if (!engine_->IsDocsSaved() || !engine_->IsWordsSaved())
      Log("[Exit] the live changes could not be saved: the next start updates the index",
          TIndxLog::kError);
    else
      Log("[Exit] live changes saved", TIndxLog::kDetail);
  }
  // The update check first: the engine's timer can no longer reach it.
  {
    std::lock_guard<std::mutex> g(UpdateGate_->Lock);
    UpdateGate_->Updater = nullptr;
  }
  if (Form_) Form_->CheckForUpdate = nullptr;
  Updater_.reset();
  // The window's engine side ends with the window (its search threads
  // first, then the engine); the preview pane before both.
  Preview_.reset();
  Form_.reset();
  Engine_.reset();
  engine_ = nullptr;
}

void TAppShell::CreateUpdater() {
  const TINDXCONF& conf = engine_->Config();
  TMyProgUpdateDeps deps;
  // Read at each check, so a mode saved in the settings holds at once.
  deps.CheckType = [this] { return engine_ ? engine_->Config().UpdateCheckType.load() : 3; };
  deps.ProgramFolder = QString::fromStdString(platform::ProgramFolder());
  deps.Log = [this](const std::string& Line) { Log(Line, TIndxLog::kNotice); };
  Updater_ = std::make_unique<TMyProgUpdate>(std::move(deps), QStringLiteral("ZELMAR Quarrix"),
                                             QStringLiteral("2.5.4.9"),
                                             QString::fromStdString(conf.UpdateVersionUrl),
                                             QString::fromStdString(conf.UpdateWhatsNewUrl));
  {
    std::lock_guard<std::mutex> g(UpdateGate_->Lock);
    UpdateGate_->Updater = Updater_.get();
  }
  Form_->CheckForUpdate = [this] { Updater_->Check(true); };
  engine_->ArmUpdateCheck([gate = UpdateGate_](bool Manual) {
    std::lock_guard<std::mutex> g(gate->Lock);
    return gate->Updater ? gate->Updater->Check(Manual) : true;
  });
}

void TAppShell::CreatePreview() {
  Preview_ = CreatePreviewPane(*Form_, *engine_);
}

void TAppShell::ShowFromTray() {
  Hidden_ = false;
  if (Form_) Form_->ShowFromTray();
  Log("[Messages] shown from the tray", TIndxLog::kDetail);
}

void TAppShell::BringToFront() {
  if (Form_ && Form_->isVisible()) {
    Form_->raise();
    Form_->activateWindow();
  }
  Log("[Messages] brought to the front", TIndxLog::kDetail);
}

void TAppShell::SearchAllData(const std::string& Text) {
  Log("[Search] query \"" + Text + "\"", TIndxLog::kDetail);
  if (Form_) {
    Form_->SearchAllDAta(Text);
    return;
  }
  if (SearchHook) SearchHook(Text);
}

void TAppShell::SearchEngine(const std::string& Text) {
  if (!Engine_) return;
  // The main search box alone, every source, by weight, list view.
  TSearchCriterias criteria{};
  criteria[0].Text = Text;
  criteria[0].Kind = 0;
  Engine_->ResultList().Grid().LockDraw();
  if (!Engine_->ResultList().New_Search_Run(IndexName_, criteria, 1, TSearchDateRange{}, -1,
                                            kSearchSortByWeight, false, 0))
    Log("[Search] the search could not start", TIndxLog::kError);
}

void TAppShell::SearchResult(bool Found) {
  const int32_t count = Found && engine_ ? engine_->ResultList().Grid().ResultRowCount() : 0;
  Log("[Search] " + std::to_string(count) + " documents found", TIndxLog::kDetail);
}

void TAppShell::StopIndexing() {
  if (Form_) {
    Form_->FinishIndexing();
  } else if (engine_) {
    engine_->New_Indx_Run_Stop(false, nullptr);
  }
}

void TAppShell::UpdateIndex() {
  if (Form_) {
    Form_->IndexUpdate();
  } else if (engine_) {
    engine_->New_Indx_Run(true, IndexName_, kWorkModeUpdate, false);
  }
}

void TAppShell::RebuildIndex() {
  if (Form_) {
    Form_->IndexRebuild();
  } else if (engine_) {
    engine_->New_Indx_Run(true, IndexName_, kWorkModeRebuild, false);
  }
}

void TAppShell::ShowOptions() {
  Log("[Messages] the settings dialog was asked for", TIndxLog::kDetail);
  if (Form_) Form_->TrayOptions();
}

void TAppShell::CloseMainWindow() {
  if (Form_) {
    Form_->ExitRequested = Messages_->ExitRequested;
    Form_->ExitConfirmed = Messages_->ExitConfirmed;
    Log(Messages_->ExitRequested ? "[Exit] exit requested" : "[Messages] hidden in the tray",
        TIndxLog::kDetail);
    Form_->close();
    return;
  }
  if (!Messages_->ExitRequested) {
    Hidden_ = true;
    Log("[Messages] hidden in the tray", TIndxLog::kDetail);
    return;
  }
  // Without a window there is nobody to ask: an exit is taken as confirmed.
  Messages_->ExitConfirmed = true;
  ExitNow_ = true;
  Log("[Exit] exit requested", TIndxLog::kDetail);
}

void TAppShell::PlugMessage() {
  Log("[Messages] the mail add-in has queued messages", TIndxLog::kDetail);
  // The broadcast is handled on the main thread, with a window or without.
  if (engine_) engine_->StartPlugGet();
}
