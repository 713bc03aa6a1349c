// The add-in library's objects, locks and retired sender workers.
#include "addin/server_state.h"

#include <atomic>
#include <mutex>
#include <vector>

#include "plugmsg/plug_send_thread.h"

namespace addin {

namespace {

std::atomic<int> g_objects{0};
std::atomic<int> g_locks{0};

struct Retired {
  std::mutex mu;
  std::vector<std::unique_ptr<TPlugSendThread>> workers;
};
Retired& RetiredWorkers() {
  static Retired retired;
  return retired;
}

}  // namespace

void ObjectCreated() {
  ++g_objects;
}
void ObjectDestroyed() {
  --g_objects;
}
void LockServer(bool lock) {
  if (lock) {
    ++g_locks;
    return;
  }
  int n = g_locks.load();
  while (n > 0 && !g_locks.compare_exchange_weak(n, n - 1)) {
  }
}
int LiveObjects() {
  return g_objects;
}

void RetireSendThread(std::unique_ptr<TPlugSendThread> worker) {
  if (!worker) return;
  // No record comes any more: the worker makes the broadcast still owed
  // and ends.
  worker->Finish();
  Retired& r = RetiredWorkers();
  std::lock_guard lock(r.mu);
  r.workers.push_back(std::move(worker));
}

bool CanUnloadServer() {
  std::vector<std::unique_ptr<TPlugSendThread>> done;
  bool left = false;
  {
    Retired& r = RetiredWorkers();
    std::lock_guard lock(r.mu);
    for (auto it = r.workers.begin(); it != r.workers.end();) {
      if ((*it)->Pending() == 0) {
        done.push_back(std::move(*it));
        it = r.workers.erase(it);
      } else {
        ++it;
      }
    }
    left = !r.workers.empty();
  }
  // Ending a worker with nothing queued joins a thread that only waits.
  done.clear();
  return !left && g_objects == 0 && g_locks == 0 && TPlugSendThread::RunningCount() == 0;
}

}  // namespace addin
