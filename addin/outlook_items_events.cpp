// The Items event sink.
#include "addin/outlook_items_events.h"

#include "platform/outlook_model/outlook_model.h"

namespace addin {

using namespace platform::com;
namespace om = platform::outlook_model;

// Receives a folder's item events over a COM connection point and passes them to handler
// functions. Connect advises the source with this sink; later events arrive at Invoke, which hands
// them to InvokeEvent, where the dispatch id picks the handler. Disconnect ends this with the
// point and cookie that Connect stored.
HResult TOutlookEventsBaseSink::QueryInterface(const Guid& iid, void** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  if (iid == IID_IUnknown || iid == IID_IDispatch || iid == event_iid_) {
    *out = static_cast<IDispatch*>(this);
    AddRef();
    return S_OK;
  }
  return E_NOINTERFACE;
}

HResult TOutlookEventsBaseSink::Invoke(DispId id, uint16_t, DispParams& params, Variant*) {
  try {
    return InvokeEvent(id, params);
  } catch (...) {
    return E_UNEXPECTED;
  }
}

HResult TOutlookEventsBaseSink::Connect(IUnknown* source) {
  if (!source) return E_POINTER;
  // Only one point and cookie are held, so an earlier connection is dropped first; if a later step
  // fails, the sink stays unconnected.
  Disconnect();
  ComPtr<IConnectionPointContainer> container;
  HResult r = source->QueryInterface(IID_IConnectionPointContainer, container.OutVoid());
  if (Failed(r)) return r;
  ComPtr<IConnectionPoint> point;
  r = container->FindConnectionPoint(event_iid_, point.Out());
  if (Failed(r)) return r;
  uint32_t cookie = 0;
  r = point->Advise(static_cast<IDispatch*>(this), &cookie);
  if (Failed(r)) return r;
  point_ = std::move(point);
  cookie_ = cookie;
  return S_OK;
}

HResult TOutlookEventsBaseSink::Disconnect() {
  if (!point_) return S_OK;
  // Emptying the member before Unadvise makes a nested Disconnect return at once; a failed
  // Unadvise is reported, but a second call does not retry it.
  ComPtr<IConnectionPoint> point = std::move(point_);
  point_.Reset();
  return point->Unadvise(cookie_);
}

TOutlookItemsEvents::TOutlookItemsEvents() : TOutlookEventsBaseSink(om::DIID_ItemsEvents) {}

HResult TOutlookItemsEvents::InvokeEvent(DispId id, DispParams& params) {
  switch (id) {
    case om::DISPID_ItemAdd:
    case om::DISPID_ItemChange: {
      if (params.Args.size() != 1) return DISP_E_BADPARAMCOUNT;
      IDispatch* item = DispatchOf(params.Args.back());
      // Refused before a handler is chosen, so handlers never get a null item.
      if (!item) return DISP_E_TYPEMISMATCH;
      auto& handler = id == om::DISPID_ItemAdd ? OnItemAdd : OnItemChange;
      if (handler) handler(item);
      return S_OK;
    }
    case om::DISPID_ItemRemove:
      if (OnItemRemove) OnItemRemove();
      return S_OK;
    default:
      return DISP_E_MEMBERNOTFOUND;
  }
}

}  // namespace addin
