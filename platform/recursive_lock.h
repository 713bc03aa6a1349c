// RecursiveMutex: a std::recursive_mutex the thread-safety analysis knows as
// a capability (libstdc++ does not annotate its own), so members can be
// declared GUARDED_BY it; RecursiveLockGuard holds it for a scope, and
// RecursiveUniqueLock for a scope in which it is given back and taken again
// (std::unique_lock, which the analysis does not know). Re-entry
// by the thread that holds it is allowed, as with std::recursive_mutex. It
// also meets BasicLockable and Lockable, so std::unique_lock works on it
// where a lock is taken and given back inside a scope.
#pragma once

#include <mutex>

#include "platform/thread_annotations.h"

namespace platform {

class CAPABILITY("mutex") RecursiveMutex {
 public:
  RecursiveMutex() = default;
  RecursiveMutex(const RecursiveMutex&) = delete;
  RecursiveMutex& operator=(const RecursiveMutex&) = delete;

  void lock() ACQUIRE() { mutex_.lock(); }
  void unlock() RELEASE() { mutex_.unlock(); }
  bool try_lock() TRY_ACQUIRE(true) { return mutex_.try_lock(); }

 private:
  std::recursive_mutex mutex_;
};

class SCOPED_CAPABILITY RecursiveLockGuard {
 public:
  explicit RecursiveLockGuard(RecursiveMutex& Mutex) ACQUIRE(Mutex) : mutex_(Mutex) {
    mutex_.lock();
  }
  ~RecursiveLockGuard() RELEASE() { mutex_.unlock(); }
  RecursiveLockGuard(const RecursiveLockGuard&) = delete;
  RecursiveLockGuard& operator=(const RecursiveLockGuard&) = delete;

 private:
  RecursiveMutex& mutex_;
};

class SCOPED_CAPABILITY RecursiveUniqueLock {
 public:
  explicit RecursiveUniqueLock(RecursiveMutex& Mutex) ACQUIRE(Mutex) : mutex_(Mutex) {
    mutex_.lock();
  }
  ~RecursiveUniqueLock() RELEASE() {
    if (held_) mutex_.unlock();
  }
  RecursiveUniqueLock(const RecursiveUniqueLock&) = delete;
  RecursiveUniqueLock& operator=(const RecursiveUniqueLock&) = delete;

  void lock() ACQUIRE() {
    mutex_.lock();
    held_ = true;
  }
  void unlock() RELEASE() {
    held_ = false;
    mutex_.unlock();
  }

 private:
  RecursiveMutex& mutex_;
  bool held_ = true;
};

}  // namespace platform
