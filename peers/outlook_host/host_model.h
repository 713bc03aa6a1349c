// THostModel: the in-memory Outlook object model the host hands to its
// add-ins: an application, its session, the stores' top folders with their
// subfolders, each folder's items (a connection-point source of
// ItemsEvents) and mail items with their attachments. Folders are named by
// their path from the store's top folder ("Personal Folders/Inbox").
//
// Every object is owned by the model, which holds one reference of each;
// what others hold is counted (ExternalRefs) and a Release below the
// model's own reference is reported, never a free. Every call checks that it
// comes on the thread that made the model (reported as "offthread CALL")
// and answers an injected fault (Fail) with E_FAIL ("failed CALL PATH").
// The calls that can be made to fail: Session, GetDefaultFolder, Folders
// (a folder's or the session's folder list), Count, Item, DefaultItemType,
// EntryID, Name, Items, FindConnectionPoint, Advise, Unadvise, Parent,
// Attachments. Used from the main thread only (but the checks).
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/outlook_model/outlook_model.h"

namespace outlook_host {

class HostFolder;
class HostFolders;
class HostMailItem;
class HostCounted;

class THostModel {
 public:
  THostModel();
  ~THostModel();
  THostModel(const THostModel&) = delete;
  THostModel& operator=(const THostModel&) = delete;

  // A store's top folder (parent empty) or a subfolder of parent; the entry
  // id is made up when empty. Null when parent is not a folder or the path
  // exists.
  HostFolder* AddFolder(const std::string& parent, const std::string& name, int32_t item_type,
                        std::string entry_id = {});
  // The folder the session gives for GetDefaultFolder(olFolderOutbox).
  void SetOutbox(HostFolder* folder) { outbox_ = folder; }
  HostFolder* Find(const std::string& path) const;

  // A new item in the folder (no event); entry id made up when empty.
  HostMailItem* AddItem(HostFolder* folder, bool is_mail, int32_t attachments,
                        std::string entry_id = {});
  HostMailItem* FindItem(const std::string& entry_id) const;
  // The events: ItemAdd or ItemChange with the item, ItemRemove in a folder.
  void FireAdd(HostMailItem* item);
  void FireChange(HostMailItem* item);
  // Moves the item: ItemRemove in its folder, then ItemAdd in the new one.
  void Move(HostMailItem* item, HostFolder* to);

  // The application, as the IDispatch OnConnection receives.
  platform::com::IDispatch* Application();

  // Fault injection: call fails on the object of path ("" = on every one).
  void Fail(const std::string& call, const std::string& path);
  // Checks thread and faults for a call on the object of path; true when it
  // is to fail.
  bool Enter(const char* call, const std::string& path);

  // The folders with an advised sink, in model order.
  std::vector<std::string> AdvisedFolders() const;
  // Every item as "PATH ENTRYID", in order of creation.
  std::vector<std::string> ItemList() const;
  // References held outside the model (sinks advised count as well).
  uint32_t ExternalRefs() const;
  int OffThreadCalls() const { return off_thread_; }

  // Internal: the objects register themselves for ExternalRefs.
  void Track(HostCounted* object) { counted_.push_back(object); }
  const std::vector<HostFolder*>& Stores() const { return stores_; }

 private:
  std::string NewEntryId(char kind);

  std::thread::id main_;
  int off_thread_ = 0;
  std::map<std::string, std::set<std::string>> faults_;
  std::vector<std::unique_ptr<HostCounted>> owned_;
  std::vector<HostCounted*> counted_;
  std::vector<HostFolder*> stores_;
  std::vector<HostFolder*> folders_;  // every folder, in order of creation
  std::vector<HostMailItem*> items_;
  HostFolder* outbox_ = nullptr;
  HostCounted* application_ = nullptr;
  HostFolders* store_list_ = nullptr;
  uint32_t next_id_ = 0;
};

// The entry id of an item.
std::string ItemEntryId(const HostMailItem* item);

// Builds a model from an INI text: one section per folder, named by its
// path ("Personal Folders", "Personal Folders/Inbox"), parents before their
// children; keys: type = mail (default), contact, calendar or a number;
// entryid = hex text; outbox = 1 for the session's Outbox. False, with a
// reason, for a section whose parent is missing.
bool LoadIniModel(const std::string& ini_text, THostModel& model, std::string& error);

// Builds a model from Outlook data files through the platform's data-file
// provider: each store's IPM subtree is a top folder (named by the store's
// display name), its subfolders below it, each message an item with the
// entry id deskseek opens it by (upper-case hex of its PR_ENTRYID). The
// store's Outbox is the session's Outbox.
bool LoadPstModel(const std::string& file, THostModel& model, std::string& error);

}  // namespace outlook_host
