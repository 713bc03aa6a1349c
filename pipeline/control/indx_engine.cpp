// TIndxEngine: construction, the first-start reset, connecting the index,
// work modes, emptying the index, the job starters, stop and apply-settings,
// and the job host's status, idle and log calls.
#include "pipeline/control/indx_engine.h"

#include <unistd.h>

#include <exception>
#include <filesystem>
#include <system_error>
#include <utility>
#include <vector>

#include "engine/common/indx_fields.h"
#include "engine/common/indx_types.h"
#include "engine/common/replace_file.h"
#include "engine/search/find_docs.h"
#include "engine/search/special_search.h"
#include "engine/store/index_file_set.h"
#include "engine/store/index_files_format.h"
#include "platform/date_time.h"
#include "platform/log.h"
#include "platform/main_dispatcher.h"
#include "platform/program_dir.h"
#include "platform/registry.h"

namespace {

// Removes one file (or a link, never what it points to); errors ignored.
void RemoveFileQuiet(const std::string& Path) {
  ::unlink(Path.c_str());
}

// Removes the files directly inside Folder (not its subfolders); errors
// ignored.
void RemoveFilesIn(const std::string& Folder) {
  std::error_code ec;
  std::filesystem::directory_iterator it(Folder, ec);
  if (ec) return;
  for (const std::filesystem::directory_entry& entry : it) {
    std::filesystem::file_status st = entry.symlink_status(ec);
    if (ec) continue;
    if (std::filesystem::is_directory(st)) continue;
    RemoveFileQuiet(entry.path().string());
  }
}

std::string WithSlash(std::string Folder) {
  if (!Folder.empty() && Folder.back() != '/') Folder += '/';
  return Folder;
}

}  // namespace

const char* const TIndxEngine::kRebuildQuestion =
    "If you choose \"Index Rebuild\" option existing index would be deleted and all data would be "
    "indexed over again. If you choose \"Index Update\" option the index would not be deleted, "
    "only "
    "new data would be indexed.\n\nAre you sure you want to choose \"Index Rebuild\" option?";

TIndxEngine::TIndxEngine(std::string& IndexName_, TIndxEngineOptions Opts)
    : TIndxEngineConfHolder{std::make_unique<TINDXCONF>(false)},
      TINDX(OwnedConf.get()),
      Options(std::move(Opts)) {
  // 1. The main window's search state (its connection id starts empty and
  //    the preview counts as shown in the result list part, step 6). (The
  //    image lists, the system image list and the shell browser belong to
  //    the main window's grid view.)

  // 2. "zelmar_event": ends an idle wait early.
  IdleEvent = platform::NamedEvent::Create(kIdleEventName, /*manual_reset=*/false,
                                           /*initially_signalled=*/false);

  // 3. The configuration (the object itself was made before the store, which
  //    keeps a pointer to it).
  Config().MoveProgress = Options.MoveProgress;
  Config().LoadFromFile(1, true, false);
  Config().MoveProgress = nullptr;
  Config().SetAutoStart();

  // The user-activity clock: the creator's source, else the desktop's; none
  // means indexing never pauses.
  std::shared_ptr<platform::IdleTimeSource> source =
      Options.IdleSource ? Options.IdleSource : Config().GetLastInputInfoProc;
  if (source) Idle = std::make_unique<platform::IdleMonitor>(platform::MakeSharedSource(source));

  // 4. The timers.
  {
    platform::RecursiveLockGuard lock(timers_lock_);
    Timers = std::make_unique<TMyTimers>(TLogTo(&Config().Log));
  }

  // 5. First start after an installation.
  const std::string start_file = ProgramDir() + "start.txt";
  if (IndexFileExists(start_file)) {
    if (IndexNeedsReset()) {
      ResetProgramData();
      RebuildDueSoon = true;
      // conf.txt is gone: the defaults are written again. The registry
      // values were removed too, so their copies are read again.
      Config().LoadFromFile(1, true, false);
      Config().SetAutoStart();
      Config().LoadRegistrySettings();
    } else {
      RemoveFileQuiet(start_file);
      RemoveFileQuiet(ProgramDir() + "update");
    }
  }

  // 6. The smart folders, the result list with the engine's callbacks, and
  //    the search threads that fill it.
  SmartFolders = std::make_unique<TSmartFolders>(ProgramDir() + "sf.txt");
  Searches = std::make_unique<TSearchThreads>(SearchSide());
  TResultListWindow window = Options.Window;
  window.SmartFolderName = [this](int32_t Index, std::string& Name) {
    TSmartFolder folder;
    if (!SmartFolders->GetFolder(Index, true, folder)) return false;
    Name = folder.Name;
    return true;
  };
  window.IndexBeingBuilt = [this] { return IndexBeingBuilt(); };
  result_list_ = std::make_unique<TIndxResultList>(
      SearchSide(), &Config(), *Searches,
      [this](std::shared_ptr<TSearchThread> Thread) { return Launch(std::move(Thread)); },
      [this](int32_t DelayMs, std::function<void()> OnFire) {
        ArmShowDocTimer(DelayMs, std::move(OnFire));
      },
      kGridShowDocIntervalMs, std::move(window));

  // 7. Live indexing needs a folder monitor on the index folder; until the
  //    monitors exist the engine works without it (mode 2 at connection,
  //    runs end by reloading the document table into mode 1).
  Store().SetLivePossible(Options.LiveUpdates && CanMonitorDir(Config().IndexFolder()));

  // 8.
  Store().ResetIndxState();
  CheckPoint("first");

  // 9. Word normalisation.
  Ispell_Init(Config().IndexFolder() + "ispell/");

  // 10.-11. The in-memory store, the document table, the user list, the
  //    connection list and the locks are members of the store.
  CheckPoint("indxmem");
  CheckPoint("searchdocs");
  Store().SetInsertingDocId(0);

  // 12.-13. Find or create index "1" and connect it. (The smart folders
  //     join here.) The header's version is read before the connection,
  //     which writes the header again (a swap taken up again, damage
  //     recorded) under the current version; a header made by the
  //     connection is of the current version.
  const int32_t older_version = VersionToRebuild();
  Indx_Connect(kIndexName, Store().IsLivePossible() ? kWorkModeLive : kWorkModeRebuild);
  GetIndexName(IndexName_);
  if (older_version != 0 && Store().Indx_Connected()) RebuildOlderIndex(older_version);
  // Index files that failed their checks on opening (logged, naming the
  // file) give no answers until a rebuild has made them anew.
  if (Store().IndexDamaged()) RebuildDueSoon = true;

  // 14. The crawler, with the live queue's lock, the user list and the
  //    changed-document test and the walkers' container readers, which share
  //    one stop flag with Indx_Stop. (The monitors' callback and the timers
  //    join with live updates.)
  Spider = std::make_unique<TINDXSPIDER>(&Config(), SpiderLinks());
  // A live deletion of a folder removes every document below it through the
  // special search, on a search thread and a connection of its own; the
  // step waits until that thread has ended and deletes what it found on its
  // own thread (only the indexing thread changes the store).
  FolderDeleteSearch = [this](const std::string& Folder) {
    TSearchCriterias criteria{};
    criteria[0].Text = Folder;
    criteria[0].Kind = fldFileDir;
    // Written by the search thread, read here once it has ended.
    std::vector<int32_t> ids;
    std::shared_ptr<TSearchThread> t = New_Search_Special_Run(
        std::string(), Store().IndexNameInUse(),
        [&ids](const TFINDDOCS* Found) {
          if (!Found) return;
          ids.reserve(static_cast<size_t>(Found->Count()));
          for (int32_t i = 0; i < Found->Count(); ++i) ids.push_back(Found->Item(i).DocId);
        },
        1, criteria);
    if (t) {
      t->WaitFor();
    } else {
      IndxLog()(
          "[INDX_INSERT_DOC] The folder search could not start, nothing deleted below " + Folder,
          TIndxLog::kError);
    }
    return ids;
  };

  // 15. The cleanup of the "TEMP" folder, now and every 600,000 ms.
  TempDirSvap();
  StartTimer(kTimerTempDirSvap, kTempDirSvapIntervalMs, [this](TTimerThread*) { TempDirSvap(); });

  // 16. The status line, shown once.
  Status = std::make_unique<TINDXStatus>([this] { return StatusState(); },
                                         [this](std::string_view Text) {
                                           if (Options.OnStatus) Options.OnStatus(Text);
                                         });
  StatusUpdate();
  // Damage found from now on (by a search, or when a run opens the files)
  // arms a rebuild and is shown on the line. Any thread.
  Store().OnIndexDamaged = [this] { IndexDamageFound(); };
  // A save in the middle of a run: the window may show what it found so far.
  Store().OnWordsSaved = [this] {
    if (closing_.load() || !Options.OnWordsSaved) return;
    platform::Queue(WhileAlive([this] { Options.OnWordsSaved(); }));
  };

  // 17. Live mode (the end of every run enters it again,
  //     New_Indx_Check_InitSearchDocs).
  if (Store().IsLivePossible() && Store().Indx_Connected()) Flash_Indx_Begin(true);

  // 18.
  empty_at_start_.store(Store().Indx_Connected() && Store().GetLastDocId() == 0);
  SetRunTimers(false, RebuildDueSoon);
  // The line says when a run armed to start soon (a new index, an
  // interrupted run) begins.
  StatusUpdate();

  // 19. The update checker joins here.
}

TIndxEngine::~TIndxEngine() {
  // No timer starts a job once the engine goes: the handlers see closing_,
  // and the timers' threads are joined (a handler under way finishes; a job
  // it started is waited for below).
  closing_.store(true);
  std::unique_ptr<TMyTimers> timers;
  {
    platform::RecursiveLockGuard lock(timers_lock_);
    timers = std::move(Timers);
  }
  timers.reset();
  // No more reports (and no new live jobs) once the engine goes.
  if (Spider) Spider->StopMonitors();
  life_.reset();
  if (result_list_) result_list_->Close();
  for (;;) {
    std::vector<std::shared_ptr<TINDXThread>> running;
    {
      std::lock_guard<std::mutex> lock(jobs_lock_);
      for (const std::weak_ptr<TINDXThread>& weak : jobs_) {
        std::shared_ptr<TINDXThread> job = weak.lock();
        if (job && !job->Finished()) running.push_back(std::move(job));
      }
    }
    if (running.empty()) break;
    for (const auto& job : running) {
      if (job->Mode == TIndxThreadMode::IndexingRun || job->Mode == TIndxThreadMode::LiveQueue)
        job->RequestStop(false);
    }
    for (const auto& job : running) job->WaitFor();
  }
  // No search thread starts from now on (an indexing job's folder search
  // has ended with its job); wait for those running, serving their
  // main-thread steps.
  {
    platform::RecursiveLockGuard g(launch_lock_);
    searches_closing_ = true;
  }
  if (Searches) Searches->WaitAll();
}

void TIndxEngine::CheckPoint(const char* Name) {
  if (Options.MemoryManager) Options.MemoryManager->CheckPoint(Name);
}

// ---- the object ----

void TIndxEngine::GetIndexName(std::string& Name) {
  if (IndexFileExists(Store().GetHeaderFileName()))
    Name = kIndexName;
  else
    Name.clear();
}

bool TIndxEngine::IndexNeedsReset() {
  TIndxHeaderInfo info;
  if (!Store().ReadIndxInfo(kIndexName, info)) return true;
  return info.Version < kOldestKeptIndexVersion;
}

int32_t TIndxEngine::VersionToRebuild() {
  TIndxHeaderInfo info;
  if (!Store().ReadIndxInfo(kIndexName, info)) return 0;
  // Older headers are left to the first-start reset.
  return info.Version >= kOldestKeptIndexVersion && info.Version < kIndexVersion ? info.Version : 0;
}

void TIndxEngine::RebuildOlderIndex(int32_t Version) {
  // A search for "ZÜRICH" would miss the "Zürich" of every document indexed
  // before: the index is emptied now, so that no answer comes from the old
  // ids, and the new header (of the current version, marked as a run's that
  // has not ended) gets the run at the next start should this one end first.
  IndxLog()("[INDX_START] The index was written by an earlier version (header version " +
                std::to_string(Version) +
                ") that lowered only the capitals A to Z of Latin words, so that "
                "\"ZÜRICH\" did not find \"Zürich\": it is emptied and rebuilt",
            TIndxLog::kNotice);
  if (!New_Indx_Empty(/*Interrupted=*/true))
    IndxLog()("[INDX_START] The index written by an earlier version cannot be emptied",
              TIndxLog::kError);
  RebuildDueSoon = true;
}

void TIndxEngine::ResetProgramData() {
  IndxLog()("[RESET_PROGRAM_DATA]", TIndxLog::kNotice);
  const std::string program = ProgramDir();
  for (const char* name : {"start.txt", "update", "conf.txt"}) RemoveFileQuiet(program + name);
  // Only the files this program made: an index folder may be a folder the
  // user keeps other files in.
  for (const std::string& folder : {program + "INDX/", Config().IndexFolder()}) {
    DeleteIndexFileSet(folder, kIndexName);
    RemoveFilesIn(WithSlash(folder) + "TEMP");
    RemoveFilesIn(WithSlash(folder) + "ispell");
  }
  platform::RegDeleteKey(platform::RegRoot::LocalMachine, TINDXCONF::kProgramKey);
  platform::RegDeleteKey(platform::RegRoot::CurrentUser, TINDXCONF::kProgramKey);
}

std::string TIndxEngine::RunIndexName() const {
  return Store().IndexNameInUse().empty() ? std::string(kIndexName) : Store().IndexNameInUse();
}

bool TIndxEngine::Indx_Connect(const std::string& Name, int Mode) {
  TIndxStore::TOpenOptions open;
  open.CreateMissingHeader = true;
  open.ConnectOnly = true;
  return Store().Open(Name, Mode, open);
}

bool TIndxEngine::New_Indx_Busy(int ExceptMode) {
  return Slots.RunBusy(ExceptMode);
}

bool TIndxEngine::New_Indx_Empty(bool Interrupted) {
  return Store().EmptyIndex(kIndexName, kMainSignature, Interrupted);
}

bool TIndxEngine::Change_Indx_Mode(int NewMode) {
  TIndxLockGuard lock(Store(), TIndxLockKind::Full);
  // Nothing to do when the table is loaded for that mode. A load that
  // failed leaves the mode as it was with no table: load it now, or the run
  // could not record a single document.
  if (Store().TableLoadedFor(NewMode)) return true;
  if (Store().GetWorkMode() == kWorkModeLive && Store().IsLivePossible())
    FLash_Indx_Finish(NewMode, /*StopMonitors=*/false, /*Fast=*/true);
  return Store().EnterWorkMode(NewMode);
}

bool TIndxEngine::Ispell_Init(const std::string& Folder) {
  Store().InitIspell(Folder);
  CheckPoint("ispell_init");
  return true;
}

// ---- job starters ----

std::shared_ptr<TINDXThread> TIndxEngine::MakeJob(TIndxThreadMode Mode,
                                                  TINDXThread::TOnTerminate OnDone) {
  return TINDXThread::Create(*this, /*CreateSuspended=*/true, Mode, std::move(OnDone));
}

bool TIndxEngine::StartJob(const std::shared_ptr<TINDXThread>& Job) {
  {
    std::lock_guard<std::mutex> lock(jobs_lock_);
    std::erase_if(jobs_, [](const std::weak_ptr<TINDXThread>& w) {
      std::shared_ptr<TINDXThread> j = w.lock();
      return !j || j->Finished();
    });
    jobs_.push_back(Job);
  }
  return Job->Resume();
}

std::shared_ptr<TINDXThread> TIndxEngine::New_Indx_Run(bool Ask, const std::string& Name, int Mode,
                                                       bool IgnoreUpPars) {
  TLogTo{&Config().Log}([&] { return "[TRY_INDX_RUN],work_mode=" + std::to_string(Mode); },
                        TIndxLog::kDetail);
  if (Config().RunsBlocked()) {
    // A run would index with folders and formats nobody chose, or into a
    // folder it cannot write: the index stays as it is.
    TLogTo{&Config().Log}([&] { return "[INDX_RUN] Not started: " + Config().Problem(); },
                          TIndxLog::kError);
    return nullptr;
  }
  try {
    const unsigned needed =
        TIndxThreadSlots::MustBeEmpty(TIndxThreadMode::IndexingRun, IgnoreUpPars);
    // A rebuild is asked about first, also when it has to wait.
    if (Mode == kWorkModeRebuild && Ask && Options.AskYesNo && !Options.AskYesNo(kRebuildQuestion))
      return nullptr;
    if (!Slots.Empty(needed)) {
      KeepRun(Name, Mode, IgnoreUpPars);
      return nullptr;
    }
    IndxLog()("[INDX_RUN]", TIndxLog::kNotice);
    std::shared_ptr<TINDXThread> job =
        MakeJob(TIndxThreadMode::IndexingRun, [this](const std::shared_ptr<TINDXThread>&) {
          // The slot is already empty: changes queued during the run are
          // served now.
          IndxThreadDone();
          if (Options.OnIndexChanged) Options.OnIndexChanged(1);
        });
    job->IndexName = Name;
    job->WorkMode = Mode;
    // A job that took a slot meanwhile goes first.
    if (!Slots.TryFill(job, IgnoreUpPars)) {
      KeepRun(Name, Mode, IgnoreUpPars);
      return nullptr;
    }
    KeptRunCovered(Mode);
    if (!StartJob(job)) return nullptr;
    return job;
  } catch (const std::exception& e) {
    TLogTo{&Config().Log}([&] { return std::string("Exception TIndx.New_Indx_Run 2 ") + e.what(); },
                          TIndxLog::kError);
  }
  return nullptr;
}

void TIndxEngine::KeepRun(const std::string& IndexName, int WorkMode, bool IgnoreUpPars) {
  const std::string mode = ",work_mode=" + std::to_string(WorkMode);
  if (!Slots.Empty(TIndxThreadSlots::kStopSlot)) {
    IndxLog()("[INDX_RUN] Not started while indexing is being stopped" + mode, TIndxLog::kNotice);
    return;
  }
  const std::shared_ptr<TINDXThread> running = Slots.Get(TIndxThreadSlot::Run);
  if (running && running->Mode == TIndxThreadMode::SaveLiveChanges) {
    IndxLog()("[INDX_RUN] Not started while the live changes are saved" + mode, TIndxLog::kNotice);
    return;
  }
  {
    platform::RecursiveLockGuard lock(kept_run_lock_);
    if (kept_run_ && kept_run_->WorkMode == kWorkModeRebuild && WorkMode != kWorkModeRebuild) {
      kept_run_->IgnoreUpPars = kept_run_->IgnoreUpPars || IgnoreUpPars;
    } else {
      kept_run_ = TKeptRun{IndexName, WorkMode, IgnoreUpPars};
    }
  }
  IndxLog()("[INDX_RUN] A job is running: the run starts when it ends" + mode, TIndxLog::kNotice);
  // The job may have ended between the test and the keeping.
  if (Slots.Empty(TIndxThreadSlots::MustBeEmpty(TIndxThreadMode::IndexingRun, IgnoreUpPars)))
    platform::Queue(WhileAlive([this] { StartKeptRun(); }));
}

void TIndxEngine::KeptRunCovered(int WorkMode) {
  platform::RecursiveLockGuard lock(kept_run_lock_);
  if (kept_run_ && (WorkMode == kWorkModeRebuild || kept_run_->WorkMode == WorkMode))
    kept_run_.reset();
}

void TIndxEngine::DropKeptRun(const char* Why) {
  bool dropped = false;
  {
    platform::RecursiveLockGuard lock(kept_run_lock_);
    dropped = kept_run_.has_value();
    kept_run_.reset();
  }
  if (dropped)
    IndxLog()(std::string("[INDX_RUN] The waiting run is dropped: ") + Why, TIndxLog::kNotice);
}

void TIndxEngine::StartKeptRun() {
  if (closing_.load()) return;
  TKeptRun run;
  {
    platform::RecursiveLockGuard lock(kept_run_lock_);
    if (!kept_run_) return;
    if (!Slots.Empty(
            TIndxThreadSlots::MustBeEmpty(TIndxThreadMode::IndexingRun, kept_run_->IgnoreUpPars)))
      return;
    run = std::move(*kept_run_);
    kept_run_.reset();
  }
  IndxLog()("[INDX_RUN] The waiting run starts,work_mode=" + std::to_string(run.WorkMode),
            TIndxLog::kNotice);
  // Busy again by now: it is kept again.
  New_Indx_Run(false, run.IndexName, run.WorkMode, run.IgnoreUpPars);
}

std::shared_ptr<TINDXThread> TIndxEngine::New_Indx_Run_Stop(bool Discard, TOnStopDone OnDone) {
  IndxLog()("[Try INDX_RUN_STOP]", TIndxLog::kDetail);
  try {
    // The callback travels with its own job (StopThreadDone calls it once).
    std::shared_ptr<TINDXThread> job =
        MakeJob(TIndxThreadMode::Stop,
                [OnDone = std::move(OnDone)](const std::shared_ptr<TINDXThread>& Sender) {
                  if (OnDone) OnDone(Sender);
                });
    job->Discard.store(Discard);
    if (!Slots.TryFill(job)) return nullptr;
    IndxLog()("[INDX_RUN_STOP]", TIndxLog::kNotice);
    DropKeptRun("indexing is stopped");
    StartJob(job);
    return job;
  } catch (const std::exception& e) {
    TLogTo{&Config().Log}(
        [&] { return std::string("Exception TIndx.New_Indx_Run_Stop 1 ") + e.what(); },
        TIndxLog::kError);
  }
  return nullptr;
}

std::shared_ptr<TINDXThread> TIndxEngine::New_Indx_Run_UpPars() {
  IndxLog()("[Try INDX_RUN_UPPARS]", TIndxLog::kDetail);
  try {
    // A run kept while the settings were applied starts now.
    std::shared_ptr<TINDXThread> job =
        MakeJob(TIndxThreadMode::ApplySettings,
                [this](const std::shared_ptr<TINDXThread>&) { StartKeptRun(); });
    // Waits for a running settings job first.
    if (!Slots.FillWhenFree(job, false, platform::kWaitForever)) return nullptr;
    IndxLog()("[INDX_RUN_UPPARS]", TIndxLog::kNotice);
    StartJob(job);
    return job;
  } catch (const std::exception& e) {
    TLogTo{&Config().Log}(
        [&] { return std::string("Exception TIndx.New_Indx_Run_UpPars ") + e.what(); },
        TIndxLog::kError);
  }
  return nullptr;
}

// ---- stop (job 4) and apply settings (job 7) ----

void TIndxEngine::Indx_Stop(bool Discard) {
  try {
    // Held by shared ownership: the run may end at any moment meanwhile.
    std::shared_ptr<TINDXThread> run = Slots.Get(TIndxThreadSlot::Run);
    if (!run) {
      SetRunTimers(/*StopAll=*/true, false);
      auto done = platform::Synchronize([this] { StatusUpdate(); });
      if (!done.ok())
        TLogTo{&Config().Log}([&] { return "Exception TIndx.Indx_Stop " + done.error(); },
                              TIndxLog::kError);
      return;
    }
    // A container being extracted ends at once. RequestStop sets the discard request, marks the job
    // terminated, resets "zelmar_indx_thread_state" and sets "zelmar_event".
    ArchStop->store(true, std::memory_order_relaxed);
    run->RequestStop(Discard);
    run->WaitFor();
    ArchStop->store(false, std::memory_order_relaxed);
  } catch (const std::exception& e) {
    TLogTo{&Config().Log}([&] { return std::string("Exception TIndx.Indx_Stop ") + e.what(); },
                          TIndxLog::kError);
  }
}

void TIndxEngine::Indx_Uppars() {
  bool server = false, timing = false, formats = false, dirs = false, autostart = false;
  // A conf.txt that cannot be read changes nothing: the configuration in
  // force stays, and no run is stopped or started.
  if (!Config().CompareWithFile(server, timing, formats, dirs, autostart)) {
    IndxLog()("[INDX_RUN_UPPARS] conf.txt cannot be read, settings kept", TIndxLog::kError);
    return;
  }
  if (dirs || formats) {
    if (std::shared_ptr<TINDXThread> stop = New_Indx_Run_Stop(/*Discard=*/true, {}))
      stop->WaitFor();
    // Another stop, or a save of live changes, may still run: the
    // configuration is reloaded only when no job is left that reads it.
    Slots.WaitUntilEmpty(TIndxThreadSlots::kRunSlot | TIndxThreadSlots::kStopSlot);
    if (!Config().LoadFromFile(0, true, false)) {
      IndxLog()("[INDX_RUN_UPPARS] conf.txt cannot be read, settings kept, no rebuild",
                TIndxLog::kError);
      return;
    }
    if (autostart) Config().SetAutoStart();
    New_Indx_Run(false, RunIndexName(), kWorkModeRebuild, /*IgnoreUpPars=*/true);
  } else if (timing) {
    if (!Config().LoadFromFile(0, false, true)) {
      IndxLog()("[INDX_RUN_UPPARS] conf.txt cannot be read, settings kept", TIndxLog::kError);
      return;
    }
    if (autostart) Config().SetAutoStart();
    // The new thresholds are in place: let the idle watch see them, then end
    // a running idle wait so that it looks again.
    if (Idle) Idle->SampleNow();
    IdleEvent.Set();
    SetRunTimers(false, false);
  } else {
    Config().LoadFromFile(0, false, true);
    if (autostart) Config().SetAutoStart();
  }
}

// ---- the rest of the job host ----

void TIndxEngine::MemorySizes(int32_t& WordRows, int64_t& PostingsSize) {
  WordRows = Store().GetMemory().RowCount();
  PostingsSize = Store().GetMemory().PostingsSize();
}

std::string TIndxEngine::RunWriteFailedStatus(const TIoError& Error) {
  if (!Error.Known()) return kRunWriteFailedStatus;
  const std::string why = Error.DiskFull() ? "the disk is full" : Error.ErrorText();
  return "Indexing interrupted: the index files could not be written (" + Error.Path + ": " + why +
         ").";
}

void TIndxEngine::SetRunFailure(std::string_view Text) {
  std::lock_guard<std::mutex> lock(status_lock_);
  run_failure_ = Text;
}

void TIndxEngine::StatusSetMessage(std::string_view Text) {
  if (Status) Status->SetMessage(Text);
}

void TIndxEngine::StatusSetPhaseMessage(std::string_view Text) {
  if (Status) Status->SetPhaseMessage(Text);
}

void TIndxEngine::StatusUpdate() {
  if (Status) Status->UpdateStatus();
}

bool TIndxEngine::RunArmedSoon() {
  return (TimerRunning(kTimerRebuild) && TimerInterval(kTimerRebuild) == kRunSoonMs) ||
         (TimerRunning(kTimerUpdate) && TimerInterval(kTimerUpdate) == kRunSoonMs);
}

bool TIndxEngine::IndexBeingBuilt() {
  const int32_t mode = Store().GetWorkMode();
  if (first_run_.load() && IsRunMode(mode)) return true;
  // A new index before its first run, which starts in a few seconds.
  return empty_at_start_.load() && RunArmedSoon();
}

void TIndxEngine::IndexDamageFound() {
  if (closing_.load()) return;
  IndxLog()("[INDX_CHECK] Damaged index files: a rebuild is armed", TIndxLog::kError);
  SetRunTimers(false, /*RebuildSoon=*/true);
  platform::Queue(WhileAlive([this] { StatusUpdate(); }));
}

void TIndxEngine::FoldersUnwatched(const std::string& Root) {
  const std::string notice = std::string(kUnwatchedStatus) + " " + Root;
  TLogTo{&Config().Log}([&] { return "[INDX_FLASH] " + notice; }, TIndxLog::kNotice);
  // The line and the notice reach the user from the main thread (the
  // monitor's thread only queues them); nothing once the engine is gone.
  platform::Queue(WhileAlive([this, notice] {
    StatusUpdate();
    if (Options.OnNotice) Options.OnNotice(notice);
  }));
}

TIndxStatusState TIndxEngine::StatusState() {
  TIndxStatusState state;
  // Held by shared ownership: the job may end meanwhile.
  const std::shared_ptr<TINDXThread> run = Slots.Get(TIndxThreadSlot::Run);
  state.RunBusy = run != nullptr;
  state.RunJob = run ? static_cast<int32_t>(run->Mode) : 0;
  state.WorkMode = Store().GetWorkMode();
  state.SavePhase = Store().GetSavePhase();
  state.ProcessedKB = ProcessedKB.load(std::memory_order_relaxed);
  state.ProcessedItems = ProcessedItems.load(std::memory_order_relaxed);
  state.RunStartTime = RunStartTime.load();
  state.Now = platform::NowDateTime();
  state.TimersStopped = Config().TimersStopped.load();
  state.Problem = Config().Problem();
  state.IndexDamaged = Store().IndexDamaged();
  {
    std::lock_guard<std::mutex> lock(status_lock_);
    state.IdleText = run_failure_;
  }
  if (state.IdleText.empty() && Spider && !Spider->UnwatchedRoots().empty())
    state.IdleText = kUnwatchedStatus;
  if (state.IdleText.empty() && !state.RunBusy && RunArmedSoon()) state.IdleText = kRunSoonStatus;
  return state;
}

TIndxIdleSettings TIndxEngine::IdleSettings() const {
  const TINDXCONF& conf = *OwnedConf;
  TIndxIdleSettings s;
  s.CheckSystemIdle = conf.CheckSystemIdle.load(std::memory_order_relaxed);
  s.IdleActive = conf.IdleActive.load(std::memory_order_relaxed);
  s.IdlePassive = conf.IdlePassive.load(std::memory_order_relaxed);
  return s;
}

bool TIndxEngine::IsActiveApplication() const {
  return ActiveApplication.load(std::memory_order_relaxed);
}

int32_t TIndxEngine::CurrentWorkMode() const {
  return Store().GetWorkMode();
}

platform::IdleMonitor* TIndxEngine::IdleMonitor() {
  return Idle.get();
}

TLogTo TIndxEngine::IndxLog() {
  return TLogTo(&Config().Log);
}
