// The arming rule of the scheduled runs: from the intervals, the dates of
// the last update and rebuild and the engine's flags, which of the rebuild
// timer and the update timer is armed, and with what delay. Pure: the
// engine applies the plan to its TMyTimers.
#pragma once

#include <cstdint>

// Milliseconds until IntervalMs has passed since LastDate (TDateTime) at
// Now; negative when overdue (by any length of time). When the clock went
// back (LastDate lies after Now) it is at most IntervalMs, so a delay handed
// to a timer never exceeds the interval.
int64_t TimeLeft(int64_t IntervalMs, double LastDate, double Now);

struct TRunTimerInputs {
  bool TimersStopped = false;   // the user stopped indexing
  bool RebuildSoon = false;     // a rebuild is due at start-up
  bool RunInterrupted = false;  // the last run did not finish, or the index is new
  bool RebuildEnabled = false;  // indx_rebuild
  int64_t UpdateIntervalMs = 0;
  int64_t RebuildIntervalMs = 0;
  double LastUpdateDate = 0;
  double LastRebuildDate = 0;
  double Now = 0;
};

struct TRunTimerPlan {
  // The delays of the timers to arm; -1: not armed.
  int32_t RebuildMs = -1;
  int32_t UpdateMs = -1;
  // The run-interrupted flag has been used up.
  bool ClearRunInterrupted = false;
};

// The plan for one SetRunTimers that does not stop everything (the run
// timers are stopped before it is applied).
TRunTimerPlan PlanRunTimers(const TRunTimerInputs& In);
