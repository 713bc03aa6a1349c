// NamedEvent: the process's named events (auto- and manual-reset), shared by
// every module of the process because they live in the platform library: the
// program and the converter libraries it loads find the same object by name.
//
// A handle is shared ownership of the event object; the object, and with it
// its name, lives while some handle holds it (a later Create of the same name
// then makes a new object). Create of a name that still exists opens the
// existing object and keeps its state and reset kind, as on Windows.
// Unnamed events (empty name) are private to their handles.
//
// Every operation is thread-safe. IsSignalled is one atomic load, cheap
// enough to poll once per input byte; for a manual-reset event it answers
// what Wait(0) would without taking a lock.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

namespace platform {

namespace named_event_detail {
// Counts the named events created so far; see NamedEvent::CreationCount.
extern std::atomic<uint64_t> creations;
}  // namespace named_event_detail

class NamedEvent {
 public:
  enum class WaitResult { kSignalled, kTimeout, kFailed };
  static constexpr uint32_t kInfinite = 0xFFFFFFFFu;

  NamedEvent() = default;  // no event: every operation fails
  NamedEvent(const NamedEvent&) = default;
  NamedEvent& operator=(const NamedEvent&) = default;
  NamedEvent(NamedEvent&& other) noexcept
      : impl_(std::move(other.impl_)), state_(std::exchange(other.state_, nullptr)) {}
  NamedEvent& operator=(NamedEvent&& other) noexcept {
    impl_ = std::move(other.impl_);
    state_ = std::exchange(other.state_, nullptr);
    return *this;
  }

  // Creates the event, or opens the existing one of that name (then
  // manual_reset and initially_signalled are ignored and *existed, when
  // given, is set to true).
  static NamedEvent Create(std::string_view name, bool manual_reset, bool initially_signalled,
                           bool* existed = nullptr);
  // Opens the existing event of that name; an empty handle when none exists.
  static NamedEvent Open(std::string_view name);

  // Number of handles now holding the event of that name (0 when none).
  static long HolderCount(std::string_view name);
  // A number that changes whenever a named event is created. A caller whose
  // Open failed need not try again before it changes (one atomic load).
  static uint64_t CreationCount() {
    return named_event_detail::creations.load(std::memory_order_acquire);
  }

  bool Valid() const { return impl_ != nullptr; }
  explicit operator bool() const { return Valid(); }
  void Close() {
    impl_.reset();
    state_ = nullptr;
  }

  // Set signals the event: a manual-reset event wakes every waiter and stays
  // signalled; an auto-reset event releases one waiter (or the next Wait).
  bool Set();
  bool Reset();
  // Waits up to timeout_ms (kInfinite: for ever). A successful wait on an
  // auto-reset event clears it.
  WaitResult Wait(uint32_t timeout_ms);
  // The state, without waiting or clearing; false for an empty handle.
  bool IsSignalled() const { return state_ && state_->load(std::memory_order_acquire); }

  struct Impl;

 private:
  explicit NamedEvent(std::shared_ptr<Impl> impl);
  std::shared_ptr<Impl> impl_;
  const std::atomic<bool>* state_ = nullptr;  // impl_'s state, kept for IsSignalled
};

}  // namespace platform
