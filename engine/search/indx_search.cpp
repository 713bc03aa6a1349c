// TIndx_Search: file handles and the record of the threads that use a
// connection, with the reset gate of a search.
#include "engine/search/indx_search.h"

#include <algorithm>

#include "engine/search/indx_search_side.h"

void TIndx_Search::CloseFiles() {
  platform::RecursiveLockGuard g(Lock);
  FilesOpen = false;
  DictStream.reset();
  JoinDictStream.reset();
  DocsStream.reset();
  BinsStream.reset();
}

bool TIndx_Search::OpenFiles() {
  return side_ && side_->New_Search_Open_Files(this);
}

bool TIndx_Search::Uses(std::thread::id Self) const {
  return std::find(users_.begin(), users_.end(), Self) != users_.end();
}

// Every use is the caller's or that of a thread waiting at the gate (which
// works on nothing while it waits).
bool TIndx_Search::NoOtherUser(std::thread::id Self) const {
  return std::all_of(users_.begin(), users_.end(), [&](std::thread::id t) {
    return t == Self ||
           std::find(gate_waiters_.begin(), gate_waiters_.end(), t) != gate_waiters_.end();
  });
}

bool TIndx_Search::BeginUse() {
  const std::thread::id self = std::this_thread::get_id();
  std::unique_lock<std::mutex> g(use_mutex_);
  // A nested use neither waits nor is refused: the thread is counted
  // already, and whoever closes or resets waits for it anyway.
  if (!Uses(self)) {
    use_cv_.wait(g,
                 [&] { return IsClosed() || resetter_ == std::thread::id() || resetter_ == self; });
    if (IsClosed()) return false;
  }
  users_.push_back(self);
  return true;
}

void TIndx_Search::EndUse() {
  {
    std::lock_guard<std::mutex> g(use_mutex_);
    auto it = std::find(users_.begin(), users_.end(), std::this_thread::get_id());
    if (it != users_.end()) users_.erase(it);
  }
  use_cv_.notify_all();
}

void TIndx_Search::WaitForOtherUsers() {
  const std::thread::id self = std::this_thread::get_id();
  std::unique_lock<std::mutex> g(use_mutex_);
  use_cv_.wait(g, [&] {
    return std::all_of(users_.begin(), users_.end(), [&](std::thread::id t) { return t == self; });
  });
}

bool TIndx_Search::BeginReset() {
  const std::thread::id self = std::this_thread::get_id();
  std::unique_lock<std::mutex> g(use_mutex_);
  if (IsClosed() && !Uses(self)) return false;
  // Another thread's reset first; meanwhile this thread's earlier uses, if
  // any, do not hold that reset up.
  gate_waiters_.push_back(self);
  use_cv_.notify_all();
  use_cv_.wait(g, [&] { return resetter_ == std::thread::id() || resetter_ == self; });
  gate_waiters_.erase(std::find(gate_waiters_.begin(), gate_waiters_.end(), self));
  if (IsClosed() && !Uses(self)) {
    use_cv_.notify_all();
    return false;
  }
  resetter_ = self;
  users_.push_back(self);
  reset_waiting_ = true;
  use_cv_.notify_all();
  use_cv_.wait(g, [&] { return NoOtherUser(self); });
  reset_waiting_ = false;
  return true;
}

void TIndx_Search::EndReset() {
  {
    std::lock_guard<std::mutex> g(use_mutex_);
    if (resetter_ == std::this_thread::get_id()) resetter_ = std::thread::id();
  }
  use_cv_.notify_all();
}

bool TIndx_Search::ResetWaiting() {
  std::lock_guard<std::mutex> g(use_mutex_);
  return reset_waiting_;
}
