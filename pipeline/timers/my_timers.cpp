// TMyTimers: the running list, the stop that frees an id at once, and the
// joining of ended timer threads.
#include "pipeline/timers/my_timers.h"

#include <algorithm>
#include <string>
#include <thread>
#include <utility>

#include "platform/log.h"

TMyTimers::TMyTimers(TLogTo Log) : Log(Log) {}

TMyTimers::~TMyTimers() {
  std::vector<std::shared_ptr<TTimerThread>> all;
  {
    platform::RecursiveLockGuard lock(lock_);
    all = std::move(running_);
    running_.clear();
    all.insert(all.end(), done_.begin(), done_.end());
    done_.clear();
  }
  for (const auto& timer : all) timer->Terminate();
  // The threads may still take the list lock to leave the list; they find
  // themselves gone and end.
  for (const auto& timer : all) timer->Join();
}

void TMyTimers::StartTimer(int32_t Id, int32_t IntervalMs, TTimerThread::TOnTimer OnTimer) {
  Reap();
  const TTimerKind kind = TTimerKinds(Id);
  if (kind == kTimerNone || IntervalMs < 1) {
    Log(
        [&] {
          return "[StartTimer] not armed, id=" + std::to_string(Id) +
                 " interval=" + std::to_string(IntervalMs);
        },
        TIndxLog::kDetail);
    return;
  }
  platform::RecursiveLockGuard lock(lock_);
  int32_t index = -1;
  if (FindTimer(Id, index)) return;
  try {
    auto timer = std::make_shared<TTimerThread>(Id, IntervalMs, std::move(OnTimer), kind, this);
    // Listed before its thread starts, so that a second StartTimer of the
    // same id finds it.
    running_.push_back(timer);
    if (!timer->Resume()) {
      running_.pop_back();
      Log("[StartTimer] the timer thread could not start", TIndxLog::kError);
    }
  } catch (const std::exception& e) {
    Log([&] { return std::string("[StartTimer] the timer could not be created ") + e.what(); },
        TIndxLog::kError);
  } catch (...) {
    Log("[StartTimer] the timer could not be created", TIndxLog::kError);
  }
}

void TMyTimers::StopTimer(int32_t Id) {
  platform::RecursiveLockGuard lock(lock_);
  int32_t index = -1;
  if (!FindTimer(Id, index)) return;
  std::shared_ptr<TTimerThread> timer = running_[static_cast<size_t>(index)];
  running_.erase(running_.begin() + index);
  timer->Terminate();
  done_.push_back(std::move(timer));
}

bool TMyTimers::FindTimer(int32_t Id, int32_t& Index) {
  platform::RecursiveLockGuard lock(lock_);
  for (size_t i = 0; i < running_.size(); ++i) {
    if (running_[i]->Id == Id) {
      Index = static_cast<int32_t>(i);
      return true;
    }
  }
  Index = -1;
  return false;
}

bool TMyTimers::Running(int32_t Id) {
  int32_t index = -1;
  return FindTimer(Id, index);
}

int32_t TMyTimers::IntervalOf(int32_t Id) {
  platform::RecursiveLockGuard lock(lock_);
  int32_t index = -1;
  if (!FindTimer(Id, index)) return -1;
  return running_[static_cast<size_t>(index)]->IntervalMs;
}

int32_t TMyTimers::Count() {
  platform::RecursiveLockGuard lock(lock_);
  return static_cast<int32_t>(running_.size());
}

int32_t TMyTimers::StoppingCount() {
  platform::RecursiveLockGuard lock(lock_);
  return static_cast<int32_t>(
      std::count_if(done_.begin(), done_.end(),
                    [](const std::shared_ptr<TTimerThread>& t) { return !t->Finished(); }));
}

void TMyTimers::Timers_List_Proc(int32_t Kind, TTimerThread* Timer) {
  platform::RecursiveLockGuard lock(lock_);
  auto it =
      std::find_if(running_.begin(), running_.end(),
                   [Timer](const std::shared_ptr<TTimerThread>& t) { return t.get() == Timer; });
  if (Kind == kTimerThreadStarted) {
    // StartTimer listed it already; a timer that was stopped before its
    // thread got here stays off the list.
    return;
  }
  if (Kind == kTimerThreadEnded && it != running_.end()) {
    done_.push_back(std::move(*it));
    running_.erase(it);
  }
}

void TMyTimers::Reap() {
  std::vector<std::shared_ptr<TTimerThread>> ended;
  {
    platform::RecursiveLockGuard lock(lock_);
    const std::thread::id self = std::this_thread::get_id();
    auto keep = std::stable_partition(done_.begin(), done_.end(),
                                      [self](const std::shared_ptr<TTimerThread>& t) {
                                        return !t->Finished() || t->ThreadId() == self;
                                      });
    ended.assign(std::make_move_iterator(keep), std::make_move_iterator(done_.end()));
    done_.erase(keep, done_.end());
  }
  // Joined outside the lock; each has left Execute already.
  ended.clear();
}
