// TIndxEngine, timers: the scheduled rebuild and update (timers 4 and 5),
// the cleanup of the "TEMP" folder (timer 6), the Outlook Express delay
// (timer 1) and the update armed when a folder monitor lost changes.
#include <exception>
#include <string>
#include <utility>

#include "pipeline/control/indx_engine.h"
#include "pipeline/timers/run_timers.h"
#include "pipeline/timers/temp_dir_svap.h"
#include "platform/date_time.h"
#include "platform/log.h"

void TIndxEngine::StartTimer(int32_t Id, int32_t IntervalMs, TTimerThread::TOnTimer OnTimer) {
  if (closing_.load()) return;
  platform::RecursiveLockGuard lock(timers_lock_);
  if (Timers) Timers->StartTimer(Id, IntervalMs, std::move(OnTimer));
}

void TIndxEngine::StopTimer(int32_t Id) {
  platform::RecursiveLockGuard lock(timers_lock_);
  if (Timers) Timers->StopTimer(Id);
}

bool TIndxEngine::TimerRunning(int32_t Id) {
  platform::RecursiveLockGuard lock(timers_lock_);
  return Timers && Timers->Running(Id);
}

int32_t TIndxEngine::TimerInterval(int32_t Id) {
  platform::RecursiveLockGuard lock(timers_lock_);
  return Timers ? Timers->IntervalOf(Id) : -1;
}

void TIndxEngine::StopRunTimers() {
  StopTimer(kTimerUpdate);
  StopTimer(kTimerRebuild);
}

void TIndxEngine::SetRunTimers(bool StopAll, bool RebuildSoon) {
  StopRunTimers();
  if (StopAll) {
    Config().TimersStoppedChange(true);
    return;
  }
  TINDXCONF& conf = Config();
  if (conf.RunsBlocked()) {
    // No run could start; the status line says why.
    TLogTo{&conf.Log}([&] { return "[SetRunTimers] not armed: " + conf.Problem(); },
                      TIndxLog::kNotice);
    return;
  }
  TRunTimerInputs in;
  in.TimersStopped = conf.TimersStopped.load();
  // Damaged index files answer nothing until they are made anew.
  in.RebuildSoon = RebuildSoon || Store().IndexDamaged();
  in.RunInterrupted = Store().GetRunInterrupted();
  in.RebuildEnabled = conf.RebuildEnabled.load();
  in.UpdateIntervalMs = conf.UpdateInterval.load();
  in.RebuildIntervalMs = conf.RebuildInterval.load();
  in.LastUpdateDate = Store().GetLastUpdateDate();
  in.LastRebuildDate = Store().GetLastRebuildDate();
  in.Now = platform::NowDateTime();
  const TRunTimerPlan plan = PlanRunTimers(in);
  if (plan.ClearRunInterrupted) Store().ClearRunInterrupted();
  if (plan.RebuildMs > 0)
    StartTimer(kTimerRebuild, plan.RebuildMs, [this](TTimerThread*) { RebuildTimer(); });
  if (plan.UpdateMs > 0)
    StartTimer(kTimerUpdate, plan.UpdateMs, [this](TTimerThread*) { UpdateTimer(); });
  TLogTo{&conf.Log}(
      [&] {
        return "[SetRunTimers] rebuild=" + std::to_string(plan.RebuildMs) +
               " update=" + std::to_string(plan.UpdateMs);
      },
      TIndxLog::kDetail);
}

void TIndxEngine::RebuildTimer() {
  if (closing_.load()) return;
  New_Indx_Run(false, RunIndexName(), kWorkModeRebuild, false);
}

void TIndxEngine::UpdateTimer() {
  if (closing_.load()) return;
  New_Indx_Run(false, RunIndexName(), kWorkModeUpdate, false);
}

void TIndxEngine::TempDirSvap() {
  if (closing_.load()) return;
  try {
    ::TempDirSvap(Config().TempDir, platform::NowDateTime(), TLogTo(&Config().Log));
  } catch (const std::exception& e) {
    TLogTo{&Config().Log}([&] { return std::string("Exception TINDX.TempDirSvap ") + e.what(); },
                          TIndxLog::kError);
  }
}

void TIndxEngine::StartOETimer() {
  // A running timer 1 keeps its first 20,000 ms: one scan for a burst.
  StartTimer(kTimerOEChanged, kOEChangedIntervalMs, [this](TTimerThread*) { OEChangedTimer(); });
}

void TIndxEngine::OERenamed(const std::string&, const std::string&) {
  StartOETimer();
}

void TIndxEngine::OEChangedTimer() {
  if (closing_.load()) return;
  if (Spider) Spider->FlashMail().OEChanged();
}

void TIndxEngine::StartPlugGet() {
  if (closing_.load() || !Spider) return;
  Spider->FlashMail().StartPlugGet();
}

void TIndxEngine::Flash_Changes_Lost(const std::string& Root) {
  if (Config().TimersStopped.load()) {
    // The user stopped indexing: the next run they start finds the changes.
    TLogTo{&Config().Log}(
        [&] { return "[INDX_FLASH_CALL_BACK] Changes lost below " + Root + ", indexing stopped"; },
        TIndxLog::kNotice);
    return;
  }
  TLogTo{&Config().Log}(
      [&] {
        return "[INDX_FLASH_CALL_BACK] Changes lost below " + Root + ", update run in 5000 ms";
      },
      TIndxLog::kNotice);
  // Armed anew, so that a burst of losses gives one run after the last one;
  // a run refused because a job is busy is tried again each round, and the
  // end of the run arms the scheduled timers again.
  StopTimer(kTimerUpdate);
  StartTimer(kTimerUpdate, kRunSoonMs, [this](TTimerThread*) { UpdateTimer(); });
}

std::vector<std::string> TIndxEngine::UnwatchedRoots() {
  return Spider ? Spider->UnwatchedRoots() : std::vector<std::string>();
}

void TIndxEngine::ArmUpdateCheck(std::function<bool(bool Manual)> Check) {
  if (!Check || update_check_ || Config().UpdateCheckType == 3) return;
  update_check_ = std::move(Check);
  if (update_check_(false)) return;
  StartTimer(kTimerUpdateCheck, kUpdateCheckIntervalMs,
             [this](TTimerThread*) { UpdateCheckTimer(); });
}

void TIndxEngine::UpdateCheckTimer() {
  if (update_check_ && update_check_(false)) StopTimer(kTimerUpdateCheck);
}
