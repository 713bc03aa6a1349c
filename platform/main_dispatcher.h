// Running calls on the main thread: what a worker thread's Synchronize and
// Queue need, and waits of the main thread that keep serving them.
//
// The UI installs a MainDispatcher (the Qt one posts to the application's event
// loop); QueueDispatcher is a plain queue for tests and for programs without
// an event loop. Without an installed dispatcher, Synchronize and Queue run the
// call at once on the calling thread; so does Synchronize called on the main
// thread itself.
//
// Synchronize(call) posts the call, waits until the main thread ran it and
// gives back its result or its failure as a SyncResult: an exception thrown by
// the call is caught on the main thread and handed to the caller as a value
// (its what() text and the exception_ptr), never rethrown and never lost. A
// dispatcher that is closed or destroyed before it ran the call makes
// Synchronize return the failure "the main thread did not run the call".
//
// A main thread that waits for a worker must not block plainly, or a worker
// that synchronises would wait for it for ever: WaitServingMainThread runs the
// calls queued for the main thread while it waits. Workers that change what a
// waiting main thread looks at call WakeMainThreadWaiters so that the wait
// looks again at once (without it the wait looks every 10 ms).
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <exception>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <type_traits>
#include <utility>

namespace platform {

class MainDispatcher {
 public:
  virtual ~MainDispatcher() = default;
  // Queues a call to run on the main thread later (never inline). Any thread.
  // A dispatcher that cannot run it any more destroys it unrun.
  virtual void Post(std::function<void()> call) = 0;
  // True on the main thread.
  virtual bool IsMainThread() const = 0;
  // Main thread only: runs the calls queued so far; when there are none, waits
  // up to max_wait for one (or for Wake) and runs what came.
  virtual void ServeFor(std::chrono::milliseconds max_wait) = 0;
  // Ends a ServeFor that is waiting. Any thread.
  virtual void Wake() = 0;
};

// Installs the process's dispatcher (nullptr removes it). Calls posted to the
// one it replaces stay with that one.
void InstallMainDispatcher(std::shared_ptr<MainDispatcher> dispatcher);
std::shared_ptr<MainDispatcher> InstalledMainDispatcher();

// True on the main thread: the installed dispatcher's, or any thread when none
// is installed.
bool IsMainThread();

// The built-in dispatcher: a queue served by ServeFor / RunPending on the
// thread that created it (its main thread). A loop that waits on other
// things as well (a socket) adds WakeFd to its poll: the descriptor is
// readable from a Post or a Wake until the next RunPending or ServeFor.
class QueueDispatcher : public MainDispatcher {
 public:
  QueueDispatcher();
  ~QueueDispatcher() override;
  QueueDispatcher(const QueueDispatcher&) = delete;
  QueueDispatcher& operator=(const QueueDispatcher&) = delete;

  void Post(std::function<void()> call) override;
  bool IsMainThread() const override { return std::this_thread::get_id() == main_thread_; }
  void ServeFor(std::chrono::milliseconds max_wait) override;
  void Wake() override;

  // Runs the calls queued when it starts (calls they queue wait for the next
  // round); returns how many ran. A call that throws is logged to stderr.
  // Main thread only.
  size_t RunPending();
  // Drops the queued calls unrun, and every later one: their Synchronize
  // callers get a failure.
  void Close();
  // An eventfd for poll (-1 when none could be made; then a loop can only
  // wait in ServeFor).
  int WakeFd() const { return wake_fd_; }

 private:
  void Signal();
  void Unsignal();

  const std::thread::id main_thread_;
  int wake_fd_ = -1;
  std::mutex mutex_;
  std::condition_variable cv_;
  std::deque<std::function<void()>> queue_;
  bool woken_ = false;
  bool closed_ = false;
};

// The result of a synchronised call: its value, or the failure it ended with.
template <typename T>
class SyncResult {
 public:
  static SyncResult Value(T value) {
    SyncResult r;
    r.value_.emplace(std::move(value));
    return r;
  }
  static SyncResult Failure(std::string error, std::exception_ptr exception = nullptr) {
    SyncResult r;
    r.error_ = std::move(error);
    r.exception_ = std::move(exception);
    return r;
  }
  bool ok() const { return value_.has_value(); }
  // Only when ok().
  T& value() { return *value_; }
  const T& value() const { return *value_; }
  // When not ok(): the exception's what() text (or a text saying what failed)
  // and the exception itself (null when there was none).
  const std::string& error() const { return error_; }
  std::exception_ptr exception() const { return exception_; }

 private:
  std::optional<T> value_;
  std::string error_;
  std::exception_ptr exception_;
};

template <>
class SyncResult<void> {
 public:
  static SyncResult Value() { return SyncResult(); }
  static SyncResult Failure(std::string error, std::exception_ptr exception = nullptr) {
    SyncResult r;
    r.ok_ = false;
    r.error_ = std::move(error);
    r.exception_ = std::move(exception);
    return r;
  }
  bool ok() const { return ok_; }
  const std::string& error() const { return error_; }
  std::exception_ptr exception() const { return exception_; }

 private:
  bool ok_ = true;
  std::string error_;
  std::exception_ptr exception_;
};

namespace main_dispatcher_detail {

std::string DescribeException(std::exception_ptr e);

// Runs a call here and now, catching what it throws.
template <typename F, typename R = std::invoke_result_t<F&>>
SyncResult<R> RunCaught(F& call) {
  try {
    if constexpr (std::is_void_v<R>) {
      call();
      return SyncResult<R>::Value();
    } else {
      return SyncResult<R>::Value(call());
    }
  } catch (...) {
    std::exception_ptr e = std::current_exception();
    return SyncResult<R>::Failure(DescribeException(e), e);
  }
}

// Waits for a posted call's result. Call with no dispatcher reference held,
// so that the dispatcher can go away (and fail the call) meanwhile.
void WaitForPosted(const std::shared_future<void>& done);

}  // namespace main_dispatcher_detail

// Runs call on the main thread and waits for it; see the top of this file.
template <typename F>
auto Synchronize(F&& call) -> SyncResult<std::invoke_result_t<std::decay_t<F>&>> {
  using R = std::invoke_result_t<std::decay_t<F>&>;
  std::shared_ptr<MainDispatcher> dispatcher = InstalledMainDispatcher();
  if (!dispatcher || dispatcher->IsMainThread()) return main_dispatcher_detail::RunCaught(call);
  struct Shared {
    std::decay_t<F> call;
    std::optional<SyncResult<R>> result;
  };
  auto shared = std::make_shared<Shared>(Shared{std::forward<F>(call), std::nullopt});
  std::promise<void> ran;
  std::shared_future<void> done = ran.get_future().share();
  dispatcher->Post([shared, ran = std::make_shared<std::promise<void>>(std::move(ran))]() {
    shared->result = main_dispatcher_detail::RunCaught(shared->call);
    ran->set_value();
  });
  dispatcher.reset();
  main_dispatcher_detail::WaitForPosted(done);
  if (!shared->result) return SyncResult<R>::Failure("the main thread did not run the call");
  return std::move(*shared->result);
}

// Runs call on the main thread without waiting (at once when there is no
// dispatcher or on the main thread). An exception it throws is caught and
// written to stderr.
void Queue(std::function<void()> call);

// Waits until done() is true or the timeout passed, running the main thread's
// queued calls meanwhile when called on the main thread (elsewhere it just
// waits). Returns done() as it was last seen. kWaitForever never times out.
inline constexpr std::chrono::milliseconds kWaitForever = std::chrono::milliseconds::max();
bool WaitServingMainThread(const std::function<bool()>& done, std::chrono::milliseconds timeout);

// The same for a future (a worker's result, a thread's end).
template <typename T>
bool WaitServingMainThread(const std::future<T>& future, std::chrono::milliseconds timeout) {
  return WaitServingMainThread(
      [&future] { return future.wait_for(std::chrono::seconds(0)) == std::future_status::ready; },
      timeout);
}

// Makes waiting WaitServingMainThread calls look at their condition at once.
// Call it after changing what they look at. Safe from any thread at any
// time, also after the waiter has gone and while the process exits: what it
// touches is never destroyed.
void WakeMainThreadWaiters();

}  // namespace platform
