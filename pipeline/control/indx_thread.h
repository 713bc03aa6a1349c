// TINDXThread: one indexing job on a thread of its own (std::thread). The
// starters (main thread, timer threads, monitor and add-in threads) create a
// job suspended, put it into its engine slot (TIndxThreadSlots::TryFill),
// set IndexName / WorkMode, and Resume it; the job runs Execute, then on the
// main thread its slot is cleared and its completion handler runs (the job's
// thread waits for that), and only then does the job count as ended
// (Finished, WaitFor).
//
// Ownership. Jobs live in shared_ptrs: the running thread holds one until its
// very last step, the slot holds one until the completion step, and a
// stopper that took the job from its slot holds its own, so the object
// outlives every user (a job frees itself when the last holder lets go).
// The destructor joins the thread, or detaches it when it runs on the job's
// own thread (which then ends at once).
//
// Idle wait. The store, the crawler and the readers call IdleWait once per
// character; its fast path is one atomic load of IdleWaitWanted, which a
// watch on the host's IdleMonitor keeps true only while a wait could be
// needed (idle checking on, a source available, work mode not 1, not
// stopped, the user active below the threshold). The slow path waits on
// "zelmar_event" (auto-reset): it resets the event before it looks at the
// stop request and the settings, so a stop (Terminate, which sets the event)
// or a settings change (the engine sets the event after the new values are
// in place) that comes at any moment ends the wait at once.
//
// Job 6 serves the live queue in passes: when a pass finds the queue empty
// the job waits up to kLiveLinger for a record before it ends, and the
// engine wakes it (WakeLive) when a report finds the run slot taken by it.
// Changes that come one after another, each after the last was served, so
// share one job instead of starting a thread each.
//
// "zelmar_indx_thread_state" (manual reset): jobs 1 and 6 open or create it
// and set it while they run; a stop request resets it so that a converter
// that polls it gives up; the job closes its handle when it ends.
#pragma once

#include <atomic>
#include <chrono>
#include <concepts>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

#include "engine/common/indx_base_thread.h"
#include "pipeline/control/indx_job_host.h"
#include "platform/idle_time.h"
#include "platform/log.h"
#include "platform/main_dispatcher.h"
#include "platform/named_event.h"

class TIndxThreadSlots;

// The job codes. Any other code makes the thread end at once.
enum class TIndxThreadMode : int32_t {
  IndexingRun = 1,      // RunThread
  Stop = 4,             // StopThread
  LiveQueue = 6,        // RunThread
  ApplySettings = 7,    // SettingsThread
  SaveLiveChanges = 8,  // RunThread
};

// The engine's slots.
enum class TIndxThreadSlot : int { Run = 0, Stop = 1, Settings = 2 };

inline constexpr const char* kIdleEventName = "zelmar_event";
inline constexpr const char* kThreadStateEventName = "zelmar_indx_thread_state";

// Milliseconds since the user's last keyboard or mouse input, as the monitor
// last sampled it. No monitor, no source or no answer: Failed := True and
// the result is Default; otherwise Failed := False.
int32_t GetIdleTime(const platform::IdleMonitor* Monitor, bool& Failed, int32_t Default);

class TINDXThread final : public TIndxBaseThread, public std::enable_shared_from_this<TINDXThread> {
  struct Passkey {};

 public:
  // Runs on the main thread when the job has ended, after its slot was
  // cleared.
  using TOnTerminate = std::function<void(const std::shared_ptr<TINDXThread>& Sender)>;

  // A job for Owner (which must outlive it); unless CreateSuspended it starts
  // at once.
  static std::shared_ptr<TINDXThread> Create(TIndxJobHost& Owner, bool CreateSuspended,
                                             TIndxThreadMode Mode, TOnTerminate OnTerminate);
  TINDXThread(Passkey, TIndxJobHost& Owner, TIndxThreadMode Mode, TOnTerminate OnTerminate);
  ~TINDXThread() override;

  // Starts the thread; false when it was started before or could not start
  // (then the job ends as if it had run: its slot is cleared and its
  // completion handler runs).
  bool Resume();
  bool Started() const { return started_.load(std::memory_order_acquire); }
  // The job and its completion step are over.
  bool Finished() const { return finished_.load(std::memory_order_acquire); }
  // Waits until Finished (a job that was never resumed is waited for until
  // it is); on the main thread it keeps running the queued main-thread calls
  // meanwhile. False on timeout.
  bool WaitFor(std::chrono::milliseconds Timeout = platform::kWaitForever);

  // Job 6: a record was queued while this job holds the run slot; a job
  // that waits for one serves the queue again. Any thread.
  void WakeLive();
  // How long job 6 waits for a record once the queue is empty.
  static constexpr std::chrono::milliseconds kLiveLinger{20};

  // Asks the job to stop with the given discard request: Discard, then
  // Terminate (which resets "zelmar_indx_thread_state" and sets
  // "zelmar_event"). Any thread.
  void RequestStop(bool DiscardResults);

  // Status: the text goes to the host's status line, then the line is
  // updated on the main thread and the job waits for it.
  void SyncStatus();
  void SetStatusMessage(std::string_view Text) override;
  void FinishStatus();
  // The engine log.
  TLogTo JobLog() override;

  // ---- fields ----
  TIndxJobHost& Owner;
  // Set by the starter before Resume, not changed afterwards.
  std::string IndexName;
  int32_t WorkMode = 0;
  // Job 1: throw the results away at the end (a stopper may set it while the
  // job runs); job 4: the discard request to pass on.
  std::atomic<bool> Discard{false};
  const TIndxThreadMode Mode;
  // The engine log, for the job's lines.
  TLogTo Log;

  static constexpr const char* kIdleWaitMessage =
      "Indexing will resume after the computer has been idle for at least %d second(s).";

 protected:
  double IdleWaitSlow() override;
  void OnTerminateRequested() override;

 private:
  friend class TIndxThreadSlots;

  void ThreadMain();
  void Execute();
  void ExecuteRun();
  void ExecuteLiveQueue();
  void ExecuteSaveLiveChanges();
  // Job 6, its queue served: waits up to kLiveLinger for WakeLive or a
  // stop; true when woken by a record and not stopped.
  bool WaitForLiveRecord();
  // The completion step, on the main thread.
  void DoTerminate();
  void MarkFinished();

  void OpenThreadState();
  void CloseThreadState();
  void StartIdleWatch();
  void StopIdleWatch();
  // The threshold that applies now; 0 when no wait is wanted.
  int32_t WantedThreshold() const;
  int32_t RequiredIdle() const;

  TOnTerminate on_terminate_;
  // Filled by TIndxThreadSlots::TryFill before Resume.
  std::atomic<TIndxThreadSlots*> slots_{nullptr};
  TIndxThreadSlot slot_ = TIndxThreadSlot::Run;

  platform::NamedEvent idle_event_;  // "zelmar_event"
  std::mutex state_lock_;            // guards thread_state_event_
  platform::NamedEvent thread_state_event_;
  platform::IdleMonitor::Watch idle_watch_;  // job thread only

  std::mutex live_lock_;  // guards live_woken_
  std::condition_variable live_cv_;
  bool live_woken_ = false;

  std::atomic<bool> started_{false};
  std::atomic<bool> finished_{false};
  std::mutex start_lock_;  // one Resume at a time
  std::thread thread_;
};
