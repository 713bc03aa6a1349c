// The add-in's event sink for a folder's Items. TOutlookEventsBaseSink is
// the sink side of a connection point: it answers the event interface's id
// (and IUnknown, IDispatch), connects itself to a source (Advise through the
// source's connection point of that interface) and disconnects (Unadvise);
// each Invoke goes to InvokeEvent. TOutlookItemsEvents turns the ItemsEvents
// dispatch ids into its three handlers (ItemAdd and ItemChange get the
// item; ItemRemove none); an unset handler ignores its event. Used on the
// source's thread only.
#pragma once

#include <cstdint>
#include <functional>

#include "addin/auto_object.h"
#include "platform/com/connection_point.h"

namespace addin {

using platform::com::ComPtr;
using platform::com::DispId;
using platform::com::DispParams;
using platform::com::Guid;
using platform::com::HResult;
using platform::com::IDispatch;
using platform::com::IUnknown;
using platform::com::Variant;

class TOutlookEventsBaseSink : public IDispatch, public TAutoObject {
 public:
  HResult QueryInterface(const Guid& iid, void** out) override;
  uint32_t AddRef() override { return AddRefObject(); }
  uint32_t Release() override { return ReleaseObject(); }
  HResult Invoke(DispId id, uint16_t flags, DispParams& params, Variant* result) override;

  // Advise on source's connection point of the event interface; the result
  // of the first step that failed.
  HResult Connect(IUnknown* source);
  // Unadvise (nothing when not connected); safe to call twice.
  HResult Disconnect();
  bool connected() const { return static_cast<bool>(point_); }

 protected:
  explicit TOutlookEventsBaseSink(const Guid& event_iid) : event_iid_(event_iid) {}
  ~TOutlookEventsBaseSink() override = default;
  virtual HResult InvokeEvent(DispId id, DispParams& params) = 0;

 private:
  Guid event_iid_;
  ComPtr<platform::com::IConnectionPoint> point_;
  uint32_t cookie_ = 0;
};

class TOutlookItemsEvents final : public TOutlookEventsBaseSink {
 public:
  TOutlookItemsEvents();

  std::function<void(IDispatch* Item)> OnItemAdd;
  std::function<void(IDispatch* Item)> OnItemChange;
  std::function<void()> OnItemRemove;

 protected:
  HResult InvokeEvent(DispId id, DispParams& params) override;
};

}  // namespace addin
