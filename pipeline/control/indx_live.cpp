// TIndxEngine, live updates: change reports into live-queue records, the
// live job (6) and the save of live changes (8), entering and leaving live
// mode.
#include <exception>

#include "engine/common/indx_types.h"
#include "engine/common/path_helpers.h"
#include "pipeline/control/indx_engine.h"
#include "pipeline/crawl/indx_dirs_spider.h"
#include "pipeline/monitor/dir_mon.h"
#include "platform/file_handle.h"
#include "platform/log.h"

void TIndxEngine::Flash_Indx_Call_Back_Proc(TDirMon* Monitor, int32_t Action,
                                            const std::string& Name, const std::string& NewName) {
  try {
    if (Name.empty()) return;
    auto queue = [this](TFlash_Rec Rec) { Spider->FlashAdd(std::move(Rec)); };
    if (Name[0] == '\0') {
      const std::string text = Name.substr(1);
      IndxLog()("[INDX_FLASH_CALL_BACK] Flash_Indx_Call_Back_Proc MAIL", TIndxLog::kDetail);
      if (text != "oe") queue(TFlash_Rec{text, icMail, ifOutlook, kFlashDelete, {}, false});
      queue(TFlash_Rec{
          text, icMail, text == "oe" ? ifOutlookExpress : ifOutlook, kFlashIndexFile, {}, false});
      Flash_Indx_Run();
      return;
    }
    if (!Monitor) return;
    const std::string& folder = Monitor->Folder();
    const std::vector<int32_t>& ids = Monitor->FolderIds();
    const std::string full = ExpandLongPathName(folder + Name);
    // The program's own writes (the log, the index, its temporary files,
    // the settings) are dropped before anything is logged: a line about a
    // change to the log would change it again.
    if (Config().IsInOwnFolder(full)) return;
    if (Config().IsProhibited(full, 1)) {
      IndxLog()("[INDX_FLASH_CALL_BACK] Prohibit File Or Dir", 2);
      return;
    }
    bool is_dir = false, encrypted = false;
    GetFileKind(Config(), full, is_dir, encrypted);
    if (encrypted) return;
    if ((Action == 1 || Action == 2) && is_dir) return;

    std::string target = full;  // the name indexed
    bool delete_below = false;
    if (Action == 0 || Action == 3) {
      if (Action == 3) {
        target = ExpandLongPathName(folder + NewName);
        bool new_dir = false, new_encrypted = false;
        GetFileKind(Config(), target, new_dir, new_encrypted);
        if (new_encrypted) return;
        if (new_dir) delete_below = true;
      }
      // The old name's document is deleted by what the old name was: a
      // folder (everything below it), an archive (its entries too), or a
      // document, whatever the new name is.
      int32_t old_cat = 0, old_fmt = 0;
      const bool old_known = Config().GetFileFormat(full, false, old_cat, old_fmt);
      if (old_known && old_cat == icArchives && old_fmt == ifArchive) delete_below = true;
      if (!delete_below && Config().IsProhibited(full, 3)) {
        IndxLog()("[INDX_FLASH_CALL_BACK] Prohibit File", 2);
        if (Action == 0) return;
      } else {
        queue(TFlash_Rec{full, 0, 0, delete_below ? kFlashDeleteBelow : kFlashDelete, ids, false});
        Flash_Indx_Run();
      }
      if (Action == 0) return;
      if (Config().IsInOwnFolder(target)) return;
      if (Config().IsProhibited(target, 1)) {
        IndxLog()("[INDX_FLASH_CALL_BACK] Prohibit File Or Dir", 2);
        return;
      }
      bool new_dir = false, new_encrypted = false;
      GetFileKind(Config(), target, new_dir, new_encrypted);
      if (new_dir) {
        queue(TFlash_Rec{target, 0, 0, kFlashIndexFolder, ids, false});
        Flash_Indx_Run();
        return;
      }
    }
    int32_t cat = 0, fmt = 0;
    if (!Config().GetFileFormat(target, false, cat, fmt)) return;
    const bool archive = cat == icArchives && fmt == ifArchive;
    queue(TFlash_Rec{target, cat, fmt, archive ? kFlashIndexFolder : kFlashIndexFile, ids,
                     Action == 2});
    Flash_Indx_Run();
  } catch (const std::exception& e) {
    TLogTo{&Config().Log}(
        [&] { return std::string("Exception Flash_Indx_Call_Back_Proc ") + e.what(); },
        TIndxLog::kError);
  } catch (...) {
    IndxLog()("Exception Flash_Indx_Call_Back_Proc", TIndxLog::kError);
  }
}

bool TIndxEngine::Flash_Forget_File(const std::string& Path) {
  if (!Store().IsLivePossible() || Path.empty()) return false;
  Spider->FlashAdd(TFlash_Rec{Path, 0, 0, kFlashDelete, {}, false});
  TLogTo{&Config().Log}([&] { return "[INDX_FLASH_CALL_BACK] deleted by the user: " + Path; },
                        TIndxLog::kNotice);
  Flash_Indx_Run();
  return true;
}

size_t TIndxEngine::FlashQueueSize() {
  return Spider->FlashCount();
}

void TIndxEngine::HoldLiveChange(const TSpiderFile& Doc, std::vector<int32_t> FolderIds) {
  const bool file = !Doc.Path.empty() && !Doc.FromArchive && !Doc.ArchiveEntry &&
                    Doc.Category != icMail && Doc.LiveAction == kFlashIndexFile;
  {
    std::lock_guard lock(FlashListLock);
    held_saved_mark_ = Store().SavedWriteCount();
    if (!file) {
      live_change_lost_ = true;
    } else {
      held_live_.push_back(TFlash_Rec{Doc.Path, Doc.Category, Doc.Format, kFlashIndexFile,
                                      std::move(FolderIds), false});
    }
  }
  TLogTo{&Config().Log}(
      [&] {
        return (file ? "[INDX_FLASH] Not saved, kept until the index files take writes again: "
                     : "[INDX_FLASH] Not saved, left to the next update: ") +
               (Doc.Path.empty() ? Doc.Key : Doc.Path);
      },
      TIndxLog::kNotice);
  if (file)
    StartTimer(kTimerLiveRetry, kLiveRetryIntervalMs,
               [this](TTimerThread*) { RetryHeldLiveChanges(); });
}

void TIndxEngine::ReleaseHeldLiveChanges() {
  size_t released = 0;
  {
    std::lock_guard lock(FlashListLock);
    if (held_live_.empty() || Store().SavedWriteCount() == held_saved_mark_) return;
    released = held_live_.size();
    for (TFlash_Rec& rec : held_live_) Spider->FlashAdd(std::move(rec));
    held_live_.clear();
  }
  StopTimer(kTimerLiveRetry);
  TLogTo{&Config().Log}(
      [&] {
        return "[INDX_FLASH] The index files take writes again: " + std::to_string(released) +
               " live changes kept back are indexed now";
      },
      TIndxLog::kNotice);
}

void TIndxEngine::RetryHeldLiveChanges() {
  if (closing_.load()) return;
  bool probe = false;
  {
    std::lock_guard lock(FlashListLock);
    if (!held_live_.empty()) {
      Spider->FlashAdd(std::move(held_live_.front()));
      held_live_.erase(held_live_.begin());
      probe = true;
    }
  }
  // The timer stops at the first tick that finds nothing held: a probe
  // that fails again is held again while the timer still runs.
  if (!probe) {
    StopTimer(kTimerLiveRetry);
    return;
  }
  Flash_Indx_Run();
}

void TIndxEngine::DropHeldLiveChanges() {
  {
    std::lock_guard lock(FlashListLock);
    held_live_.clear();
    live_change_lost_ = false;
  }
  StopTimer(kTimerLiveRetry);
}

void TIndxEngine::KeepMarkForHeldChanges() {
  size_t held = 0;
  {
    std::lock_guard lock(FlashListLock);
    if (held_live_.empty() && !live_change_lost_) return;
    held = held_live_.size();
  }
  TLogTo{&Config().Log}(
      [&] {
        return "[INDX_FLASH_FINISH] Live changes not saved (" + std::to_string(held) +
               " files kept back), the next start updates";
      },
      TIndxLog::kNotice);
  if (!Store().WriteRunInterrupted())
    IndxLog()("[INDX_FLASH_FINISH] Cannot mark the header for the update", TIndxLog::kError);
}

std::shared_ptr<TINDXThread> TIndxEngine::Flash_Indx_Run() {
  IndxLog()("[Try FLASH_INDX_RUN]", 2);
  try {
    if (!Store().IsLivePossible()) return nullptr;
    std::shared_ptr<TINDXThread> job =
        MakeJob(TIndxThreadMode::LiveQueue, [this](const std::shared_ptr<TINDXThread>&) {
          IndxThreadDone();
          if (Options.OnIndexChanged) Options.OnIndexChanged(6);
        });
    if (!Slots.TryFill(job)) {
      // A live job holds the slot: it serves this record too, also when it
      // has found the queue empty and waits for one. While a stop or a
      // settings job runs the record waits, as no new live job starts then.
      std::shared_ptr<TINDXThread> running = Slots.Get(TIndxThreadSlot::Run);
      if (running && running->Mode == TIndxThreadMode::LiveQueue &&
          Slots.Empty(TIndxThreadSlots::kStopSlot | TIndxThreadSlots::kSettingsSlot))
        running->WakeLive();
      return nullptr;
    }
    IndxLog()("[FLASH_INDX_RUN]", 2);
    if (!StartJob(job)) return nullptr;
    return job;
  } catch (const std::exception& e) {
    TLogTo{&Config().Log}([&] { return std::string("Exception TIndx.New_Indx_Run 2 ") + e.what(); },
                          TIndxLog::kError);
  }
  return nullptr;
}

void TIndxEngine::IndxThreadDone() {
  StatusUpdate();
  // A run asked for while this job ran goes first; the live records wait
  // for its end.
  StartKeptRun();
  // Records queued while the job was ending found its slot still taken:
  // serve them now rather than at the next report.
  if (Store().IsLivePossible() && Store().GetWorkMode() == kWorkModeLive && FlashQueueSize() > 0)
    Flash_Indx_Run();
}

void TIndxEngine::FLash_Indx_Anal() {
  Spider->FlashMergeModified();
}

void TIndxEngine::FreeLiveWalkers() {
  Spider->FreeLiveWalker();
}

void TIndxEngine::StopMonitors() {
  Spider->StopMonitors();
}

bool TIndxEngine::Flash_Indx_Start(int32_t Mode, bool ReloadDocs, bool Lock) {
  if (!Store().Indx_Connected()) return false;
  {
    std::unique_ptr<TIndxLockGuard> guard;
    if (Lock) guard = std::make_unique<TIndxLockGuard>(Store(), TIndxLockKind::Full);
    if (ReloadDocs && !Store().InitDocTable(kWorkModeLive)) {
      IndxLog()("[INDX_FLASH_INDX_START] Can't Reinit Search Docs", TIndxLog::kError);
      return false;
    }
    Store().EnterLiveMode();
  }
  TIndxStore::TOpenOptions open;
  open.Live = true;
  open.CheckWords = Store().IsLivePossible();
  open.LogTag = "[INDX_FLASH_INDX_START]";
  if (!Store().Open(Store().IndexNameInUse(), Store().GetWorkMode(), open)) return false;
  if (Mode == kWorkModeRebuild && Store().IsLivePossible()) Spider->StartMonitors();
  return true;
}

void TIndxEngine::Flash_Indx_Begin(bool Lock) {
  if (!Flash_Indx_Start(kWorkModeLive, false, Lock)) return;
  Store().ReadBackLiveWords();
  Spider->Flash_Start();
}

void TIndxEngine::FLash_Indx_Finish(int32_t NewMode, bool StopMonitors, bool Fast) {
  try {
    if (NewMode == kWorkModeRebuild) {
      Store().DropLiveChanges();
      // Only the start of a rebuild leaves live mode this way: its emptied
      // index counts as interrupted until the rebuild ends.
      New_Indx_Empty(/*Interrupted=*/true);
    } else {
      Store().LeaveLiveMode(Fast);
    }
    if (NewMode == kWorkModeRebuild || Fast)
      DropHeldLiveChanges();
    else
      KeepMarkForHeldChanges();
    if (NewMode == kWorkModeRebuild || StopMonitors) Spider->StopMonitors();
  } catch (const std::exception& e) {
    TLogTo{&Config().Log}([&] { return std::string("Exception [INDX_FLASH_FINISH] ") + e.what(); },
                          TIndxLog::kError);
  }
}

std::shared_ptr<TINDXThread> TIndxEngine::Flash_Indx_Run_Save_Last_Changes(TOnStopDone OnDone) {
  try {
    if (!Store().IsLivePossible()) {
      if (OnDone) OnDone(nullptr);
      return nullptr;
    }
    std::shared_ptr<TINDXThread> job =
        MakeJob(TIndxThreadMode::SaveLiveChanges,
                [this, OnDone = std::move(OnDone)](const std::shared_ptr<TINDXThread>& Sender) {
                  StatusUpdate();
                  if (OnDone) OnDone(Sender);
                });
    if (!Slots.TryFill(job)) return nullptr;
    DropKeptRun("the live changes are saved");
    if (!StartJob(job)) return nullptr;
    return job;
  } catch (const std::exception& e) {
    TLogTo{&Config().Log}(
        [&] {
          return std::string("Exception TIndx.Flash_Indx_Run_Save_Last_Changes 2 ") + e.what();
        },
        TIndxLog::kError);
  }
  return nullptr;
}
