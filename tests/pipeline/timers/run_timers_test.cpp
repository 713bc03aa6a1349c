// The arming rule of the scheduled runs, and the time left until an
// interval has passed (with the clock set back).
#include "pipeline/timers/run_timers.h"

#include <cstdint>

#include <gtest/gtest.h>

#include "pipeline/timers/timer_thread.h"

namespace {

// Pins down how a last-run date and an interval become a timer delay, first in TimeLeft alone and
// then in PlanRunTimers through a table of states. Every moment is passed in as a day number
// relative to kNow, so no result hangs on the real clock. Inputs builds a baseline state, and some
// cases set a flag on top of it.
constexpr int64_t kDayMs = 86400000;
constexpr double kNow = 46000.5;  // a TDateTime
constexpr double kHourDays = 1.0 / 24.0;

TEST(TimeLeft, CountsDownFromTheIntervalAndGoesNegativeWhenOverdue) {
  // Within a millisecond: the dates are day fractions.
  EXPECT_NEAR(TimeLeft(kDayMs, kNow - kHourDays, kNow), kDayMs - 3600000, 1);
  EXPECT_NEAR(TimeLeft(kDayMs, kNow - 25 * kHourDays, kNow), -3600000, 1);
  // Months overdue is still overdue, not a wrapped-around positive delay.
  EXPECT_LT(TimeLeft(1296000000, kNow - 400.0, kNow), 0);
  // The 400-day case leaves 15 - 400 = -385 days, about -33 billion ms, which needs 64 bits. A
  // zero date goes further still, to 15 - 46000.5 days.
  EXPECT_LT(TimeLeft(1296000000, 0.0, kNow), 0);
}

TEST(TimeLeft, AClockSetBackGivesAtMostTheInterval) {
  // Uncapped, this would be 1 + 30 = 31 days.
  EXPECT_EQ(TimeLeft(kDayMs, kNow + 30.0, kNow), kDayMs);
  EXPECT_EQ(TimeLeft(1296000000, kNow + 3650.0, kNow), 1296000000);
  EXPECT_EQ(TimeLeft(kDayMs, kNow, kNow), kDayMs);
}

struct PlanCase {
  const char* name;
  TRunTimerInputs in;
  // In both delays -1 means that the timer is not armed.
  int32_t rebuild_ms;
  int32_t update_ms;
  bool clear_interrupted;
};

TRunTimerInputs Inputs(double UpdateAgoDays, double RebuildAgoDays, bool RebuildOn) {
  TRunTimerInputs in;
  in.RebuildEnabled = RebuildOn;
  in.UpdateIntervalMs = kDayMs;
  in.RebuildIntervalMs = 7 * kDayMs;
  // A negative age puts the date after kNow, which is how the set-back clock is modelled.
  in.LastUpdateDate = kNow - UpdateAgoDays;
  in.LastRebuildDate = kNow - RebuildAgoDays;
  in.Now = kNow;
  return in;
}

TEST(PlanRunTimers, ArmsTheTimersTheStateCallsFor) {
  // Both runs are overdue and RebuildSoon is set, so only TimersStopped can keep the plan empty.
  TRunTimerInputs stopped = Inputs(3, 30, true);
  stopped.TimersStopped = true;
  stopped.RebuildSoon = true;
  TRunTimerInputs soon = Inputs(0.1, 1, true);
  soon.RebuildSoon = true;
  TRunTimerInputs interrupted = Inputs(0.1, 1, true);
  interrupted.RunInterrupted = true;
  TRunTimerInputs back = Inputs(-30, -30, true);

  // When both runs are overdue (25 of 24 hours, 8 of 7 days) only the rebuild is armed. Whole and
  // half days are exact in a double, so exact comparison works: 7 - 1 days gives 518400000 ms.
  const PlanCase cases[] = {
      {"stopped by the user", stopped, -1, -1, false},
      {"rebuild due at start-up", soon, kRunSoonMs, -1, false},
      {"last run interrupted", interrupted, -1, kRunSoonMs, true},
      {"update overdue by an hour", Inputs(25 * kHourDays, 1, true), -1, kRunSoonMs, false},
      {"rebuild overdue", Inputs(25 * kHourDays, 8, true), kRunSoonMs, -1, false},
      {"rebuild overdue but off", Inputs(0.5, 8, false), -1, static_cast<int32_t>(kDayMs / 2),
       false},
      {"both ahead", Inputs(0.5, 1, true), static_cast<int32_t>(6 * kDayMs),
       static_cast<int32_t>(kDayMs / 2), false},
      {"clock set back", back, static_cast<int32_t>(7 * kDayMs), static_cast<int32_t>(kDayMs),
       false},
  };
  for (const PlanCase& c : cases) {
    const TRunTimerPlan plan = PlanRunTimers(c.in);
    EXPECT_EQ(plan.RebuildMs, c.rebuild_ms) << c.name;
    EXPECT_EQ(plan.UpdateMs, c.update_ms) << c.name;
    EXPECT_EQ(plan.ClearRunInterrupted, c.clear_interrupted) << c.name;
  }
}

}  // namespace
