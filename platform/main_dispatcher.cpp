#include "platform/main_dispatcher.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <new>
#include <utility>

namespace platform {

namespace {

// How long a wait sleeps before it looks at its condition again when nobody
// wakes it.
constexpr std::chrono::milliseconds kWaitSlice(10);

// The installed dispatcher and what wakes waits on threads other than the
// dispatcher's main thread. Never destroyed: a worker that has just ended
// its job still wakes the waiters (WakeMainThreadWaiters) after the waiting
// thread saw the end, and that thread may meanwhile have left main() and
// the statics of this library been torn down.
struct TDispatchState {
  std::mutex dispatcher_mutex;
  std::shared_ptr<MainDispatcher> dispatcher;
  std::mutex wait_mutex;
  std::condition_variable wait_cv;
  // Counts the wakes, under wait_mutex: a wait that saw a count before it
  // looked at its condition misses no wake that came after.
  uint64_t wakes = 0;
};

TDispatchState& State() {
  alignas(TDispatchState) static unsigned char storage[sizeof(TDispatchState)];
  static TDispatchState* state = new (storage) TDispatchState();
  return *state;
}

uint64_t WakeCount() {
  TDispatchState& s = State();
  std::lock_guard<std::mutex> lock(s.wait_mutex);
  return s.wakes;
}

void LogFailedCall(const std::string& what) {
  std::fprintf(stderr, "deskseek: a call queued for the main thread failed: %s\n", what.c_str());
}

}  // namespace

void InstallMainDispatcher(std::shared_ptr<MainDispatcher> dispatcher) {
  TDispatchState& s = State();
  std::unique_lock<std::mutex> lock(s.dispatcher_mutex);
  std::swap(s.dispatcher, dispatcher);
  lock.unlock();
  // The replaced one goes here, outside the lock.
}

std::shared_ptr<MainDispatcher> InstalledMainDispatcher() {
  TDispatchState& s = State();
  std::lock_guard<std::mutex> lock(s.dispatcher_mutex);
  return s.dispatcher;
}

bool IsMainThread() {
  std::shared_ptr<MainDispatcher> d = InstalledMainDispatcher();
  return !d || d->IsMainThread();
}

QueueDispatcher::QueueDispatcher()
    : main_thread_(std::this_thread::get_id()),
      wake_fd_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

QueueDispatcher::~QueueDispatcher() {
  Close();
  if (wake_fd_ >= 0) ::close(wake_fd_);
}

void QueueDispatcher::Signal() {
  if (wake_fd_ < 0) return;
  const uint64_t one = 1;
  // A full counter is still readable, which is all a waiter needs.
  [[maybe_unused]] ssize_t n = ::write(wake_fd_, &one, sizeof one);
}

void QueueDispatcher::Unsignal() {
  if (wake_fd_ < 0) return;
  uint64_t count = 0;
  [[maybe_unused]] ssize_t n = ::read(wake_fd_, &count, sizeof count);
}

void QueueDispatcher::Post(std::function<void()> call) {
  std::unique_lock<std::mutex> lock(mutex_);
  if (closed_) {
    lock.unlock();
    call = nullptr;  // destroyed unrun, outside the lock
    return;
  }
  queue_.push_back(std::move(call));
  lock.unlock();
  cv_.notify_all();
  Signal();
}

void QueueDispatcher::ServeFor(std::chrono::milliseconds max_wait) {
  {
    std::unique_lock<std::mutex> lock(mutex_);
    cv_.wait_for(lock, max_wait, [this] { return !queue_.empty() || woken_ || closed_; });
    woken_ = false;
  }
  RunPending();
}

void QueueDispatcher::Wake() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    woken_ = true;
  }
  cv_.notify_all();
  Signal();
}

size_t QueueDispatcher::RunPending() {
  // Reset before the queue is looked at: a call posted from now on either is
  // counted below or signals again.
  Unsignal();
  size_t count;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    count = queue_.size();
  }
  size_t ran = 0;
  for (; ran < count; ++ran) {
    std::function<void()> call;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (queue_.empty()) break;  // closed meanwhile
      call = std::move(queue_.front());
      queue_.pop_front();
    }
    try {
      call();
    } catch (...) {
      LogFailedCall(main_dispatcher_detail::DescribeException(std::current_exception()));
    }
  }
  return ran;
}

void QueueDispatcher::Close() {
  std::deque<std::function<void()>> dropped;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    closed_ = true;
    dropped.swap(queue_);
  }
  cv_.notify_all();
  Signal();
  dropped.clear();  // outside the lock: their callers are told at once
}

namespace main_dispatcher_detail {

std::string DescribeException(std::exception_ptr e) {
  try {
    std::rethrow_exception(e);
  } catch (const std::exception& ex) {
    return ex.what();
  } catch (...) {
    return "an exception that is not a std::exception";
  }
}

void WaitForPosted(const std::shared_future<void>& done) {
  done.wait();
}

}  // namespace main_dispatcher_detail

void Queue(std::function<void()> call) {
  std::shared_ptr<MainDispatcher> d = InstalledMainDispatcher();
  auto guarded = [call = std::move(call)]() mutable {
    auto result = main_dispatcher_detail::RunCaught(call);
    if (!result.ok()) LogFailedCall(result.error());
  };
  if (!d || d->IsMainThread()) {
    guarded();
    return;
  }
  d->Post(std::move(guarded));
}

bool WaitServingMainThread(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
  using Clock = std::chrono::steady_clock;
  const bool forever = timeout == kWaitForever;
  const Clock::time_point deadline = forever ? Clock::time_point::max() : Clock::now() + timeout;
  for (;;) {
    const uint64_t seen = WakeCount();
    if (done()) return true;
    Clock::time_point now = Clock::now();
    if (!forever && now >= deadline) return false;
    auto slice = kWaitSlice;
    if (!forever)
      slice = std::min(slice, std::chrono::ceil<std::chrono::milliseconds>(deadline - now));
    std::shared_ptr<MainDispatcher> d = InstalledMainDispatcher();
    if (d && d->IsMainThread()) {
      d->ServeFor(slice);
    } else {
      d.reset();
      TDispatchState& s = State();
      std::unique_lock<std::mutex> lock(s.wait_mutex);
      s.wait_cv.wait_for(lock, slice, [&s, seen] { return s.wakes != seen; });
    }
  }
}

void WakeMainThreadWaiters() {
  TDispatchState& s = State();
  {
    std::lock_guard<std::mutex> lock(s.wait_mutex);
    ++s.wakes;
  }
  s.wait_cv.notify_all();
  if (std::shared_ptr<MainDispatcher> d = InstalledMainDispatcher()) d->Wake();
}

}  // namespace platform
