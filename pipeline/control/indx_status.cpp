// TINDXStatus: the choice of the status text.
#include "pipeline/control/indx_status.h"

#include <cmath>
#include <cstdio>
#include <utility>

#include "engine/common/indx_types.h"
#include "pipeline/control/indx_thread.h"

namespace {

// Elapsed time as "hh:nn:ss"; hours keep counting past 24.
std::string Elapsed(double Days) {
  // Written as a negation so that NaN, like a negative span after the clock was set back, counts
  // as zero.
  if (!(Days > 0)) Days = 0;
  // The small addend keeps a whole second that the day fraction holds slightly too low from being
  // floored to the one before. 1.5 days gives 129600 seconds, shown as "36:00:00".
  const long long total = static_cast<long long>(std::floor(Days * 86400.0 + 1e-6));
  char buf[48];
  std::snprintf(buf, sizeof buf, "%02lld:%02lld:%02lld", total / 3600, (total / 60) % 60,
                total % 60);
  return buf;
}

}  // namespace

TINDXStatus::TINDXStatus(TStateProc State, TStatusControl StatusControl)
    : state_(std::move(State)), control_(std::move(StatusControl)) {}

void TINDXStatus::SetMessage(std::string_view Text) {
  platform::RecursiveLockGuard lock(lock_);
  message_ = Text;
}

void TINDXStatus::SetPhaseMessage(std::string_view Text) {
  platform::RecursiveLockGuard lock(lock_);
  phase_message_ = Text;
}

void TINDXStatus::ClearMessages() {
  platform::RecursiveLockGuard lock(lock_);
  message_.clear();
  phase_message_.clear();
}

std::string TINDXStatus::StatusText(const TIndxStatusState& State, std::string_view Message,
                                    std::string_view PhaseMessage) {
  if (State.RunBusy) {
    // Tested before the work mode: the save job does its work while the mode is still live, and
    // would otherwise read "Index updating...".
    if (State.RunJob == static_cast<int32_t>(TIndxThreadMode::SaveLiveChanges))
      return "Saving changes...";
    if (State.WorkMode == kWorkModeLive) return "Index updating...";
    // The phase message outranks the plain one, and either hides the save phase and the progress
    // counts.
    if (!PhaseMessage.empty()) return std::string(PhaseMessage);
    if (!Message.empty()) return std::string(Message);
    std::string text = State.WorkMode == kWorkModeRebuild ? "Index Rebuilding:" : "Index Updating:";
    switch (State.SavePhase) {
      case kSavePhaseDictionary:
        return text + "Saving dictionary...";
      case kSavePhaseItems:
        return text + "Saving items...";
      case kSavePhaseViews:
        return text + "Saving views...";
      default:
        break;
    }
    // With 2048 KB, 10 items and 0.0625 days in update mode: "Index Updating: processed 2048 KB in
    // 10 items at 01:30:00".
    return text + " processed " + std::to_string(State.ProcessedKB) + " KB in " +
           std::to_string(State.ProcessedItems) + " items at " +
           Elapsed(State.Now - State.RunStartTime);
  }
  if (!State.Problem.empty()) return State.Problem;
  if (State.IndexDamaged) return State.TimersStopped ? kIndexDamagedStopped : kIndexDamaged;
  if (State.TimersStopped) return kStoppedByUser;
  return State.IdleText;
}

void TINDXStatus::UpdateStatus() {
  // Fetched before lock_ is taken, so the callback does not run under it.
  const TIndxStatusState state = state_ ? state_() : TIndxStatusState{};
  std::string text;
  {
    platform::RecursiveLockGuard lock(lock_);
    text = StatusText(state, message_, phase_message_);
    // Cleared under the same hold that read them, so a message set meanwhile by another thread
    // waits for the next update.
    message_.clear();
    phase_message_.clear();
  }
  if (control_) control_(text);
}
