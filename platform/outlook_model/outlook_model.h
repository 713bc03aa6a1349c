// The Outlook object model as the add-in sees it: only the members it calls,
// as COM interfaces (each derives from IDispatch; the members are direct
// calls in the order declared). The application's Session gives the
// namespace; the namespace gives the stores' top folders and the default
// folders; a folder gives its item type, entry id, name, items and
// subfolders; a folder's items are a connection-point source of the
// ItemsEvents interface, whose events come as Invoke calls with the
// dispatch ids below; an item asked for _MailItem answers only when it is a
// mail item (a meeting request, a report or a post does not).
// Collections count from 1. Out strings are BSTRs the caller frees; out
// interfaces carry a reference the caller releases. Every call is made on
// the application's own thread.
#pragma once

#include <cstdint>

#include "platform/com/bstr.h"
#include "platform/com/connection_point.h"
#include "platform/com/dispatch.h"
#include "platform/com/variant.h"

namespace platform::outlook_model {

using com::BSTR;
using com::DispId;
using com::Guid;
using com::HResult;
using com::IDispatch;
using com::Variant;

inline constexpr Guid IID__Application{
    0x00063001, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
inline constexpr Guid IID_MAPIFolder{
    0x00063006, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
inline constexpr Guid IID__MailItem{
    0x00063034, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
// The event interface of a folder's Items.
inline constexpr Guid DIID_ItemsEvents{
    0x00063077, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};

// ItemsEvents: ItemAdd(Item) and ItemChange(Item) pass the item as an
// IDispatch; ItemRemove has no argument.
inline constexpr DispId DISPID_ItemAdd = 0xF001;
inline constexpr DispId DISPID_ItemChange = 0xF002;
inline constexpr DispId DISPID_ItemRemove = 0xF003;

// GetDefaultFolder's folder kinds and DefaultItemType's item kinds.
inline constexpr int32_t olFolderOutbox = 4;
inline constexpr int32_t olMailItem = 0;
inline constexpr int32_t olAppointmentItem = 1;
inline constexpr int32_t olContactItem = 2;

class MAPIFolder;
class NameSpace;
class Folders;
class Items;
class Attachments;

class _Application : public IDispatch {
 public:
  virtual HResult get_Session(NameSpace** out) = 0;

 protected:
  ~_Application() = default;
};

class NameSpace : public IDispatch {
 public:
  // The top folder of each store, in the order of the stores.
  virtual HResult get_Folders(Folders** out) = 0;
  virtual HResult GetDefaultFolder(int32_t folder_type, MAPIFolder** out) = 0;

 protected:
  ~NameSpace() = default;
};

class Folders : public IDispatch {
 public:
  virtual HResult get_Count(int32_t* out) = 0;
  // Index: a VT_I4 from 1 to Count.
  virtual HResult Item(const Variant& index, MAPIFolder** out) = 0;

 protected:
  ~Folders() = default;
};

class MAPIFolder : public IDispatch {
 public:
  virtual HResult get_DefaultItemType(int32_t* out) = 0;
  virtual HResult get_EntryID(BSTR* out) = 0;
  virtual HResult get_Name(BSTR* out) = 0;
  virtual HResult get_Items(Items** out) = 0;
  virtual HResult get_Folders(Folders** out) = 0;

 protected:
  ~MAPIFolder() = default;
};

// A folder's items: the source of ItemsEvents (QueryInterface for
// IConnectionPointContainer).
class Items : public IDispatch {
 public:
  virtual HResult get_Count(int32_t* out) = 0;

 protected:
  ~Items() = default;
};

class _MailItem : public IDispatch {
 public:
  // Hex text.
  virtual HResult get_EntryID(BSTR* out) = 0;
  // The folder the item lies in (QueryInterface for MAPIFolder).
  virtual HResult get_Parent(IDispatch** out) = 0;
  virtual HResult get_Attachments(Attachments** out) = 0;

 protected:
  ~_MailItem() = default;
};

class Attachments : public IDispatch {
 public:
  virtual HResult get_Count(int32_t* out) = 0;

 protected:
  ~Attachments() = default;
};

}  // namespace platform::outlook_model
