// The arming rule of the scheduled runs.
#include "pipeline/timers/run_timers.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "pipeline/timers/timer_thread.h"

int64_t TimeLeft(int64_t IntervalMs, double LastDate, double Now) {
  // Dates count in days, so the difference is scaled to milliseconds: with an interval of
  // 3,600,000 and a LastDate half an hour before Now, 1,800,000 is left.
  const double left =
      static_cast<double>(IntervalMs) - (Now - LastDate) * 24.0 * 60.0 * 60.0 * 1000.0;
  if (std::isnan(left)) return IntervalMs;
  if (left >= static_cast<double>(IntervalMs)) return IntervalMs;
  // Converting a double outside the int64_t range is undefined, so a hugely overdue value stops at
  // this floor and stays negative.
  if (left <= static_cast<double>(std::numeric_limits<int64_t>::min() / 2))
    return std::numeric_limits<int64_t>::min() / 2;
  return static_cast<int64_t>(std::trunc(left));
}

namespace {

// A delay that is not overdue, as a timer takes it.
int32_t TimerDelay(int64_t Ms) {
  // Zero becomes 1, because StartTimer refuses an interval below 1 ms; longer delays are capped at
  // the int32_t maximum, about 24.8 days.
  return static_cast<int32_t>(std::clamp<int64_t>(Ms, 1, std::numeric_limits<int32_t>::max()));
}

}  // namespace

TRunTimerPlan PlanRunTimers(const TRunTimerInputs& In) {
  TRunTimerPlan plan;
  if (In.TimersStopped) return plan;
  if (In.RebuildSoon) {
    plan.RebuildMs = kRunSoonMs;
    return plan;
  }
  if (In.RunInterrupted) {
    plan.UpdateMs = kRunSoonMs;
    plan.ClearRunInterrupted = true;
    return plan;
  }
  const int64_t update_left = TimeLeft(In.UpdateIntervalMs, In.LastUpdateDate, In.Now);
  const int64_t rebuild_left = TimeLeft(In.RebuildIntervalMs, In.LastRebuildDate, In.Now);
  // Tested before the update, so when both are overdue only the rebuild is armed.
  if (rebuild_left < 0 && In.RebuildEnabled) {
    plan.RebuildMs = kRunSoonMs;
    return plan;
  }
  if (update_left < 0) {
    plan.UpdateMs = kRunSoonMs;
    return plan;
  }
  plan.UpdateMs = TimerDelay(update_left);
  if (In.RebuildEnabled) plan.RebuildMs = TimerDelay(rebuild_left);
  return plan;
}
