// TTimerThread: the wait-and-call loop of one timer.
#include "pipeline/timers/timer_thread.h"

#include <exception>
#include <system_error>
#include <utility>

#include "pipeline/timers/my_timers.h"

TTimerKind TTimerKinds(int32_t Id) {
  static constexpr TTimerKind kKinds[] = {
      kTimerOneShot,  kTimerPeriodic, kTimerPeriodic, kTimerPeriodic, kTimerPeriodic,
      kTimerPeriodic, kTimerOneShot,  kTimerPeriodic, kTimerOneShot,  kTimerPeriodic};
  if (Id < 1 || Id > 10) return kTimerNone;
  return kKinds[Id - 1];
}

TTimerThread::TTimerThread(int32_t Id_, int32_t IntervalMs_, TOnTimer OnTimer_, TTimerKind Kind_,
                           TMyTimers* Owner)
    : Id(Id_),
      IntervalMs(IntervalMs_),
      OnTimer(std::move(OnTimer_)),
      Kind(Kind_),
      owner_(Owner),
      // Unnamed: an event of this timer alone, whatever the moment it is made.
      event_(platform::NamedEvent::Create("", /*manual_reset=*/false,
                                          /*initially_signalled=*/false)) {}

TTimerThread::~TTimerThread() {
  Join();
}

bool TTimerThread::Resume() {
  if (!event_.Valid()) return false;
  try {
    thread_ = std::thread([this] { Execute(); });
  } catch (const std::system_error&) {
    return false;
  }
  return true;
}

void TTimerThread::Terminate() {
  terminated_.store(true, std::memory_order_release);
  event_.Set();
}

void TTimerThread::Join() {
  if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) thread_.join();
}

void TTimerThread::Execute() {
  owner_->Timers_List_Proc(TMyTimers::kTimerThreadStarted, this);
  const uint32_t wait_ms = static_cast<uint32_t>(IntervalMs);
  if (Kind == kTimerOneShot) {
    event_.Reset();
    // A stop whose wake-up the reset cleared is seen here.
    if (!Terminated()) event_.Wait(wait_ms);
    if (OnTimer && !Terminated()) {
      try {
        OnTimer(this);
      } catch (...) {
        // A one-shot handler's failure ends nothing more than its one call.
      }
    }
  } else {
    while (!Terminated()) {
      event_.Reset();
      if (!Terminated()) event_.Wait(wait_ms);
      if (!OnTimer || Terminated()) continue;
      try {
        OnTimer(this);
      } catch (...) {
        // A periodic handler that fails ends its timer.
        break;
      }
    }
  }
  owner_->Timers_List_Proc(TMyTimers::kTimerThreadEnded, this);
  finished_.store(true, std::memory_order_release);
}
