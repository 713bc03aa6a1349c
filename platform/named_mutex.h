// NamedMutex: a mutex shared by the processes of one user under a name (a
// named mutex on Windows). Within the process, handles of the same name
// share one std::timed_mutex, so threads exclude each other; between
// processes, the holder keeps an exclusive flock on the lock file
// "<name>.lock" in the runtime folder (platform/runtime_folder.h). The
// system drops the flock of a process that dies, so a dead holder never
// blocks the others: the next Lock reports the mutex abandoned (the lock file
// holds a "held" byte that a holder sets on taking and clears on giving back).
//
// Not re-entrant: a thread that holds it must not lock it again.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/thread_annotations.h"

namespace platform {

class CAPABILITY("mutex") NamedMutex {
 public:
  static constexpr uint32_t kInfinite = 0xFFFFFFFFu;
  struct Shared;

  // Creates or opens the mutex of that name; null on failure (log line).
  static std::unique_ptr<NamedMutex> Create(std::string_view name);

  // Takes the mutex, waiting up to timeout_ms (kInfinite: for ever). True
  // when taken; *abandoned (when given) tells whether the last holder died
  // holding it. False on timeout or failure.
  bool Lock(uint32_t timeout_ms, bool* abandoned = nullptr) TRY_ACQUIRE(true);
  void Unlock() RELEASE();

  explicit NamedMutex(std::shared_ptr<Shared> shared) : shared_(std::move(shared)) {}

 private:
  std::shared_ptr<Shared> shared_;
};

// Holds a NamedMutex for a scope when Lock succeeded (check held()).
class SCOPED_CAPABILITY NamedMutexLock {
 public:
  NamedMutexLock(NamedMutex& mutex, uint32_t timeout_ms) ACQUIRE(mutex)
      : mutex_(mutex), held_(mutex.Lock(timeout_ms, &abandoned_)) {}
  ~NamedMutexLock() RELEASE() {
    if (held_) mutex_.Unlock();
  }
  NamedMutexLock(const NamedMutexLock&) = delete;
  NamedMutexLock& operator=(const NamedMutexLock&) = delete;
  bool held() const { return held_; }
  bool abandoned() const { return abandoned_; }

 private:
  NamedMutex& mutex_;
  bool abandoned_ = false;
  bool held_;
};

}  // namespace platform
