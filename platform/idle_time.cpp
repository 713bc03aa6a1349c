/*
 * Turns readings of how long the desktop has had no input into a published number and into active
 * or idle notices for watchers. A source gives a reading or nullopt; SampleNow stores it in an
 * atomic, compares it with each watcher's threshold and calls back just those whose state differs
 * from what they were last told. The constructor takes the first sample before it starts the
 * helper, so a reading is published by the time it returns. sample_mutex_ serialises sampling with
 * starting and stopping watches, while stop_mutex_ covers only the shutdown flag and the helper's
 * wait.
 */
#include "platform/idle_time.h"

#include <X11/Xlib.h>
#include <X11/extensions/scrnsaver.h>
#include <dlfcn.h>

#include <cstdlib>
#include <mutex>

namespace platform {

namespace {

// The X server's idle counter through the screen-saver extension. The
// libraries are system libraries, loaded by their Debian names; they stay
// loaded until the process ends. The display connection is used by one thread
// at a time (a mutex guards it; the monitor's sampler is its usual user).
class X11IdleSource : public IdleTimeSource {
 public:
  using OpenDisplayFn = decltype(&XOpenDisplay);
  using CloseDisplayFn = decltype(&XCloseDisplay);
  using DefaultRootWindowFn = decltype(&XDefaultRootWindow);
  using FreeFn = decltype(&XFree);
  using QueryExtensionFn = decltype(&XScreenSaverQueryExtension);
  using AllocInfoFn = decltype(&XScreenSaverAllocInfo);
  using QueryInfoFn = decltype(&XScreenSaverQueryInfo);

  static std::unique_ptr<IdleTimeSource> Open() {
    const char* display_name = std::getenv("DISPLAY");
    if (!display_name || !*display_name) return nullptr;
    void* x11 = dlopen("libX11.so.6", RTLD_NOW | RTLD_LOCAL);
    // libXss is tried only after libX11 has loaded, so the one null test below covers both.
    void* xss = x11 ? dlopen("libXss.so.1", RTLD_NOW | RTLD_LOCAL) : nullptr;
    if (!xss) return nullptr;
    // The constructor is private, which make_unique could not reach. From here on, an early return
    // lets the destructor release what was obtained so far.
    auto source = std::unique_ptr<X11IdleSource>(new X11IdleSource);
    bool bound = Bind(x11, "XOpenDisplay", source->open_display_) &&
                 Bind(x11, "XCloseDisplay", source->close_display_) &&
                 Bind(x11, "XDefaultRootWindow", source->default_root_) &&
                 Bind(x11, "XFree", source->free_) &&
                 Bind(xss, "XScreenSaverQueryExtension", source->query_extension_) &&
                 Bind(xss, "XScreenSaverAllocInfo", source->alloc_info_) &&
                 Bind(xss, "XScreenSaverQueryInfo", source->query_info_);
    if (!bound) return nullptr;
    source->display_ = source->open_display_(display_name);
    if (!source->display_) return nullptr;
    int event_base = 0, error_base = 0;
    // The client library can be present while the server lacks the extension, so the server itself
    // is asked.
    if (!source->query_extension_(source->display_, &event_base, &error_base)) return nullptr;
    source->info_ = source->alloc_info_();
    if (!source->info_) return nullptr;
    return source;
  }

  // Open binds every function before it sets display_ or info_, so a non-null member implies that
  // its release function is bound.
  ~X11IdleSource() override {
    if (info_) free_(info_);
    if (display_) close_display_(display_);
  }

  std::optional<std::int64_t> IdleMilliseconds() override {
    // info_ is one buffer reused by each query, so the lock must also cover reading the idle field
    // from it.
    std::lock_guard<std::mutex> lock(mutex_);  // one user of the connection at a time
    if (!query_info_(display_, default_root_(display_), info_)) return std::nullopt;
    return static_cast<std::int64_t>(info_->idle);
  }

 private:
  X11IdleSource() = default;
  // Fn is deduced from the member passed in, so each symbol is cast to the type its X header
  // declares.
  template <typename Fn>
  static bool Bind(void* library, const char* name, Fn& fn) {
    fn = reinterpret_cast<Fn>(dlsym(library, name));
    return fn != nullptr;
  }

  OpenDisplayFn open_display_ = nullptr;
  CloseDisplayFn close_display_ = nullptr;
  DefaultRootWindowFn default_root_ = nullptr;
  FreeFn free_ = nullptr;
  QueryExtensionFn query_extension_ = nullptr;
  AllocInfoFn alloc_info_ = nullptr;
  QueryInfoFn query_info_ = nullptr;
  std::mutex mutex_;
  Display* display_ = nullptr;
  XScreenSaverInfo* info_ = nullptr;
};

// Lets a monitor own its source by unique_ptr while the caller keeps a shared_ptr to the same
// object.
class SharedSource : public IdleTimeSource {
 public:
  explicit SharedSource(std::shared_ptr<IdleTimeSource> source) : source_(std::move(source)) {}
  std::optional<std::int64_t> IdleMilliseconds() override { return source_->IdleMilliseconds(); }

 private:
  std::shared_ptr<IdleTimeSource> source_;
};

}  // namespace

std::unique_ptr<IdleTimeSource> OpenX11IdleSource() {
  return X11IdleSource::Open();
}

std::optional<std::int64_t> FakeIdleSource::IdleMilliseconds() {
  if (failing_) return std::nullopt;
  // With the clock at 5000 and the last input at 2000, the answer is 3000.
  return now_ms_.load() - last_input_ms_.load();
}

std::unique_ptr<IdleTimeSource> MakeSharedSource(std::shared_ptr<IdleTimeSource> source) {
  // Null stays null, so that a monitor given the result reports itself unavailable instead of
  // holding a wrapper around nothing.
  if (!source) return nullptr;
  return std::make_unique<SharedSource>(std::move(source));
}

// available_ tests the member, since the parameter has been moved from by then; this relies on
// source_ being declared before available_.
IdleMonitor::IdleMonitor(std::unique_ptr<IdleTimeSource> source, std::chrono::milliseconds period)
    : source_(std::move(source)), available_(source_ != nullptr) {
  if (!available_) return;  // nothing to sample
  SampleNow();
  if (period.count() > 0) helper_ = std::thread([this, period] { HelperLoop(period); });
}

IdleMonitor::~IdleMonitor() {
  {
    // The flag is set under the mutex so that the helper cannot test it, find it false and then
    // miss the notification before it starts to wait.
    std::lock_guard<std::mutex> lock(stop_mutex_);
    stopping_ = true;
  }
  stop_cv_.notify_all();
  // There is no thread to join when the source is missing or the period is zero.
  if (helper_.joinable()) helper_.join();
}

void IdleMonitor::HelperLoop(std::chrono::milliseconds period) {
  std::unique_lock<std::mutex> lock(stop_mutex_);
  while (!stopping_) {
    // Sampling runs without stop_mutex_, so a slow source or callback does not hold up setting the
    // flag. The wait then ends early once stopping_ is true.
    lock.unlock();
    SampleNow();
    lock.lock();
    stop_cv_.wait_for(lock, period, [this] { return stopping_; });
  }
}

// The comparison is strict: for a threshold of 3000, an idle time of 2999 is active and 3000 is
// not. An empty threshold function counts as 0 and gives false.
bool IdleMonitor::Active(std::optional<std::int64_t> idle, const Threshold& threshold) {
  if (!idle) return false;  // unknown idle time: never wait
  std::int64_t required = threshold ? threshold() : 0;
  return required > 0 && *idle < required;
}

void IdleMonitor::SampleNow() {
  // Held through the callbacks too. The mutex is not recursive, which is why a callback must not
  // start or stop a watch.
  std::lock_guard<std::mutex> lock(sample_mutex_);
  std::optional<std::int64_t> idle = source_ ? source_->IdleMilliseconds() : std::nullopt;
  // -1 stands for unknown, and IdleMilliseconds turns it back into nullopt.
  idle_ms_.store(idle && *idle >= 0 ? *idle : -1, std::memory_order_relaxed);
  for (Watcher& w : watchers_) {
    bool active = Active(idle, w.threshold);
    if (active != w.told_active) {
      w.told_active = active;
      if (w.on_change) w.on_change(active);
    }
  }
}

IdleMonitor::Watch IdleMonitor::WatchActivity(Threshold threshold, OnActiveChange on_change) {
  // No sample can run between the first callback and the registration, so the watcher misses no
  // change. The state comes from the last published reading, not from a fresh one.
  std::lock_guard<std::mutex> lock(sample_mutex_);
  bool active = Active(IdleMilliseconds(), threshold);
  if (on_change) on_change(active);
  std::uint64_t id = next_id_++;
  watchers_.push_back(Watcher{id, std::move(threshold), std::move(on_change), active});
  return Watch(this, id);
}

void IdleMonitor::StopWatch(std::uint64_t id) {
  // Waiting for this mutex lets a running round of callbacks finish, so the callback is neither
  // running nor called again after the return.
  std::lock_guard<std::mutex> lock(sample_mutex_);
  std::erase_if(watchers_, [id](const Watcher& w) { return w.id == id; });
}

IdleMonitor::Watch& IdleMonitor::Watch::operator=(Watch&& other) noexcept {
  if (this != &other) {
    // The watch held so far ends first. The other object is then emptied, so that its destructor
    // does not stop the watch taken over here.
    Stop();
    monitor_ = other.monitor_;
    id_ = other.id_;
    other.monitor_ = nullptr;
  }
  return *this;
}

void IdleMonitor::Watch::Stop() {
  if (monitor_) monitor_->StopWatch(id_);
  // Makes a second Stop do nothing, as for a default-made or moved-from watch.
  monitor_ = nullptr;
}

}  // namespace platform
