// TIndxBaseThread: all that the long loops of the store, the crawler and the
// readers know of the thread that drives them. They call IdleWait to pause
// while the user is active and IsTerminated to notice a stop request; a loop
// given no thread (nullptr) runs synchronously without pauses or stop checks.
//
// IdleWait is called once per character of every indexed text, so its fast
// path is one atomic load: the driving thread keeps `IdleWaitWanted` true only
// while a wait could be needed (the user is active and idle checking is on),
// and only then is the virtual slow path taken. IsTerminated is one atomic
// load too. Both flags live in one atomic byte, so a loop that checks both at
// every character asks AttentionWanted (one load) and calls the two only
// when it is true. All are safe to call from the driving thread while other
// threads set the flags.
//
// The crawler also tells the thread what it is doing: SetStatusMessage puts a
// text on the status line of whoever watches the thread, and JobLog names the
// log of the thread's owner. A thread that has neither keeps the defaults (no
// status line, no log of its own).
#pragma once

#include <atomic>
#include <cstdint>
#include <string_view>

#include "platform/log.h"

class TIndxBaseThread {
 public:
  TIndxBaseThread() = default;
  TIndxBaseThread(const TIndxBaseThread&) = delete;
  TIndxBaseThread& operator=(const TIndxBaseThread&) = delete;
  virtual ~TIndxBaseThread() = default;

  // Waits while the user is active; returns the seconds spent in the call.
  double IdleWait() {
    if (!(flags_.load(std::memory_order_relaxed) & kWaitWanted)) return 0.0;
    return IdleWaitSlow();
  }

  // True when the thread was asked to stop.
  bool IsTerminated() const { return (flags_.load(std::memory_order_relaxed) & kTerminated) != 0; }

  // True when a wait could be needed or a stop was asked for: while it is
  // false, IdleWait returns at once and IsTerminated is false.
  bool AttentionWanted() const { return flags_.load(std::memory_order_relaxed) != 0; }

  // Asks the thread to stop; loops notice it at their next check.
  void Terminate() {
    flags_.fetch_or(kTerminated, std::memory_order_relaxed);
    OnTerminateRequested();
  }

  // Set by whoever watches the user's activity and the idle settings.
  void SetIdleWaitWanted(bool wanted) {
    if (wanted) {
      flags_.fetch_or(kWaitWanted, std::memory_order_relaxed);
    } else {
      flags_.fetch_and(static_cast<uint8_t>(~kWaitWanted), std::memory_order_relaxed);
    }
  }
  bool IdleWaitWanted() const {
    return (flags_.load(std::memory_order_relaxed) & kWaitWanted) != 0;
  }

  // Shows Text on the watcher's status line; nothing by default.
  virtual void SetStatusMessage(std::string_view /*Text*/) {}
  // The log the thread's own lines go to, or one without a sink (the
  // default): the caller then writes where it writes without a thread.
  virtual TLogTo JobLog() { return TLogTo(); }

 protected:
  // The real wait, taken only while IdleWaitWanted is true.
  virtual double IdleWaitSlow() = 0;
  // Lets a waiting thread wake at once when a stop is requested.
  virtual void OnTerminateRequested() {}

 private:
  static constexpr uint8_t kWaitWanted = 1;
  static constexpr uint8_t kTerminated = 2;
  std::atomic<uint8_t> flags_{0};
};
