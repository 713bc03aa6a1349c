#include "platform/named_event.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <new>
#include <unordered_map>

namespace platform {

namespace named_event_detail {
std::atomic<uint64_t> creations{0};
}  // namespace named_event_detail

struct NamedEvent::Impl {
  Impl(std::string n, bool manual, bool signalled)
      : name(std::move(n)), manual_reset(manual), state(signalled) {}
  ~Impl();

  const std::string name;
  const bool manual_reset;
  std::atomic<bool> state;  // written under mutex, read without it
  std::mutex mutex;
  std::condition_variable changed;
};

namespace {

// The names of the living events. Never destroyed: handles held by static
// objects of any module may be released during process exit, after the
// statics of this library are gone.
struct Registry {
  std::mutex mutex;
  std::unordered_map<std::string, std::weak_ptr<NamedEvent::Impl>> by_name;
};

Registry& TheRegistry() {
  alignas(Registry) static unsigned char storage[sizeof(Registry)];
  static Registry* registry = new (storage) Registry();
  return *registry;
}

}  // namespace

NamedEvent::NamedEvent(std::shared_ptr<Impl> impl)
    : impl_(std::move(impl)), state_(impl_ ? &impl_->state : nullptr) {}

NamedEvent::Impl::~Impl() {
  if (name.empty()) return;
  Registry& r = TheRegistry();
  std::lock_guard lock(r.mutex);
  auto it = r.by_name.find(name);
  // A new event of the same name may already have taken the entry.
  if (it != r.by_name.end() && it->second.expired()) r.by_name.erase(it);
}

NamedEvent NamedEvent::Create(std::string_view name, bool manual_reset, bool initially_signalled,
                              bool* existed) {
  if (existed) *existed = false;
  if (name.empty()) {
    return NamedEvent(std::make_shared<Impl>(std::string(), manual_reset, initially_signalled));
  }
  Registry& r = TheRegistry();
  std::lock_guard lock(r.mutex);
  auto& slot = r.by_name[std::string(name)];
  if (auto alive = slot.lock()) {
    if (existed) *existed = true;
    return NamedEvent(std::move(alive));
  }
  auto made = std::make_shared<Impl>(std::string(name), manual_reset, initially_signalled);
  slot = made;
  named_event_detail::creations.fetch_add(1, std::memory_order_release);
  return NamedEvent(std::move(made));
}

NamedEvent NamedEvent::Open(std::string_view name) {
  if (name.empty()) return NamedEvent();
  Registry& r = TheRegistry();
  std::lock_guard lock(r.mutex);
  auto it = r.by_name.find(std::string(name));
  if (it == r.by_name.end()) return NamedEvent();
  return NamedEvent(it->second.lock());
}

long NamedEvent::HolderCount(std::string_view name) {
  Registry& r = TheRegistry();
  // Declared before the lock: should this be the last reference, the event
  // is destroyed after the lock is released (its destructor takes it).
  std::shared_ptr<Impl> alive;
  std::lock_guard lock(r.mutex);
  auto it = r.by_name.find(std::string(name));
  if (it == r.by_name.end()) return 0;
  alive = it->second.lock();
  return alive ? alive.use_count() - 1 : 0;
}

bool NamedEvent::Set() {
  if (!impl_) return false;
  {
    std::lock_guard lock(impl_->mutex);
    impl_->state.store(true, std::memory_order_release);
  }
  if (impl_->manual_reset) {
    impl_->changed.notify_all();
  } else {
    impl_->changed.notify_one();
  }
  return true;
}

bool NamedEvent::Reset() {
  if (!impl_) return false;
  std::lock_guard lock(impl_->mutex);
  impl_->state.store(false, std::memory_order_release);
  return true;
}

NamedEvent::WaitResult NamedEvent::Wait(uint32_t timeout_ms) {
  if (!impl_) return WaitResult::kFailed;
  std::unique_lock lock(impl_->mutex);
  auto signalled = [this] { return impl_->state.load(std::memory_order_relaxed); };
  if (timeout_ms == kInfinite) {
    impl_->changed.wait(lock, signalled);
  } else if (!impl_->changed.wait_for(lock, std::chrono::milliseconds(timeout_ms), signalled)) {
    return WaitResult::kTimeout;
  }
  if (!impl_->manual_reset) impl_->state.store(false, std::memory_order_release);
  return WaitResult::kSignalled;
}

}  // namespace platform
