#include "pipeline/control/indx_thread.h"

#include <cstdio>
#include <exception>
#include <limits>
#include <utility>

#include "engine/common/guarded_step.h"
#include "engine/common/indx_types.h"
#include "pipeline/control/indx_thread_slots.h"
#include "platform/log.h"

int32_t GetIdleTime(const platform::IdleMonitor* Monitor, bool& Failed, int32_t Default) {
  std::optional<std::int64_t> idle;
  if (Monitor && Monitor->IsAvailable()) idle = Monitor->IdleMilliseconds();
  if (!idle) {
    Failed = true;
    return Default;
  }
  Failed = false;
  if (*idle > std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
  return static_cast<int32_t>(*idle);
}

std::shared_ptr<TINDXThread> TINDXThread::Create(TIndxJobHost& Owner, bool CreateSuspended,
                                                 TIndxThreadMode Mode, TOnTerminate OnTerminate) {
  auto job = std::make_shared<TINDXThread>(Passkey{}, Owner, Mode, std::move(OnTerminate));
  if (!CreateSuspended) job->Resume();
  return job;
}

TINDXThread::TINDXThread(Passkey, TIndxJobHost& Owner, TIndxThreadMode Mode,
                         TOnTerminate OnTerminate)
    : Owner(Owner),
      Mode(Mode),
      Log(Owner.IndxLog()),
      on_terminate_(std::move(OnTerminate)),
      idle_event_(platform::NamedEvent::Create(kIdleEventName, /*manual_reset=*/false,
                                               /*initially_signalled=*/false)) {}

TINDXThread::~TINDXThread() {
  if (!thread_.joinable()) return;
  // The last holder was the job's own thread: it ends right after this.
  if (thread_.get_id() == std::this_thread::get_id()) {
    thread_.detach();
  } else {
    thread_.join();
  }
}

bool TINDXThread::Resume() {
  std::lock_guard<std::mutex> lock(start_lock_);
  if (started_.load(std::memory_order_relaxed)) return false;
  started_.store(true, std::memory_order_release);
  try {
    thread_ = std::thread([self = shared_from_this()] { self->ThreadMain(); });
    return true;
  } catch (const std::exception& e) {
    Log([&] { return std::string("Exception TINDXThread.Resume ") + e.what(); }, TIndxLog::kError);
  }
  // No thread: the job ends unrun, through its completion step as usual.
  auto done = platform::Synchronize([this] { DoTerminate(); });
  if (!done.ok())
    Log([&] { return "Exception TINDXThread.DoTerminate " + done.error(); }, TIndxLog::kError);
  if (TIndxThreadSlots* slots = slots_.load(std::memory_order_acquire)) slots->Clear(slot_, this);
  MarkFinished();
  return false;
}

bool TINDXThread::WaitFor(std::chrono::milliseconds Timeout) {
  return platform::WaitServingMainThread([this] { return Finished(); }, Timeout);
}

void TINDXThread::RequestStop(bool DiscardResults) {
  Discard.store(DiscardResults, std::memory_order_relaxed);
  Terminate();
}

void TINDXThread::ThreadMain() {
  Execute();
  auto done = platform::Synchronize([this] { DoTerminate(); });
  if (!done.ok()) {
    Log([&] { return "Exception TINDXThread.DoTerminate " + done.error(); }, TIndxLog::kError);
    // The main thread did not run the step (the program is closing): free
    // the slot anyway so that nobody waits for it for ever.
    if (TIndxThreadSlots* slots = slots_.load(std::memory_order_acquire)) slots->Clear(slot_, this);
  }
  MarkFinished();
}

void TINDXThread::DoTerminate() {
  if (TIndxThreadSlots* slots = slots_.load(std::memory_order_acquire)) slots->Clear(slot_, this);
  if (on_terminate_) on_terminate_(shared_from_this());
}

// The end is published before the waiters are woken, so that no wake is
// lost; a waiter that sees it at once may go away, and the process may end,
// while this thread still wakes: the wake touches only state that is never
// destroyed, and nothing of this object is used after the store.
void TINDXThread::MarkFinished() {
  finished_.store(true, std::memory_order_release);
  platform::WakeMainThreadWaiters();
}

void TINDXThread::Execute() {
  RunGuarded("Exception TINDXThread.Execute", Log.At(TIndxLog::kError), [&] {
    switch (Mode) {
      case TIndxThreadMode::IndexingRun:
        ExecuteRun();
        break;
      case TIndxThreadMode::LiveQueue:
        ExecuteLiveQueue();
        break;
      case TIndxThreadMode::Stop:
        Log("[INDX_THREAD] Try Indx_Stop", TIndxLog::kDetail);
        Owner.Indx_Stop(Discard.load(std::memory_order_relaxed));
        Log("[INDX_THREAD] Indx_Stop", TIndxLog::kDetail);
        break;
      case TIndxThreadMode::ApplySettings:
        Log("[INDX_THREAD] Try Indx_Uppars", TIndxLog::kDetail);
        Owner.Indx_Uppars();
        Log("[INDX_THREAD] Indx_Uppars", TIndxLog::kDetail);
        break;
      case TIndxThreadMode::SaveLiveChanges:
        ExecuteSaveLiveChanges();
        break;
      default:
        Log(
            [&] {
              return "[INDX_THREAD] Unknown job " + std::to_string(static_cast<int32_t>(Mode));
            },
            TIndxLog::kDetail);
        break;
    }
  });
  StopIdleWatch();
  CloseThreadState();
}

void TINDXThread::ExecuteRun() {
  OpenThreadState();
  StartIdleWatch();
  bool terminated = true;
  if (Owner.New_Indx_Start(WorkMode)) {
    // The work mode has changed: let the idle watch look again now.
    if (platform::IdleMonitor* monitor = Owner.IdleMonitor()) monitor->SampleNow();
    int32_t rows = 0;
    int64_t postings = 0;
    Owner.MemorySizes(rows, postings);
    Log(
        [&] {
          return "[INDX_THREAD] Begin Indexing wcount=" + std::to_string(rows) +
                 ", docspossize=" + std::to_string(postings);
        },
        TIndxLog::kDetail);
    if (Owner.INDX_SPIDER_FIRST_STEP(this)) {
      Owner.INDX_INSERT_DOC(this);
      for (;;) {
        if (!Owner.INDX_SPIDER_GO(this)) {
          terminated = IsTerminated();
          break;
        }
        if (IsTerminated()) break;
        Owner.INDX_INSERT_DOC(this);
        if (IsTerminated()) break;
      }
      if (terminated) Log("[INDX_THREAD] Thread Terminated Try Indx_Finish", TIndxLog::kDetail);
    }
  }
  Log("[INDX_THREAD] Try Indx_Finish", TIndxLog::kDetail);
  Owner.New_Indx_Finish(this, terminated, Discard.load(std::memory_order_relaxed),
                        [](TINDXThread* thread) { thread->FinishStatus(); });
  Log("[INDX_THREAD] Indx_Finish", TIndxLog::kDetail);
}

void TINDXThread::ExecuteLiveQueue() {
  OpenThreadState();
  StartIdleWatch();
  bool terminated = false;
  for (;;) {
    // A wake from here on makes the wait below return at once: a record
    // queued while this pass ends is not left waiting.
    {
      std::lock_guard<std::mutex> lock(live_lock_);
      live_woken_ = false;
    }
    Owner.FLash_Indx_Anal();
    while (!terminated && Owner.INDX_SPIDER_GO(this)) {
      terminated = IsTerminated();
      if (terminated) break;
      Owner.INDX_INSERT_DOC(this);
      terminated = IsTerminated();
    }
    if (terminated || !WaitForLiveRecord()) break;
  }
  terminated = terminated || IsTerminated();
  if (terminated) Log("[INDX_THREAD] Thread Terminated Try FLash_Indx_Finish", TIndxLog::kDetail);
  Owner.FreeLiveWalkers();
  Log("[INDX_THREAD] FLash_Indx_Finish", TIndxLog::kDetail);
}

bool TINDXThread::WaitForLiveRecord() {
  std::unique_lock<std::mutex> lock(live_lock_);
  live_cv_.wait_for(lock, kLiveLinger, [this] { return live_woken_ || IsTerminated(); });
  return live_woken_ && !IsTerminated();
}

void TINDXThread::WakeLive() {
  {
    std::lock_guard<std::mutex> lock(live_lock_);
    live_woken_ = true;
  }
  live_cv_.notify_one();
}

void TINDXThread::ExecuteSaveLiveChanges() {
  if (Owner.CurrentWorkMode() != kWorkModeLive || (Owner.IsDocsSaved() && Owner.IsWordsSaved())) {
    Log("[INDX_THREAD] Nothing To Save", TIndxLog::kDetail);
    return;
  }
  Owner.StopMonitors();
  SyncStatus();
  Owner.FLash_Indx_Finish(kWorkModeNone, /*StopMonitors=*/true, /*Fast=*/false);
  SyncStatus();
  Log("[INDX_THREAD] FLash_Indx_Finish", TIndxLog::kDetail);
}

// ---- status and log ----

void TINDXThread::SyncStatus() {
  auto done = platform::Synchronize([this] { Owner.StatusUpdate(); });
  if (!done.ok())
    Log([&] { return "Exception TINDXThread.SyncStatus " + done.error(); }, TIndxLog::kError);
}

void TINDXThread::SetStatusMessage(std::string_view Text) {
  Owner.StatusSetMessage(Text);
  SyncStatus();
}

void TINDXThread::FinishStatus() {
  Owner.StatusSetPhaseMessage("Finish Indexing...");
  SyncStatus();
}

TLogTo TINDXThread::JobLog() {
  return Owner.IndxLog();
}

// ---- "zelmar_indx_thread_state" ----

void TINDXThread::OpenThreadState() {
  std::lock_guard<std::mutex> lock(state_lock_);
  // An event of that name that still exists is opened as it is; setting it
  // at once makes it signalled either way.
  thread_state_event_ = platform::NamedEvent::Create(kThreadStateEventName, /*manual_reset=*/true,
                                                     /*initially_signalled=*/true);
  thread_state_event_.Set();
  // A stop that came before the event was open found nothing to reset.
  if (IsTerminated()) thread_state_event_.Reset();
}

void TINDXThread::CloseThreadState() {
  std::lock_guard<std::mutex> lock(state_lock_);
  thread_state_event_.Close();
}

void TINDXThread::OnTerminateRequested() {
  {
    std::lock_guard<std::mutex> lock(state_lock_);
    if (thread_state_event_) thread_state_event_.Reset();
  }
  SetIdleWaitWanted(false);
  idle_event_.Set();  // ends a running idle wait, or the next one at once
  {
    // Taken so that a live job between its test and its wait sees the stop.
    std::lock_guard<std::mutex> lock(live_lock_);
  }
  live_cv_.notify_one();  // ends a live job's wait for a record
}

// ---- idle wait ----

int32_t TINDXThread::RequiredIdle() const {
  TIndxIdleSettings settings = Owner.IdleSettings();
  return Owner.IsActiveApplication() ? settings.IdleActive : settings.IdlePassive;
}

int32_t TINDXThread::WantedThreshold() const {
  if (IsTerminated()) return 0;
  TIndxIdleSettings settings = Owner.IdleSettings();
  if (!settings.CheckSystemIdle || Owner.CurrentWorkMode() == kWorkModeLive) return 0;
  return Owner.IsActiveApplication() ? settings.IdleActive : settings.IdlePassive;
}

void TINDXThread::StartIdleWatch() {
  platform::IdleMonitor* monitor = Owner.IdleMonitor();
  if (!monitor) return;
  idle_watch_ = monitor->WatchActivity(
      [this] { return static_cast<std::int64_t>(WantedThreshold()); },
      [this](bool user_active) { SetIdleWaitWanted(user_active && !IsTerminated()); });
}

void TINDXThread::StopIdleWatch() {
  idle_watch_.Stop();
  SetIdleWaitWanted(false);
}

double TINDXThread::IdleWaitSlow() {
  platform::IdleMonitor* monitor = Owner.IdleMonitor();
  if (IsTerminated() || !Owner.IdleSettings().CheckSystemIdle ||
      Owner.CurrentWorkMode() == kWorkModeLive || !monitor || !monitor->IsAvailable())
    return 0.0;
  using Clock = std::chrono::steady_clock;
  const Clock::time_point start = Clock::now();
  auto seconds = [start] { return std::chrono::duration<double>(Clock::now() - start).count(); };
  bool waited = false;
  for (;;) {
    // Reset before looking at the stop request and the settings: a stop or a
    // settings change from here on leaves the event set, and the wait below
    // ends at once.
    idle_event_.Reset();
    if (IsTerminated() || !Owner.IdleSettings().CheckSystemIdle) {
      SyncStatus();
      return seconds();
    }
    const int32_t required = RequiredIdle();
    bool failed = false;
    const int32_t idle = GetIdleTime(monitor, failed, 0);
    if (failed) {
      if (waited) SyncStatus();
      return seconds();
    }
    if (idle >= required) break;
    char text[160];
    std::snprintf(text, sizeof text, kIdleWaitMessage, static_cast<int>(required / 1000));
    Owner.StatusSetPhaseMessage(text);
    SyncStatus();
    idle_event_.Wait(static_cast<uint32_t>(required));
    Owner.StatusSetPhaseMessage("");
    waited = true;
  }
  return seconds();
}
