/*
 * Builds a named lock from two layers: a timed mutex for the threads of this process and an flock
 * on a lock file for other processes. Create finds or makes the Shared state of a name, so handles
 * of one name use the same mutex and descriptor. Lock takes the thread mutex first and the flock
 * second, then marks the file as held; Unlock undoes this in reverse order.
 */
#include "platform/named_mutex.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <map>
#include <mutex>
#include <thread>

#include "platform/runtime_folder.h"

namespace platform {

// One per name in this process: the threads' mutex and the lock file.
struct NamedMutex::Shared {
  ~Shared() {
    if (fd >= 0) close(fd);
  }
  // Needed because flock does not separate threads that use one descriptor: a second LOCK_EX on
  // the same open file succeeds at once.
  std::timed_mutex local;
  int fd = -1;
  std::string path;
};

namespace {

std::mutex registry_lock;
// Entries are weak so that the last handle to go closes the lock file.
std::map<std::string, std::weak_ptr<NamedMutex::Shared>>& Registry() {
  static std::map<std::string, std::weak_ptr<NamedMutex::Shared>> registry;
  return registry;
}

constexpr auto kPollStep = std::chrono::milliseconds(2);

}  // namespace

std::unique_ptr<NamedMutex> NamedMutex::Create(std::string_view name) {
  const std::string folder = RuntimeFolder();
  if (folder.empty()) return nullptr;
  const std::string path = folder + RuntimeFileName(name) + ".lock";
  std::lock_guard<std::mutex> guard(registry_lock);
  // The lookup inserts an empty entry, which stays behind if the open below fails; the sweep of a
  // later successful Create drops it.
  std::shared_ptr<Shared> shared = Registry()[path].lock();
  if (!shared) {
    int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    struct stat st {};
    if (fd < 0 || fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != geteuid()) {
      IpcLog("[NamedMutex] cannot open " + path + ": " +
             (fd < 0 ? std::strerror(errno) : "not a file of this user"));
      if (fd >= 0) close(fd);
      return nullptr;
    }
    shared = std::make_shared<Shared>();
    shared->fd = fd;
    shared->path = path;
    Registry()[path] = shared;
  }
  // Forget names whose handles are all gone.
  for (auto it = Registry().begin(); it != Registry().end();)
    it = it->second.expired() ? Registry().erase(it) : std::next(it);
  return std::make_unique<NamedMutex>(shared);
}

bool NamedMutex::Lock(uint32_t timeout_ms, bool* abandoned) {
  if (abandoned) *abandoned = false;
  using Clock = std::chrono::steady_clock;
  const bool forever = timeout_ms == kInfinite;
  // One deadline covers both layers. With a timeout of 0 it has passed by the first check, so a
  // busy lock is reported without sleeping.
  const Clock::time_point deadline =
      Clock::now() + std::chrono::milliseconds(forever ? 0 : timeout_ms);
  // A timed wait polls try_lock rather than waiting in try_lock_until,
  // whose clock-based wait ThreadSanitizer cannot follow.
  if (forever) {
    shared_->local.lock();
  } else {
    while (!shared_->local.try_lock()) {
      if (Clock::now() >= deadline) return false;
      std::this_thread::sleep_for(kPollStep);
    }
  }
  for (;;) {
    if (flock(shared_->fd, forever ? LOCK_EX : LOCK_EX | LOCK_NB) == 0) break;
    if (errno == EINTR) continue;
    if (errno != EWOULDBLOCK || Clock::now() >= deadline) {
      if (errno != EWOULDBLOCK)
        IpcLog("[NamedMutex] cannot lock " + shared_->path + ": " + std::strerror(errno));
      // Without this, threads of this process would stay shut out by a Lock that failed.
      shared_->local.unlock();
      return false;
    }
    std::this_thread::sleep_for(kPollStep);
  }
  // Unlock leaves 0 here and a new file has no byte at all, so a 1 means that the last holder
  // never got as far as Unlock.
  char held = 0;
  if (pread(shared_->fd, &held, 1, 0) == 1 && held == 1 && abandoned) *abandoned = true;
  const char mark = 1;
  if (pwrite(shared_->fd, &mark, 1, 0) != 1)
    IpcLog("[NamedMutex] cannot mark " + shared_->path + " held: " + std::strerror(errno));
  return true;
}

// The order matters. Clearing the mark after LOCK_UN could wipe the mark of the next process, and
// unlocking local before LOCK_UN would let another thread take the flock on this same descriptor,
// only to have it dropped here.
void NamedMutex::Unlock() {
  const char mark = 0;
  if (pwrite(shared_->fd, &mark, 1, 0) != 1)
    IpcLog("[NamedMutex] cannot mark " + shared_->path + " free: " + std::strerror(errno));
  flock(shared_->fd, LOCK_UN);
  shared_->local.unlock();
}

}  // namespace platform
