// The user's idle time: milliseconds since the last keyboard or mouse input of
// the desktop, for the indexing thread's pause while the user is active.
//
// IdleTimeSource answers the question when asked; the X11 source asks the X
// server's screen-saver extension (libXss and libX11 loaded at run time with
// dlopen, only when $DISPLAY is set; on a Wayland desktop it sees the input
// given to X clients only). FakeIdleSource is a clock that tests drive.
//
// IdleMonitor owns a source and a helper thread that samples it at most every
// `period` (100 ms by default) and publishes the answer in an atomic, so that a
// reader (GetIdleTime, the idle wait) costs one atomic load. It also tells
// watchers whether the user is active for their threshold: a watcher gives a
// threshold function and a callback, and the helper calls the callback with
// true (idle time below the threshold: the user is active, an idle wait is
// wanted) or false, once when the watch starts and then on every change. The
// indexing thread's owner uses this to keep its "idle wait wanted" flag, so
// the per-character check stays one atomic load. No source (no display, no
// library) means IsAvailable() is false, the idle time is unknown and every
// watcher is told false: indexing never waits.
//
// Threads: every member of IdleMonitor may be called from any thread. The
// callbacks run on the helper thread (or on the thread calling SampleNow);
// they must be quick and must not start or stop watches. An IdleMonitor made
// with period 0 has no helper thread: tests call SampleNow to step it.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace platform {

class IdleTimeSource {
 public:
  virtual ~IdleTimeSource() = default;
  // Milliseconds since the last input, or std::nullopt when that cannot be told
  // now. The sources here may be asked from any thread; a reader that must be
  // cheap reads an IdleMonitor instead (a source may make a server round trip).
  virtual std::optional<std::int64_t> IdleMilliseconds() = 0;
};

// The X11 screen-saver source, or nullptr when $DISPLAY is unset, a library or
// the extension is missing, or the display cannot be opened.
std::unique_ptr<IdleTimeSource> OpenX11IdleSource();

// A clock that tests drive: idle time = the clock - the time of the last input.
// Thread-safe; copies share nothing (hold it by shared_ptr to drive it after
// handing it to a monitor, see MakeSharedSource).
class FakeIdleSource : public IdleTimeSource {
 public:
  std::optional<std::int64_t> IdleMilliseconds() override;
  void Advance(std::int64_t ms) { now_ms_ += ms; }       // time passes without input
  void Input() { last_input_ms_ = now_ms_.load(); }      // the user presses a key
  void SetFailing(bool failing) { failing_ = failing; }  // answers std::nullopt

 private:
  std::atomic<std::int64_t> now_ms_{0};
  std::atomic<std::int64_t> last_input_ms_{0};
  std::atomic<bool> failing_{false};
};

// A source that forwards to a shared one (so a test keeps driving it).
std::unique_ptr<IdleTimeSource> MakeSharedSource(std::shared_ptr<IdleTimeSource> source);

class IdleMonitor {
 public:
  // A threshold in milliseconds; 0 or less means "no wait wanted now" (idle
  // checking off, a job that never waits).
  using Threshold = std::function<std::int64_t()>;
  using OnActiveChange = std::function<void(bool user_active)>;

  // Takes the source (nullptr: not available) and starts the helper thread
  // unless period is zero.
  explicit IdleMonitor(std::unique_ptr<IdleTimeSource> source,
                       std::chrono::milliseconds period = std::chrono::milliseconds(100));
  // Stops the helper thread (waits for it).
  ~IdleMonitor();
  IdleMonitor(const IdleMonitor&) = delete;
  IdleMonitor& operator=(const IdleMonitor&) = delete;

  // A source is there.
  bool IsAvailable() const { return available_; }
  // The last sampled idle time, or std::nullopt when not available or the
  // last sample failed. One atomic load.
  std::optional<std::int64_t> IdleMilliseconds() const {
    std::int64_t v = idle_ms_.load(std::memory_order_relaxed);
    if (v < 0) return std::nullopt;
    return v;
  }

  // Samples the source now, publishes the answer and tells the watchers whose
  // state changed (every sample looks at every threshold again, so a changed
  // threshold is seen at the next sample; call this to see it at once).
  void SampleNow();

  // A watch lives until the object is destroyed or Stop is called; after that
  // its callback is not running and never runs again.
  class Watch {
   public:
    Watch() = default;
    ~Watch() { Stop(); }
    Watch(Watch&& other) noexcept : monitor_(other.monitor_), id_(other.id_) {
      other.monitor_ = nullptr;
    }
    Watch& operator=(Watch&& other) noexcept;
    Watch(const Watch&) = delete;
    Watch& operator=(const Watch&) = delete;
    void Stop();

   private:
    friend class IdleMonitor;
    Watch(IdleMonitor* monitor, std::uint64_t id) : monitor_(monitor), id_(id) {}
    IdleMonitor* monitor_ = nullptr;
    std::uint64_t id_ = 0;
  };
  // Starts a watch; on_change is called at once with the current state (from
  // the calling thread), then from the helper on each change. Must not outlive
  // the monitor.
  [[nodiscard]] Watch WatchActivity(Threshold threshold, OnActiveChange on_change);

 private:
  struct Watcher {
    std::uint64_t id;
    Threshold threshold;
    OnActiveChange on_change;
    bool told_active;
  };
  void HelperLoop(std::chrono::milliseconds period);
  void StopWatch(std::uint64_t id);
  static bool Active(std::optional<std::int64_t> idle, const Threshold& threshold);

  std::unique_ptr<IdleTimeSource> source_;
  const bool available_;
  std::atomic<std::int64_t> idle_ms_{-1};

  std::mutex sample_mutex_;  // one sampler at a time; guards watchers_ and the source
  std::vector<Watcher> watchers_;
  std::uint64_t next_id_ = 1;

  std::mutex stop_mutex_;
  std::condition_variable stop_cv_;
  bool stopping_ = false;
  std::thread helper_;
};

}  // namespace platform
