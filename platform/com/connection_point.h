// Connection points: how a COM source reports events. The source offers
// IConnectionPointContainer; FindConnectionPoint gives the connection point
// of one event interface; a sink (an IDispatch that answers that interface's
// dispatch ids) is advised there and gets a cookie, and is unadvised with
// the cookie. ConnectionPointSinks is the sink list a source keeps.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "platform/com/dispatch.h"

namespace platform::com {

inline constexpr Guid IID_IConnectionPointContainer{
    0xB196B284, 0xBAB4, 0x101A, {0xB6, 0x9C, 0x00, 0xAA, 0x00, 0x34, 0x1D, 0x07}};
inline constexpr Guid IID_IConnectionPoint{
    0xB196B286, 0xBAB4, 0x101A, {0xB6, 0x9C, 0x00, 0xAA, 0x00, 0x34, 0x1D, 0x07}};

class IConnectionPoint : public IUnknown {
 public:
  virtual HResult GetConnectionInterface(Guid* iid) = 0;
  // Keeps a reference of sink; Cookie := the number to unadvise it with.
  virtual HResult Advise(IUnknown* sink, uint32_t* cookie) = 0;
  // CONNECT_E_NOCONNECTION for a cookie not advised.
  virtual HResult Unadvise(uint32_t cookie) = 0;

 protected:
  ~IConnectionPoint() = default;
};

class IConnectionPointContainer : public IUnknown {
 public:
  // CONNECT_E_NOCONNECTION when the source has no such event interface.
  virtual HResult FindConnectionPoint(const Guid& iid, IConnectionPoint** out) = 0;

 protected:
  ~IConnectionPointContainer() = default;
};

// The advised sinks of one connection point, each held as the IDispatch of
// the event interface (found by QueryInterface at Advise), with its cookie.
// Not locked: a source uses it from its own thread.
class ConnectionPointSinks {
 public:
  // Advise: the sink's face for event_iid (or IDispatch), kept with a new
  // cookie (1, 2, ...).
  HResult Add(IUnknown* sink, const Guid& event_iid, uint32_t* cookie) {
    if (!sink || !cookie) return E_POINTER;
    ComPtr<IDispatch> d;
    if (Failed(sink->QueryInterface(event_iid, d.OutVoid())) &&
        Failed(sink->QueryInterface(IID_IDispatch, d.OutVoid())))
      return CONNECT_E_CANNOTCONNECT;
    *cookie = ++last_cookie_;
    sinks_.emplace_back(*cookie, std::move(d));
    return S_OK;
  }
  HResult Remove(uint32_t cookie) {
    for (auto it = sinks_.begin(); it != sinks_.end(); ++it)
      if (it->first == cookie) {
        sinks_.erase(it);
        return S_OK;
      }
    return CONNECT_E_NOCONNECTION;
  }
  // Calls Invoke on a copy of the list, so a sink that unadvises itself
  // while handling the event does not disturb the walk.
  void Fire(DispId id, const std::vector<Variant>& args_com_order) {
    auto copy = sinks_;
    for (auto& [cookie, sink] : copy) {
      DispParams p{args_com_order};
      sink->Invoke(id, DISPATCH_METHOD, p, nullptr);
    }
  }
  size_t size() const { return sinks_.size(); }
  void Clear() { sinks_.clear(); }

 private:
  uint32_t last_cookie_ = 0;
  std::vector<std::pair<uint32_t, ComPtr<IDispatch>>> sinks_;
};

}  // namespace platform::com
