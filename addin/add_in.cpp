// The add-in object: connection, hooking the mail folders, item events,
// disconnection.
#include "addin/add_in.h"

#include "addin/addin_ids.h"
#include "addin/mail_item_text.h"
#include "platform/com/bstr.h"
#include "plugmsg/plug_msg_format.h"
#include "plugmsg/plug_msg_send.h"
#include "plugmsg/plug_send_thread.h"

namespace addin {

using namespace platform::com;
namespace om = platform::outlook_model;

namespace {

// A failed Outlook call, raised by Check and caught at the points the
// operations name.
struct ComFailure {
  HResult result;
};

void Check(HResult r) {
  if (Failed(r)) throw ComFailure{r};
}

// Folders.Item(I) for I from 1 to Folders.Count, each given to visit.
template <typename Visit>
void ForEachFolder(om::Folders* folders, Visit visit) {
  int32_t count = 0;
  Check(folders->get_Count(&count));
  for (int32_t i = 1; i <= count; ++i) visit(folders, i);
}

ComPtr<om::MAPIFolder> FolderAt(om::Folders* folders, int32_t index) {
  ComPtr<om::MAPIFolder> folder;
  Check(folders->Item(Variant::Int(index), folder.Out()));
  if (!folder) throw ComFailure{E_POINTER};
  return folder;
}

}  // namespace

TAddIn::TAddIn() = default;

TAddIn::~TAddIn() {
  Unhook();
  // The broadcast still owed is made after this object is gone; the
  // library stays loaded until it is (server_state.h).
  RetireSendThread(std::move(SendThread));
}

HResult TAddIn::QueryInterface(const Guid& iid, void** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  if (iid == IID_IUnknown || iid == IID_IDispatch || iid == IID_Iaddin)
    *out = static_cast<Iaddin*>(this);
  else if (iid == om::IID__IDTExtensibility2)
    *out = static_cast<om::_IDTExtensibility2*>(this);
  else
    return E_NOINTERFACE;
  AddRef();
  return S_OK;
}

HResult TAddIn::Invoke(DispId, uint16_t, DispParams&, Variant*) {
  return DISP_E_MEMBERNOTFOUND;
}

HResult TAddIn::OnConnection(IDispatch* App, int32_t, IDispatch*, CustomArray*) {
  try {
    // A second connection without a disconnection starts afresh.
    Unhook();
    try {
      if (!Sender) {
        Sender = std::make_shared<TPlugMsgSend>();
        SendThread = std::make_unique<TPlugSendThread>(Sender);
      }
      if (!App) throw ComFailure{E_POINTER};
      Check(App->QueryInterface(om::IID__Application, Application.OutVoid()));
      ComPtr<om::NameSpace> session;
      try {
        Check(Application->get_Session(session.Out()));
        Check(session->GetDefaultFolder(om::olFolderOutbox, Outbox.Out()));
      } catch (...) {
        Outbox.Reset();
      }
      if (!session) Check(Application->get_Session(session.Out()));
      ComPtr<om::Folders> stores;
      Check(session->get_Folders(stores.Out()));
      ForEachFolder(stores.get(), [this](om::Folders* folders, int32_t i) {
        // A store whose top folder or folder list fails is left out; the
        // next store is still hooked.
        try {
          HookFolder(FolderAt(folders, i).get());
        } catch (...) {
        }
      });
    } catch (...) {
      // The folders hooked so far stay hooked.
    }
    return S_OK;
  } catch (...) {
    return E_UNEXPECTED;
  }
}

void TAddIn::HookFolder(om::MAPIFolder* Folder) {
  if (!Folder) throw ComFailure{E_POINTER};
  int32_t type = -1;
  Check(Folder->get_DefaultItemType(&type));
  if (type != om::olMailItem) return;
  if (Outbox) {
    try {
      Bstr mine, outbox;
      Check(Folder->get_EntryID(mine.Out()));
      Check(Outbox->get_EntryID(outbox.Out()));
      if (mine.Utf8() == outbox.Utf8()) return;
    } catch (...) {
    }
  }
  try {
    ComPtr<om::Items> items;
    Check(Folder->get_Items(items.Out()));
    if (!items) throw ComFailure{E_POINTER};
    auto sink = ComPtr<TOutlookItemsEvents>::Adopt(TAutoObject::Create<TOutlookItemsEvents>());
    sink->OnItemAdd = [this](IDispatch* item) { ItemEvent(item); };
    sink->OnItemChange = [this](IDispatch* item) { ItemEvent(item); };
    Check(sink->Connect(items.get()));
    Sinks.push_back(std::move(sink));
  } catch (...) {
    // This folder stays unhooked; its subfolders are still visited.
  }
  ComPtr<om::Folders> subfolders;
  Check(Folder->get_Folders(subfolders.Out()));
  if (!subfolders) throw ComFailure{E_POINTER};
  ForEachFolder(subfolders.get(), [this](om::Folders* folders, int32_t i) {
    HookFolder(FolderAt(folders, i).get());
  });
}

void TAddIn::ItemEvent(IDispatch* Item) {
  try {
    if (!Item || !SendThread) return;
    ComPtr<om::_MailItem> mail;
    Check(Item->QueryInterface(om::IID__MailItem, mail.OutVoid()));
    Bstr entry_id;
    Check(mail->get_EntryID(entry_id.Out()));
    ComPtr<IDispatch> parent;
    Check(mail->get_Parent(parent.Out()));
    if (!parent) throw ComFailure{E_POINTER};
    ComPtr<om::MAPIFolder> folder;
    Check(parent->QueryInterface(om::IID_MAPIFolder, folder.OutVoid()));
    Bstr name;
    Check(folder->get_Name(name.Out()));
    ComPtr<om::Attachments> attachments;
    Check(mail->get_Attachments(attachments.Out()));
    if (!attachments) throw ComFailure{E_POINTER};
    int32_t count = 0;
    Check(attachments->get_Count(&count));
    std::string text = BuildMailItemText(entry_id.Utf8(), name.Utf8(), count, kPlugMaxText);
    if (text.empty()) return;
    SendThread->Add(pmMailItem, std::move(text));
  } catch (...) {
    // Nothing is sent; the event returns normally.
  }
}

void TAddIn::Unhook() {
  auto sinks = std::move(Sinks);
  Sinks.clear();
  for (auto& sink : sinks) {
    // A source that still calls a sink it was told to drop reaches no
    // handler of this object.
    sink->OnItemAdd = nullptr;
    sink->OnItemChange = nullptr;
    sink->Disconnect();
  }
  sinks.clear();
  Application.Reset();
}

HResult TAddIn::OnDisconnection(int32_t, CustomArray*) {
  try {
    Unhook();
    return S_OK;
  } catch (...) {
    return E_UNEXPECTED;
  }
}

HResult TAddIn::OnAddInsUpdate(CustomArray*) {
  return S_OK;
}

HResult TAddIn::OnStartupComplete(CustomArray*) {
  return S_OK;
}

HResult TAddIn::OnBeginShutdown(CustomArray*) {
  try {
    Unhook();
    return S_OK;
  } catch (...) {
    return E_UNEXPECTED;
  }
}

}  // namespace addin
