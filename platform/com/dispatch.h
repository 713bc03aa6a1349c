// IDispatch: late-bound calls by dispatch id. Event sinks are called this
// way (a connection point's source calls Invoke on each advised sink with
// the event's dispatch id); the interfaces of the object model derive from
// it and offer their members as direct calls as well. Only Invoke is part
// of this layer: no type information and no name lookup are needed.
#pragma once

#include "platform/com/unknown.h"
#include "platform/com/variant.h"

namespace platform::com {

inline constexpr Guid IID_IDispatch{
    0x00020400, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};

class IDispatch : public IUnknown {
 public:
  // Result may be null when the caller wants no result.
  virtual HResult Invoke(DispId id, uint16_t flags, DispParams& params, Variant* result) = 0;

 protected:
  ~IDispatch() = default;
};

// The IDispatch a VT_DISPATCH variant holds (null for any other variant).
inline IDispatch* DispatchOf(const Variant& v) {
  return v.type() == VT_DISPATCH ? static_cast<IDispatch*>(v.Unknown()) : nullptr;
}

// Wraps an IDispatch as a VT_DISPATCH variant (a reference added).
inline Variant DispatchVariant(IDispatch* d) {
  return Variant::Interface(VT_DISPATCH, d);
}

}  // namespace platform::com
