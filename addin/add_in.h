// TAddIn: the add-in object Outlook creates through the class factory
// (class addin, ProgID "ZMOffPlug.addin"). It implements Iaddin (a dispatch
// interface without members) and _IDTExtensibility2. OnConnection makes the
// queue sender, keeps the application and its Outbox, and hooks the item
// events of every mail folder of every store (HookFolder) but the Outbox and
// what lies below it; ItemEvent writes one record per mail item added or
// changed (its entry id, its folder's name, its attachment count) into the
// queue as the event comes, and the one sender worker broadcasts. OnDisconnection and
// OnBeginShutdown unhook every folder and release the application (either may come first, both may
// come; the second does nothing). Every operation catches everything and
// returns a COM result. Used on Outlook's thread only.
#pragma once

#include <memory>
#include <vector>

#include "addin/auto_object.h"
#include "addin/outlook_items_events.h"
#include "platform/outlook_model/extensibility.h"
#include "platform/outlook_model/outlook_model.h"

class TPlugMsgSend;
class TPlugSendThread;

namespace addin {

class Iaddin : public IDispatch {
 protected:
  ~Iaddin() = default;
};

class TAddIn final : public Iaddin,
                     public platform::outlook_model::_IDTExtensibility2,
                     public TAutoObject {
 public:
  using CustomArray = platform::outlook_model::CustomArray;

  TAddIn();
  ~TAddIn() override;

  // IUnknown and IDispatch (shared by both faces).
  HResult QueryInterface(const Guid& iid, void** out) override;
  uint32_t AddRef() override { return AddRefObject(); }
  uint32_t Release() override { return ReleaseObject(); }
  HResult Invoke(DispId id, uint16_t flags, DispParams& params, Variant* result) override;

  // _IDTExtensibility2, in slot order.
  HResult OnConnection(IDispatch* Application, int32_t ConnectMode, IDispatch* AddInInst,
                       CustomArray* custom) override;
  HResult OnDisconnection(int32_t RemoveMode, CustomArray* custom) override;
  HResult OnAddInsUpdate(CustomArray* custom) override;
  HResult OnStartupComplete(CustomArray* custom) override;
  HResult OnBeginShutdown(CustomArray* custom) override;

  // Hooks Folder and its subfolders (see add_in.cpp). Throws on a failed
  // Outlook call that is not caught at a stated point.
  void HookFolder(platform::outlook_model::MAPIFolder* Folder);
  // The ItemAdd and ItemChange handler.
  void ItemEvent(IDispatch* Item);

 private:
  // Disconnects and frees every sink in list order, releases the
  // application; nothing when already done.
  void Unhook();

  ComPtr<platform::outlook_model::_Application> Application;
  std::vector<ComPtr<TOutlookItemsEvents>> Sinks;
  std::shared_ptr<TPlugMsgSend> Sender;
  ComPtr<platform::outlook_model::MAPIFolder> Outbox;
  std::unique_ptr<TPlugSendThread> SendThread;
};

}  // namespace addin
