// TIndxEngine: the engine object of deskseek. It is TINDX (the store and the
// search side, engine/indx/indx.h) with its life cycle: construction in a fixed
// order, the first-start reset, connecting index "1", the work modes, the
// three job slots and their starters, stopping and applying settings, and
// the indexing runs. It is also the TIndxJobHost its jobs run against.
// One instance for the whole process, created on the main thread and kept
// until the process ends.
//
// The store's state is the store's own: the jobs reach it through Store()
// and change it only through the store's operations
// (engine/store/indx_store.h: opening, inserting, deleting or
// keeping a document, the change test, the start and the store's part of
// the end of a run, saving, emptying, live mode in and out) and read it
// through its accessors. What the engine adds around them is its own: the
// crawler, the live queue, the status line, the timers, the run's counters
// and its first-run flags, and the callbacks to the window.
//
// Implementation by concern:
//   indx_engine.cpp  construction, first-start reset, connection, work
//                    modes, emptying the index, the job starters, stop and
//                    apply-settings, the host's status, idle and log calls
//   indx_runs.cpp    the steps of a run: start, first crawl step, next
//                    item, the per-document step with the live deletions,
//                    the engine's part of the finish (the store's part is
//                    TIndxStore::FinishRun); deletions of found sets and
//                    the changed-document test
//   indx_live.cpp    live updates: reports into the live queue, jobs 6 and
//                    8, entering and leaving live mode
//   indx_engine_timers.cpp  the run timers, the "TEMP" cleanup, the Outlook
//                    Express delay, the update armed for lost changes
//   indx_search_launch.cpp
//                    the search threads' launchers and the timer of the
//                    result list's show-document delay
//   indx_spider_links.cpp  what the engine hands its crawler
//
// The engine owns the result list part (ResultList(): the result list's
// data, drawn by the view the creator hands in, the window's callbacks, the
// preview's delay state and the list's jobs, which callers reach there), the
// search threads (every one has ended before the engine is gone) and the timers. The smart folders
// and the update checker are reached through the hooks below; an unset hook does nothing. The
// status line (TINDXStatus) hands its text to TIndxEngineOptions::OnStatus.
#pragma once

#include <atomic>
#include <concepts>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/common/io_error.h"
#include "engine/common/search_date_range.h"
#include "engine/common/spider_file.h"
#include "engine/indx/indx.h"
#include "engine/results/indx_result_list.h"
#include "engine/results/my_grid.h"
#include "engine/results/my_grid_view.h"
#include "engine/results/result_list_window.h"
#include "engine/search/search_criteria.h"
#include "engine/search/search_thread.h"
#include "engine/search/smart_folders.h"
#include "engine/search/special_search.h"
#include "pipeline/config/indx_conf.h"
#include "pipeline/control/indx_job_host.h"
#include "pipeline/control/indx_status.h"
#include "pipeline/control/indx_thread.h"
#include "pipeline/control/indx_thread_slots.h"
#include "pipeline/crawl/indx_spider.h"
#include "pipeline/monitor/dir_mon.h"
#include "pipeline/timers/my_timers.h"
#include "platform/idle_time.h"
#include "platform/named_event.h"
#include "platform/recursive_lock.h"
#include "platform/thread_annotations.h"

// What the creator hands the engine (the window-side arguments of the
// engine's constructor that exist at this level).
struct TIndxEngineOptions {
  // The application's "INDX/" folder in the program folder.
  std::string DefaultIndexFolder;
  // Shows the progress of an index-folder move made while the settings are
  // read at creation (not owned, outlives the constructor); null: none.
  TIndexMoveProgress* MoveProgress = nullptr;
  // Live updates (folder monitors, live queue, fast dump) when the index
  // folder can be watched. Off: runs only; tests of runs keep it off.
  bool LiveUpdates = false;
  // The idle-time source; null: the configuration's (the desktop's), and
  // none without a desktop. Tests pass a platform::FakeIdleSource.
  std::shared_ptr<platform::IdleTimeSource> IdleSource;
  // Yes/No question on the main window (rebuild confirmation); unset
  // answers Yes.
  std::function<bool(std::string_view Text)> AskYesNo;
  // The status line text changed (main thread).
  std::function<void(std::string_view Text)> OnStatus;
  // A notice for the user that outlives a status line (folders left to the
  // scheduled update): the notice text and the folder. Main thread; a
  // program without a status line logs it.
  std::function<void(std::string_view Text)> OnNotice;
  // The application's memory checkpoint recorder (not owned); may be null.
  TMyMemoryManager* MemoryManager = nullptr;

  // The main window's side of the result list (each optional); the engine
  // adds its own hooks and hands it to the result list part.
  TResultListWindow Window;
  // An indexing run (job mode 1) or a live-change job (6) has ended and its
  // changes are searchable; the main window runs its query again. Main
  // thread.
  std::function<void(int32_t JobMode)> OnIndexChanged;
  // The words of a run under way were saved (memory was full): what was
  // indexed so far is searchable from the index files too. Main thread.
  std::function<void()> OnWordsSaved;
  // The Extended MAPI of live Outlook mail; null: the provider over Outlook
  // data files with the data files of its setting. Tests pass an in-memory
  // one.
  std::shared_ptr<platform::mapi::MapiProvider> MapiProvider;
};

// Keeps the configuration alive ahead of the TINDX base, which is given a
// pointer to it.
struct TIndxEngineConfHolder {
  std::unique_ptr<TINDXCONF> OwnedConf;
};

class TIndxEngine : private TIndxEngineConfHolder, public TINDX, public TIndxJobHost {
 public:
  // Builds the engine in its start-up order (indx_engine.cpp): the
  // configuration from conf.txt, the first-start reset when "start.txt" is
  // there, word normalisation, index "1" found or created and connected, the
  // crawler. IndexName receives "1", or "" when no index could be found or
  // made (then nothing is connected). Main thread.
  TIndxEngine(std::string& IndexName, TIndxEngineOptions Options);
  // Stops the timers and the monitors, asks a running job to stop and waits
  // until every job and every search thread of this engine has ended
  // (serving their main-thread steps). The program ends the engine after
  // job 8 has saved the live changes. Main thread.
  ~TIndxEngine() override;

  // ---- the object (indx_engine.cpp) ----
  // Name receives "1" when its header is there (found or made by
  // Indx_Connect), else "".
  void GetIndexName(std::string& Name);
  bool IndexNeedsReset();
  void ResetProgramData();
  // The version of index "1"'s header when it was written with the word
  // ids of an earlier version that the engine rebuilds (version 4: Latin
  // words lowered in A-Z only), else 0.
  int32_t VersionToRebuild();
  // Empties index "1" written with the word ids of Version, saying so in
  // the log, and arms a rebuild soon.
  void RebuildOlderIndex(int32_t Version);
  // The one index the engine keeps, and the signature of its header.
  static constexpr const char* kIndexName = "1";
  static constexpr const char* kMainSignature = "MAIN_INDEX";
  // Connects index Name in work Mode through the store's Open, writing a
  // new header (marked as a run's that has not ended) when there is none.
  bool Indx_Connect(const std::string& Name, int Mode);
  bool New_Indx_Busy(int ExceptMode);
  // Deletes the index files and writes a new header; Interrupted marks it as
  // a run's that has not ended (a rebuild's start).
  bool New_Indx_Empty(bool Interrupted = false);
  bool Change_Indx_Mode(int NewMode);
  bool Ispell_Init(const std::string& Folder);

  // ---- the crawler's links (indx_spider_links.cpp) ----
  // IndexingLinks: what a crawler needs to index into this engine: the live
  // queue's lock, the user list with its lock and the changed-document
  // test. SpiderLinks, the program crawler's: those and the engine's
  // reactions: the walkers' container readers (stopped by Indx_Stop), the
  // folder monitors' callback, the live job's start, the rescan after lost
  // changes, the unwatched-folder notice, the Outlook Express store
  // watcher's handlers and timer, and the new-mail monitor's MAPI.
  TIndxSpiderLinks IndexingLinks();
  TIndxSpiderLinks SpiderLinks();

  // ---- job starters, stop, apply settings (indx_engine.cpp) ----
  // Any thread. Starts job 1 (WorkMode 2 rebuild, 3 update); null when a
  // needed slot is busy, the rebuild question was answered No, or the job
  // could not start. A run asked while a job holds a slot it needs is kept
  // (one at most, a rebuild before an update) and started when that job
  // ends; while a stop or the save at exit runs it is refused, and a stop
  // or that save drops a kept run; the log says each.
  std::shared_ptr<TINDXThread> New_Indx_Run(bool Ask, const std::string& IndexName, int WorkMode,
                                            bool IgnoreUpPars);
  // Starts job 4; null (OnDone never called) while a stop job runs. OnDone
  // runs on the main thread once the stop job has ended.
  using TOnStopDone = std::function<void(const std::shared_ptr<TINDXThread>& Sender)>;
  std::shared_ptr<TINDXThread> New_Indx_Run_Stop(bool Discard, TOnStopDone OnDone);
  // Starts job 7, after a running one has ended.
  std::shared_ptr<TINDXThread> New_Indx_Run_UpPars();
  // The rebuild question of New_Indx_Run with Ask.
  static const char* const kRebuildQuestion;
  void Indx_Stop(bool Discard) override;
  void Indx_Uppars() override;

  // ---- runs (indx_runs.cpp) ----
  bool New_Indx_Start(int32_t WorkMode) override;
  bool INDX_SPIDER_FIRST_STEP(TINDXThread* Thread) override;
  bool INDX_SPIDER_GO(TINDXThread* Thread) override;
  void INDX_INSERT_DOC(TINDXThread* Thread) override;
  void New_Indx_Finish(TINDXThread* Thread, bool Terminated, bool Discard,
                       const TIndxFinishProc& OnFinish) override;
  // The next work mode after a run: live mode when live updates are
  // possible (Flash_Indx_Start: the document table reloaded, the monitors
  // started again after a rebuild), else the document table reloaded for
  // work mode 1.
  void New_Indx_Check_InitSearchDocs();
  // Deletes the documents of Ids (found by a search). Indexing thread.
  void Del_Multiple_Docs(const std::vector<int32_t>& Ids);
  bool FlashIfDocChanged(const TSpiderFile& Doc);
  // The special search of a live folder deletion: finds the ids of the
  // documents below Folder (which ends in "/") through the folder criterion
  // on a temporary search connection and returns them once its search
  // thread has ended; it changes nothing. The per-document step then
  // deletes them on its own thread, the indexing thread. Unset: a folder
  // deletion deletes nothing.
  std::function<std::vector<int32_t>(const std::string& Folder)> FolderDeleteSearch;

  // ---- live updates (indx_live.cpp) ----
  // A change report: Monitor's folder-relative Name (NewName for a rename),
  // Action 0 removed, 1 added, 2 modified, 3 renamed; or, with a Name that
  // starts with the byte 0, a mail report. Queues records and starts job 6.
  // Any thread.
  void Flash_Indx_Call_Back_Proc(TDirMon* Monitor, int32_t Action, const std::string& Name,
                                 const std::string& NewName);
  // Starts job 6 unless a run, stop or settings job holds its slot.
  std::shared_ptr<TINDXThread> Flash_Indx_Run();
  // The main window moved the file Path to the trash: its document is
  // queued for deletion and job 6 started, without waiting for a folder
  // monitor's report (a file outside every watched folder has none). False
  // without live updates. Any thread.
  bool Flash_Forget_File(const std::string& Path);
  bool Flash_Indx_Start(int32_t Mode, bool ReloadDocs, bool Lock);
  void Flash_Indx_Begin(bool Lock);
  // Job 8: saves the live changes; null when a run or stop job holds the
  // slot (OnDone not called) or, without live updates, after calling OnDone
  // at once.
  std::shared_ptr<TINDXThread> Flash_Indx_Run_Save_Last_Changes(TOnStopDone OnDone);
  // The records on the live queue now (under FlashListLock).
  size_t FlashQueueSize();
  // Timer 10's handler, armed while live changes are held back because the
  // index files could not be written: one of them goes back on the live
  // queue, and once its insertion gets a save through, every other one
  // follows it. With none held the timer stops. Any thread.
  void RetryHeldLiveChanges();
  // The Outlook Express store changed: arms timer 1 (one-shot, 20,000 ms)
  // unless it runs, so that a burst of changes gives one scan. OERenamed is
  // the store watcher's rename handler; OEChangedTimer, timer 1's handler,
  // reports the store scan (Name 0 followed by "oe", action 1).
  void StartOETimer();
  void OERenamed(const std::string& OldName, const std::string& NewName);
  void OEChangedTimer();
  // The add-in's broadcast reached the main window: the new-mail monitor
  // starts reading the add-in queue. Main thread.
  void StartPlugGet();
  // A folder monitor lost changes below Root (the kernel's queue
  // overflowed): an update run is armed on timer 5 to start in 5,000 ms,
  // which finds what was added, changed and deleted meanwhile. Any thread.
  void Flash_Changes_Lost(const std::string& Root);
  // The indexed folders that no monitor watches whole (watch limit, network
  // mount); the scheduled update covers them.
  std::vector<std::string> UnwatchedRoots();
  // What the line says while a run armed to start soon waits for its timer.
  static constexpr const char* kRunSoonStatus = "Indexing will start in a few seconds.";
  // A folder was left unwatched: logged, handed to OnNotice and shown by the
  // status line (from the main thread). Any thread.
  void FoldersUnwatched(const std::string& Root);
  // The index files were found damaged (TINDX::OnIndexDamaged): a rebuild
  // is armed to start in 5,000 ms and the status line says so (from the
  // main thread). Any thread.
  void IndexDamageFound();
  static constexpr const char* kUnwatchedStatus =
      "Some folders cannot be watched for changes; the scheduled update indexes them.";

  // ---- search threads and the result list (indx_search_launch.cpp) ----
  // The result list part: the result list's data (Grid()), the window's
  // callbacks, the preview's delay state and the list's jobs: the main
  // window's search (New_Search_Run), the list's requests (GridSort,
  // GridRedraw, GridScrolled, GridChangeView) and a row's document for the
  // preview (GridShowDoc, StartShowDocThread). Callers reach them here.
  TIndxResultList& ResultList() { return *result_list_; }
  const TIndxResultList& ResultList() const { return *result_list_; }
  // Each launcher returns the thread it started (it runs by itself; the
  // caller may wait for it), or null when none was started. Main thread,
  // unless said otherwise.
  //
  // A mode-1 thread with these fields, started at once. With OnConnection
  // the connection goes to it instead of the result list.
  std::shared_ptr<TSearchThread> New_Search_Thread_Start(
      const std::string& ConnectionId, TSearchThread::TOnSearchId OnSearchId,
      const std::string& IndexName, const TSearchCriterias& Criteria, int32_t CriteriaCount,
      const TSearchDateRange& DateRange, int32_t SmartFolder, int32_t SortType, int32_t SelectedRow,
      uint8_t View, TSearchThread::TOnDone OnDone, TSearchThread::TOnConnectionExtra OnConnection,
      int32_t ConnectionExtra, uint8_t Group);
  // The special search (mode 10) on a connection of its own, started at
  // once; OnFound runs on the search thread. Any thread.
  std::shared_ptr<TSearchThread> New_Search_Special_Run(const std::string& ConnectionId,
                                                        const std::string& IndexName,
                                                        TOnSpecialResult OnFound,
                                                        int32_t CriteriaCount,
                                                        const TSearchCriterias& Criteria);

  // ---- the rest of the job host (indx_engine.cpp) ----
  void MemorySizes(int32_t& WordRows, int64_t& PostingsSize) override;
  void FLash_Indx_Anal() override;
  void FreeLiveWalkers() override;
  bool IsDocsSaved() override { return Store().GetDocsSaved(); }
  bool IsWordsSaved() override { return Store().GetWordsSaved(); }
  void StopMonitors() override;
  void FLash_Indx_Finish(int32_t NewMode, bool StopMonitors, bool Fast) override;
  void StatusSetMessage(std::string_view Text) override;
  void StatusSetPhaseMessage(std::string_view Text) override;
  void StatusUpdate() override;
  // What the idle status line shows after a run whose index files could not
  // be written; empty clears it (every run start does).
  void SetRunFailure(std::string_view Text);
  static constexpr const char* kRunWriteFailedStatus =
      "Indexing interrupted: the index files could not be written (is the disk full?).";
  // That line for the run's first failed write: the file and the system's
  // error when known (a full disk says so), else the question above.
  static std::string RunWriteFailedStatus(const TIoError& Error);
  TIndxIdleSettings IdleSettings() const override;
  bool IsActiveApplication() const override;
  int32_t CurrentWorkMode() const override;
  platform::IdleMonitor* IdleMonitor() override;
  TLogTo IndxLog() override;

  // ---- timers (indx_engine_timers.cpp) ----
  // Stops the run timers and arms them anew from the settings and the
  // header (see PlanRunTimers); StopAll stops them and records that the
  // user stopped indexing. Any thread.
  void SetRunTimers(bool StopAll, bool RebuildSoon);
  void StopRunTimers();
  // The handlers of timers 4 and 5: a rebuild or an update run, without
  // asking.
  void RebuildTimer();
  void UpdateTimer();
  // The cleanup of the "TEMP" folder; at creation and on timer 6.
  void TempDirSvap();
  // The program update check (the window's checker, Check(Manual) true:
  // stop checking). Unless update_check_type is 3: one check now and, when
  // it does not say stop, timer 8 every 900,000 ms. Main thread, once.
  void ArmUpdateCheck(std::function<bool(bool Manual)> Check);
  // The handler of timer 8: an automatic check; stops the timer when the
  // checker says so.
  void UpdateCheckTimer();
  // Whether timer Id is armed, and with what interval (-1: not armed).
  bool TimerRunning(int32_t Id);
  int32_t TimerInterval(int32_t Id);
  void StopTimer(int32_t Id);

  // The index is still being built: a rebuild or update run under way began
  // on an index without documents, or a new index waits for its first run
  // to start in a few seconds. Any thread.
  bool IndexBeingBuilt();

  // ---- state ----
  TINDXCONF& Config() { return *OwnedConf; }
  // Set by ArmUpdateCheck before timer 8 starts, never changed afterwards.
  std::function<bool(bool Manual)> update_check_;
  const TIndxEngineOptions Options;
  TIndxThreadSlots Slots;
  std::unique_ptr<TINDXSPIDER> Spider;
  // Set by Indx_Stop while a run stops: the container readers end their
  // extraction.
  std::shared_ptr<std::atomic<bool>> ArchStop = std::make_shared<std::atomic<bool>>(false);
  platform::NamedEvent IdleEvent;  // "zelmar_event"
  std::unique_ptr<platform::IdleMonitor> Idle;
  std::recursive_mutex FlashListLock;
  TSpiderFile CurDoc;
  std::atomic<int32_t> ProcessedKB{0};
  std::atomic<int32_t> ProcessedItems{0};
  std::atomic<double> RunStartTime{0};
  // This program is the active application (set by the main window).
  std::atomic<bool> ActiveApplication{false};
  // Every search thread of this engine.
  std::unique_ptr<TSearchThreads> Searches;
  // The smart folders of sf.txt in the program folder, read once at
  // creation; the result header names the folder a search carries.
  std::unique_ptr<TSmartFolders> SmartFolders;
  // The live job's completion: runs job 6 again when records arrived after
  // it stopped taking them.
  void IndxThreadDone();
  // A first-start reset happened, the index was written with the word ids
  // of an earlier version, or the index files failed their checks when they
  // were opened: the timers arm a rebuild soon (as they do whenever the
  // index is marked damaged).
  bool RebuildDueSoon = false;

  // A run ends after this many handled documents (and then counts as
  // interrupted).
  int32_t MaxDocsPerRun = 10000000;

 private:
  // ---- live changes a failed save held back (indx_live.cpp) ----
  // A live file whose insertion failed because a write of the index files
  // failed is kept as a live record with the folder ids it had, and timer
  // 10 is armed. Archive entries and mail are not kept: they only mark the
  // loss, so that the exit save leaves the header asking for an update.
  void HoldLiveChange(const TSpiderFile& Doc, std::vector<int32_t> FolderIds);
  // After a live step: once a save has reached the index files since the
  // last change was held, the held records go back on the live queue.
  void ReleaseHeldLiveChanges();
  // A run begins, which finds every file again: nothing stays held.
  void DropHeldLiveChanges();
  // The exit save is done: changes still held (or lost) leave the header
  // asking for the update that indexes them at the next start.
  void KeepMarkForHeldChanges();
  std::vector<TFlash_Rec> held_live_;  // under FlashListLock
  // SavedWriteCount() when the last change was held.
  uint64_t held_saved_mark_ = 0;   // under FlashListLock
  bool live_change_lost_ = false;  // under FlashListLock

  // ---- runs (indx_runs.cpp) ----
  // Live actions 1 (delete the document and its attachments) and 4 (delete
  // everything below the path).
  void LiveDelete(TINDXThread* Thread, const TSpiderFile& Doc);
  // Adds one handled document to ProcessedKB and ProcessedItems.
  void CountDoc(const TSpiderFile& Doc);
  // The steps and failures of a run as a whole: one line each, written at
  // the user's level (kNotice), to the configuration's log.
  TLogTo RunLog{&OwnedConf->Log};
  // The current run's crawl cannot count as complete although the thread
  // was not stopped (the documents-per-run limit was reached, or the crawl
  // ended by an exception).
  std::atomic<bool> run_incomplete_{false};
  // The run under way began on an index without documents.
  std::atomic<bool> first_run_{false};
  // The index held no document when the engine started, and no run has
  // ended since.
  std::atomic<bool> empty_at_start_{false};
  // A rebuild or update run is armed to start in a few seconds.
  bool RunArmedSoon();

  // The run kept while a slot it needs is busy (New_Indx_Run).
  struct TKeptRun {
    std::string IndexName;
    int WorkMode = 0;
    bool IgnoreUpPars = false;
  };
  platform::RecursiveMutex kept_run_lock_;
  std::optional<TKeptRun> kept_run_ GUARDED_BY(kept_run_lock_);
  // Keeps a run refused because a slot is busy, or says in the log why it
  // is not kept.
  void KeepRun(const std::string& IndexName, int WorkMode, bool IgnoreUpPars);
  // A run of WorkMode started: a kept run it covers goes.
  void KeptRunCovered(int WorkMode);
  void DropKeptRun(const char* Why);
  // Main thread, a job's completion: starts the kept run when its slots
  // are free.
  void StartKeptRun();

  // Arms timer Id unless the engine is ending.
  void StartTimer(int32_t Id, int32_t IntervalMs, TTimerThread::TOnTimer OnTimer);
  // A new suspended job of this engine.
  std::shared_ptr<TINDXThread> MakeJob(TIndxThreadMode Mode, TINDXThread::TOnTerminate OnDone);
  // Resumes a job that holds its slot and remembers it until it ends.
  bool StartJob(const std::shared_ptr<TINDXThread>& Job);
  void CheckPoint(const char* Name);
  // The index a run started by the engine itself indexes into: the one in
  // use, else "1".
  std::string RunIndexName() const;

  // Resumes Thread unless the engine is closing; the thread, or null.
  std::shared_ptr<TSearchThread> Launch(std::shared_ptr<TSearchThread> Thread);
  // The result list's show-document delay: arms the one-shot timer 9 for
  // DelayMs unless it runs; OnFire runs on its thread unless the engine is
  // ending by then.
  void ArmShowDocTimer(int32_t DelayMs, std::function<void()> OnFire);
  // The result list part (ResultList()).
  std::unique_ptr<TIndxResultList> result_list_;
  // A step queued for the main thread may run after the engine is gone:
  // the engine's own queued steps run only while this lives (reset by the
  // destructor, on the main thread too).
  std::shared_ptr<int> life_ = std::make_shared<int>(0);
  TSearchThread::TOnDone WhileAlive(std::function<void()> Step);
  // Held while a search thread is launched and while the show-document
  // timer's handler runs; once searches_closing_ is set no search thread starts and
  // no handler touches the result list.
  platform::RecursiveMutex launch_lock_;
  bool searches_closing_ GUARDED_BY(launch_lock_) = false;

  // The status line; its state comes from the slots and the run counters.
  TIndxStatusState StatusState();
  std::unique_ptr<TINDXStatus> Status;
  // The idle line after a run whose files could not be written.
  std::mutex status_lock_;
  std::string run_failure_;

  // The timers; released (and their threads joined) when the engine ends.
  platform::RecursiveMutex timers_lock_;
  std::unique_ptr<TMyTimers> Timers GUARDED_BY(timers_lock_);
  // The engine is ending: the timers' handlers start nothing more.
  std::atomic<bool> closing_{false};

  // Every job started and not yet ended, so that the destructor can wait
  // for them.
  std::mutex jobs_lock_;
  std::vector<std::weak_ptr<TINDXThread>> jobs_;
};
