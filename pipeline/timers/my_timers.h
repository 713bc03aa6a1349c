// TMyTimers: the engine's timers, by id (timer_thread.h has the table of
// ids, kinds and intervals). StartTimer arms a timer unless one with that id
// runs; StopTimer stops it at once, so that the same id can be armed again
// right after. Every handler runs on its timer's own thread and must only
// queue work or start a job.
//
// The running list is changed only under the list lock; StartTimer and
// StopTimer test and change it atomically with respect to each other. The
// destructor stops every timer and waits for the threads, so a handler never
// outlives what it was given; it must not run on a timer thread of its own.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "pipeline/timers/timer_thread.h"
#include "platform/log.h"
#include "platform/recursive_lock.h"

class TMyTimers {
 public:
  // Log (not owned, may be null) receives the log lines.
  explicit TMyTimers(TLogTo Log);
  ~TMyTimers();
  TMyTimers(const TMyTimers&) = delete;
  TMyTimers& operator=(const TMyTimers&) = delete;

  // Arms timer Id (its kind from the table) with IntervalMs and OnTimer,
  // unless a timer with that id runs: then the running one keeps its
  // interval and handler. An id outside the table, an interval below 1 ms or
  // a thread that cannot start arms nothing (logged).
  void StartTimer(int32_t Id, int32_t IntervalMs, TTimerThread::TOnTimer OnTimer);
  // Stops the running timer Id: its handler is not called again and the id
  // counts as free at once.
  void StopTimer(int32_t Id);
  // The position of the running timer Id; -1 and false when none.
  bool FindTimer(int32_t Id, int32_t& Index);
  bool Running(int32_t Id);
  // The interval of the running timer Id; -1 when none runs.
  int32_t IntervalOf(int32_t Id);
  int32_t Count();
  // Stopped timers whose threads have not ended yet (a handler call under
  // way, or the wake-up not yet seen).
  int32_t StoppingCount();

  // What a timer thread tells its list.
  enum TTimersListKind : int32_t {
    // Listed unless it is there (StartTimer lists a timer before its thread
    // starts).
    kTimerThreadStarted = 1,
    // Taken off the running list.
    kTimerThreadEnded = 2,
  };
  // Called by the timer threads with a TTimersListKind.
  void Timers_List_Proc(int32_t Kind, TTimerThread* Timer);

 private:
  // Joins and frees the timers whose threads have ended (never the calling
  // thread's own).
  void Reap();

  TLogTo Log;
  platform::RecursiveMutex lock_;
  std::vector<std::shared_ptr<TTimerThread>> running_ GUARDED_BY(lock_);
  // Stopped or ended, waiting to be joined.
  std::vector<std::shared_ptr<TTimerThread>> done_ GUARDED_BY(lock_);
};
