// TTimerThread: one armed timer of TMyTimers. Its thread waits for the
// timer's interval on an event of its own (unnamed, so no two timers can
// share one) and then calls the handler on that thread: once for a one-shot
// timer, after every interval for a periodic one until it is stopped.
// Stopping marks the timer terminated and sets its event; a handler call
// that has begun finishes, no later one begins. TMyTimers creates, owns and
// joins every TTimerThread; nothing else does.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <thread>

#include "platform/named_event.h"

class TMyTimers;

// The kinds of timer, and the kind of each timer id (TTimerKinds).
enum TTimerKind : int32_t {
  kTimerNone = 0,  // not a timer id
  kTimerOneShot = 1,
  kTimerPeriodic = 2,
};
TTimerKind TTimerKinds(int32_t Id);

// The timer ids and the fixed intervals of the timer table.
enum TTimerId : int32_t {
  kTimerOEChanged = 1,    // one-shot, 20,000 ms: queue an Outlook Express scan
  kTimerRebuild = 4,      // periodic: the scheduled rebuild
  kTimerUpdate = 5,       // periodic: the scheduled update
  kTimerTempDirSvap = 6,  // periodic, 600,000 ms: the "TEMP" folder cleanup
  kTimerUpdateCheck = 8,  // periodic, 900,000 ms: the program update check
  kTimerGridShowDoc = 9,  // one-shot, 200 ms: show the selected row's document
  kTimerLiveRetry = 10,   // periodic, 30,000 ms: live changes a failed save held back
};
inline constexpr int32_t kOEChangedIntervalMs = 20000;
inline constexpr int32_t kTempDirSvapIntervalMs = 600000;
inline constexpr int32_t kUpdateCheckIntervalMs = 900000;
inline constexpr int32_t kGridShowDocIntervalMs = 200;
inline constexpr int32_t kLiveRetryIntervalMs = 30000;
// The delay of a run that is due now.
inline constexpr int32_t kRunSoonMs = 5000;

class TTimerThread {
 public:
  using TOnTimer = std::function<void(TTimerThread* Sender)>;

  TTimerThread(int32_t Id, int32_t IntervalMs, TOnTimer OnTimer, TTimerKind Kind, TMyTimers* Owner);
  // Joins the thread (TMyTimers destroys a timer only after it has ended or
  // been stopped).
  ~TTimerThread();
  TTimerThread(const TTimerThread&) = delete;
  TTimerThread& operator=(const TTimerThread&) = delete;

  // Starts the thread; false when it could not be created.
  bool Resume();
  // Marks the timer terminated and wakes its wait.
  void Terminate();
  bool Terminated() const { return terminated_.load(std::memory_order_acquire); }
  // The thread has left Execute (it can be joined at once).
  bool Finished() const { return finished_.load(std::memory_order_acquire); }
  std::thread::id ThreadId() const { return thread_.get_id(); }
  void Join();

  const int32_t Id;
  const int32_t IntervalMs;
  const TOnTimer OnTimer;
  const TTimerKind Kind;

 private:
  void Execute();

  TMyTimers* const owner_;
  platform::NamedEvent event_;
  std::atomic<bool> terminated_{false};
  std::atomic<bool> finished_{false};
  std::thread thread_;
};
