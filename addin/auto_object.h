// TAutoObject: the reference count every COM object of the add-in shares,
// and its part in what keeps the library loaded (server_state.h). An object
// is made by Create with one reference, which the caller owns; the last
// Release destroys it.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <utility>

#include "addin/server_state.h"

namespace addin {

class TAutoObject {
 public:
  virtual ~TAutoObject() { ObjectDestroyed(); }
  TAutoObject(const TAutoObject&) = delete;
  TAutoObject& operator=(const TAutoObject&) = delete;

  // A new T with one reference, owned by the caller.
  template <typename T, typename... Args>
  static T* Create(Args&&... args) {
    return std::make_unique<T>(std::forward<Args>(args)...).release();
  }

 protected:
  TAutoObject() { ObjectCreated(); }

  uint32_t AddRefObject() { return ++refs_; }
  uint32_t ReleaseObject() {
    const uint32_t n = --refs_;
    if (n == 0) std::unique_ptr<TAutoObject> gone(this);
    return n;
  }

 private:
  std::atomic<uint32_t> refs_{1};
};

}  // namespace addin
