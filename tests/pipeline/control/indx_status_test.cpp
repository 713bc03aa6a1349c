// TINDXStatus: the text chosen for each engine state, and messages that are
// shown by exactly one update.
#include "pipeline/control/indx_status.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

// Run times are counted in days, so a difference of 125 * kSecondDays is 125 seconds, which the
// progress text shows as 00:02:05.
constexpr double kSecondDays = 1.0 / 86400.0;

// Gives a state with a job running and fixed figures, so that the progress text is fully
// predictable: 1234 KB, 56 items and 125 seconds since the start. Phase 0 means nothing is being
// saved; phases 1 to 3 replace the progress figures with a saving text.
TIndxStatusState Busy(int32_t Job, int32_t Mode, int32_t Phase = 0) {
  TIndxStatusState s;
  s.RunBusy = true;
  s.RunJob = Job;
  s.WorkMode = Mode;
  s.SavePhase = Phase;
  s.ProcessedKB = 1234;
  s.ProcessedItems = 56;
  s.RunStartTime = 46000.0;
  s.Now = 46000.0 + 125 * kSecondDays;
  return s;
}

TEST(IndxStatus, EachStateGivesItsText) {
  TIndxStatusState idle;
  TIndxStatusState stopped;
  stopped.TimersStopped = true;
  TIndxStatusState notice;
  notice.IdleText = "Some folders are not watched";
  TIndxStatusState stopped_notice = notice;
  stopped_notice.TimersStopped = true;
  TIndxStatusState busy_notice = Busy(1, 3);
  busy_notice.IdleText = "Some folders are not watched";
  TIndxStatusState long_run = Busy(1, 3);
  // 26 * 3600 + 61 is 93661 seconds, which has to print as 26:01:01. The hours count on past 23
  // instead of starting again at 00 each day.
  long_run.Now = long_run.RunStartTime + (26 * 3600 + 61) * kSecondDays;
  struct Case {
    const char* name;
    TIndxStatusState state;
    const char* message;
    const char* phase;
    const char* text;
  } cases[] = {
      {"update progress", Busy(1, 3), "", "",
       "Index Updating: processed 1234 KB in 56 items at 00:02:05"},
      {"rebuild progress", Busy(1, 2), "", "",
       "Index Rebuilding: processed 1234 KB in 56 items at 00:02:05"},
      {"rebuild saves its dictionary", Busy(1, 2, 1), "", "",
       "Index Rebuilding:Saving dictionary..."},
      {"update saves items", Busy(1, 3, 2), "", "", "Index Updating:Saving items..."},
      {"update saves views", Busy(1, 3, 3), "", "", "Index Updating:Saving views..."},
      {"phase message wins", Busy(1, 3), "Skipping /x", "Finish Indexing...", "Finish Indexing..."},
      {"message", Busy(1, 2), "Skipping /x", "", "Skipping /x"},
      {"live changes, whatever the messages", Busy(6, 1), "m", "p", "Index updating..."},
      {"saving live changes", Busy(8, 1), "m", "p", "Saving changes..."},
      {"stopped by the user", stopped, "m", "p", "Indexer stopped by user."},
      {"nothing running", idle, "m", "p", ""},
      {"the engine's notice while idle", notice, "m", "p", "Some folders are not watched"},
      {"a stop wins over the notice", stopped_notice, "", "", "Indexer stopped by user."},
      {"a job wins over the notice", busy_notice, "", "",
       "Index Updating: processed 1234 KB in 56 items at 00:02:05"},
      {"a run past a day", long_run, "", "",
       "Index Updating: processed 1234 KB in 56 items at 26:01:01"},
  };
  // The case name is added to the failure text, because all rows share this one expectation.
  for (const Case& c : cases)
    EXPECT_EQ(TINDXStatus::StatusText(c.state, c.message, c.phase), c.text) << c.name;
}

TEST(IndxStatus, AMessageIsShownByOneUpdateOnly) {
  TIndxStatusState state = Busy(1, 3);
  std::vector<std::string> shown;
  // The lambda holds state by reference, so the assignment further down changes what the next
  // UpdateStatus reads.
  TINDXStatus status([&] { return state; },
                     [&](std::string_view Text) { shown.emplace_back(Text); });
  char idle_text[128];
  // With 30 filled in, the text is 80 characters long and fits the buffer with its terminator.
  std::snprintf(idle_text, sizeof idle_text, TINDXStatus::kIdleWaitFormat, 30);
  status.SetPhaseMessage(idle_text);
  status.UpdateStatus();
  // The first update used up the phase message, so this one falls back to the progress text.
  status.UpdateStatus();
  status.SetMessage("Skipping /y");
  status.UpdateStatus();
  state = TIndxStatusState{};
  state.TimersStopped = true;
  status.SetMessage("never shown");
  status.ClearMessages();
  status.UpdateStatus();
  // Four updates give four texts: every UpdateStatus here reaches the callback once, whether or
  // not a message was pending.
  ASSERT_EQ(shown.size(), 4u);
  EXPECT_EQ(shown[0],
            "Indexing will resume after the computer has been idle for at least 30 second(s).");
  EXPECT_EQ(shown[1], "Index Updating: processed 1234 KB in 56 items at 00:02:05");
  EXPECT_EQ(shown[2], "Skipping /y");
  EXPECT_EQ(shown[3], "Indexer stopped by user.");
}

}  // namespace
