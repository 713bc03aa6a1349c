// The host's object model: the objects and their calls.
#include "peers/outlook_host/host_model.h"

#include <atomic>
#include <cstdio>
#include <functional>

#include "peers/outlook_host/host_report.h"
#include "platform/com/bstr.h"
#include "platform/com/connection_point.h"

namespace outlook_host {

using namespace platform::com;
namespace om = platform::outlook_model;

// What every object of the model shares: the model's own reference and the
// count of the others.
class HostCounted {
 public:
  explicit HostCounted(THostModel& model) : model_(model) {}
  virtual ~HostCounted() = default;
  // The count starts at 1 for the model and ReleaseCounted keeps it there at least, so this cannot
  // wrap: after two AddRefs and one Release, refs_ is 2 and the result 1.
  uint32_t ExternalRefs() const { return refs_ - 1; }

 protected:
  uint32_t AddRefCounted() { return ++refs_; }
  // Deletes nothing: an object lives as long as the model's owned_ list, and the count is
  // bookkeeping. A Release that finds only the model's reference is reported and leaves the count
  // at 1.
  uint32_t ReleaseCounted() {
    uint32_t n = refs_.load();
    if (n <= 1) {
      ReportLine("over-release");
      return n;
    }
    return --refs_;
  }
  THostModel& model_;

 private:
  std::atomic<uint32_t> refs_{1};
};

// IUnknown and a silent IDispatch for an interface of the model.
template <typename Iface>
class HostObject : public Iface, public HostCounted {
 public:
  explicit HostObject(THostModel& model) : HostCounted(model) {}
  uint32_t AddRef() override { return AddRefCounted(); }
  uint32_t Release() override { return ReleaseCounted(); }
  // Late-bound calls are refused whatever the member; callers have to use the interface's own
  // methods.
  HResult Invoke(DispId, uint16_t, DispParams&, Variant*) override { return DISP_E_MEMBERNOTFOUND; }

 protected:
  // The common QueryInterface: own is the one interface an object offers here beyond IUnknown and
  // IDispatch. *out is cleared before the check, so a refused caller finds null and no reference
  // has been taken.
  HResult Answer(const Guid& iid, const Guid& own, void** out) {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (iid != IID_IUnknown && iid != IID_IDispatch && iid != own) return E_NOINTERFACE;
    *out = static_cast<Iface*>(this);
    AddRef();
    return S_OK;
  }
};

namespace {

// An interface id no caller asks for: objects that answer only IUnknown and
// IDispatch.
constexpr Guid kNoOwnInterface{};

// The reference added here is the caller's to release and shows in ExternalRefs until then. A null
// object is passed on as null with S_OK, so a method that may have none must test first, as
// GetDefaultFolder does.
template <typename T>
HResult Give(T* object, T** out) {
  if (!out) return E_POINTER;
  *out = object;
  if (object) object->AddRef();
  return S_OK;
}

HResult GiveString(const std::string& text, BSTR* out) {
  if (!out) return E_POINTER;
  *out = SysAllocStringUtf8(text);
  return S_OK;
}

}  // namespace

// The event source of one folder: HostItems hands it out, sinks_ keeps the sinks, and FireAdd,
// FireChange and Move send through it. It counts references without HostObject, because a
// connection point is no IDispatch.
class HostConnectionPoint final : public IConnectionPoint, public HostCounted {
 public:
  HostConnectionPoint(THostModel& model, std::string path)
      : HostCounted(model), path_(std::move(path)) {}
  uint32_t AddRef() override { return AddRefCounted(); }
  uint32_t Release() override { return ReleaseCounted(); }
  HResult QueryInterface(const Guid& iid, void** out) override {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (iid != IID_IUnknown && iid != IID_IConnectionPoint) return E_NOINTERFACE;
    *out = static_cast<IConnectionPoint*>(this);
    AddRef();
    return S_OK;
  }
  HResult GetConnectionInterface(Guid* iid) override {
    if (!iid) return E_POINTER;
    *iid = om::DIID_ItemsEvents;
    return S_OK;
  }
  HResult Advise(IUnknown* sink, uint32_t* cookie) override {
    // The fault check comes first, so an injected failure leaves the sinks and the cookie
    // untouched.
    if (model_.Enter("Advise", path_)) return E_FAIL;
    HResult r = sinks_.Add(sink, om::DIID_ItemsEvents, cookie);
    if (Succeeded(r)) ReportLine("advise " + path_);
    return r;
  }
  HResult Unadvise(uint32_t cookie) override {
    if (model_.Enter("Unadvise", path_)) return E_FAIL;
    HResult r = sinks_.Remove(cookie);
    if (Succeeded(r)) ReportLine("unadvise " + path_);
    return r;
  }
  void Fire(DispId id, const std::vector<Variant>& args) { sinks_.Fire(id, args); }
  size_t Advised() const { return sinks_.size(); }

 private:
  std::string path_;
  ConnectionPointSinks sinks_;
};

// Two COM bases each bring their own AddRef and Release, so both are overridden here to reach the
// one count; HostObject's versions cover only the Items side.
class HostItems final : public HostObject<om::Items>, public IConnectionPointContainer {
 public:
  HostItems(THostModel& model, std::string path, HostConnectionPoint* point)
      : HostObject(model), path_(std::move(path)), point_(point) {}
  HResult QueryInterface(const Guid& iid, void** out) override {
    if (!out) return E_POINTER;
    // This interface lies in the second base and needs its own cast; Answer could only return the
    // Items pointer.
    if (iid == IID_IConnectionPointContainer) {
      *out = static_cast<IConnectionPointContainer*>(this);
      AddRef();
      return S_OK;
    }
    return Answer(iid, kNoOwnInterface, out);
  }
  uint32_t AddRef() override { return AddRefCounted(); }
  uint32_t Release() override { return ReleaseCounted(); }
  HResult get_Count(int32_t* out) override {
    if (model_.Enter("Count", path_)) return E_FAIL;
    if (!out) return E_POINTER;
    *out = count;
    return S_OK;
  }
  HResult FindConnectionPoint(const Guid& iid, IConnectionPoint** out) override {
    if (model_.Enter("FindConnectionPoint", path_)) return E_FAIL;
    if (!out) return E_POINTER;
    *out = nullptr;
    if (iid != om::DIID_ItemsEvents) return CONNECT_E_NOCONNECTION;
    *out = point_;
    point_->AddRef();
    return S_OK;
  }
  int32_t count = 0;

 private:
  std::string path_;
  HostConnectionPoint* point_;
};

class HostFolders final : public HostObject<om::Folders> {
 public:
  HostFolders(THostModel& model, std::string path) : HostObject(model), path_(std::move(path)) {}
  HResult QueryInterface(const Guid& iid, void** out) override {
    return Answer(iid, kNoOwnInterface, out);
  }
  HResult get_Count(int32_t* out) override {
    if (model_.Enter("Count", path_)) return E_FAIL;
    if (!out) return E_POINTER;
    *out = static_cast<int32_t>(list.size());
    return S_OK;
  }
  // Defined after HostFolder, whose full type is needed to turn its pointer into a MAPIFolder.
  HResult Item(const Variant& index, om::MAPIFolder** out) override;

  std::vector<HostFolder*> list;

 private:
  std::string path_;
};

class HostFolder final : public HostObject<om::MAPIFolder> {
 public:
  HostFolder(THostModel& model, std::string path, std::string name, std::string entry_id,
             int32_t type, HostFolders* subfolders, HostItems* items, HostConnectionPoint* point)
      : HostObject(model),
        path(std::move(path)),
        name(std::move(name)),
        entry_id(std::move(entry_id)),
        type(type),
        subfolders(subfolders),
        items(items),
        point(point) {}
  HResult QueryInterface(const Guid& iid, void** out) override {
    return Answer(iid, om::IID_MAPIFolder, out);
  }
  HResult get_DefaultItemType(int32_t* out) override {
    if (model_.Enter("DefaultItemType", path)) return E_FAIL;
    if (!out) return E_POINTER;
    *out = type;
    return S_OK;
  }
  HResult get_EntryID(BSTR* out) override {
    if (model_.Enter("EntryID", path)) return E_FAIL;
    return GiveString(entry_id, out);
  }
  HResult get_Name(BSTR* out) override {
    if (model_.Enter("Name", path)) return E_FAIL;
    return GiveString(name, out);
  }
  HResult get_Items(om::Items** out) override {
    if (model_.Enter("Items", path)) return E_FAIL;
    return Give<om::Items>(items, out);
  }
  HResult get_Folders(om::Folders** out) override {
    if (model_.Enter("Folders", path)) return E_FAIL;
    return Give<om::Folders>(subfolders, out);
  }

  std::string path;
  std::string name;
  std::string entry_id;
  int32_t type;
  // Borrowed, like items and point: the model owns all three, and the folder adds no reference
  // that would show in ExternalRefs.
  HostFolders* subfolders;
  HostItems* items;
  HostConnectionPoint* point;
};

HResult HostFolders::Item(const Variant& index, om::MAPIFolder** out) {
  if (model_.Enter("Item", path_)) return E_FAIL;
  if (!out) return E_POINTER;
  *out = nullptr;
  // The index counts from 1: with two folders, 1 gives list[0], 2 gives list[1], and 0 or 3 is
  // refused. Only VT_I4 is taken, so a lookup by name is refused too.
  if (index.type() != VT_I4 || index.Int() < 1 || index.Int() > static_cast<int32_t>(list.size()))
    return E_INVALIDARG;
  return Give<om::MAPIFolder>(list[static_cast<size_t>(index.Int() - 1)], out);
}

// The path is a function, not a string, because the item can move: each call asks for the folder
// it lies in now, so faults set by path follow the item.
class HostAttachments final : public HostObject<om::Attachments> {
 public:
  HostAttachments(THostModel& model, int32_t count, std::function<std::string()> path)
      : HostObject(model), count_(count), path_(std::move(path)) {}
  HResult QueryInterface(const Guid& iid, void** out) override {
    return Answer(iid, kNoOwnInterface, out);
  }
  void SetPath(std::function<std::string()> path) { path_ = std::move(path); }
  HResult get_Count(int32_t* out) override {
    if (model_.Enter("Count", path_ ? path_() : std::string())) return E_FAIL;
    if (!out) return E_POINTER;
    *out = count_;
    return S_OK;
  }

 private:
  int32_t count_;
  std::function<std::string()> path_;  // the folder the item lies in
};

// folder is the item's current place, which Move changes; it supplies the path for the fault
// checks and must not be null, so AddItem refuses a null folder.
class HostMailItem final : public HostObject<om::_MailItem> {
 public:
  HostMailItem(THostModel& model, HostFolder* folder, std::string entry_id, bool is_mail,
               HostAttachments* attachments)
      : HostObject(model),
        folder(folder),
        entry_id(std::move(entry_id)),
        is_mail(is_mail),
        attachments(attachments) {}
  // A meeting request or another item that is no mail answers IDispatch
  // only.
  HResult QueryInterface(const Guid& iid, void** out) override {
    return Answer(iid, is_mail ? om::IID__MailItem : kNoOwnInterface, out);
  }
  HResult get_EntryID(BSTR* out) override {
    if (model_.Enter("EntryID", folder->path)) return E_FAIL;
    return GiveString(entry_id, out);
  }
  HResult get_Parent(IDispatch** out) override {
    if (model_.Enter("Parent", folder->path)) return E_FAIL;
    if (!out) return E_POINTER;
    *out = folder;
    folder->AddRef();
    return S_OK;
  }
  HResult get_Attachments(om::Attachments** out) override {
    if (model_.Enter("Attachments", folder->path)) return E_FAIL;
    return Give<om::Attachments>(attachments, out);
  }

  HostFolder* folder;
  std::string entry_id;
  bool is_mail;
  HostAttachments* attachments;
};

namespace {

class HostNameSpace final : public HostObject<om::NameSpace> {
 public:
  HostNameSpace(THostModel& model, HostFolders* stores, HostFolder** outbox)
      : HostObject(model), stores_(stores), outbox_(outbox) {}
  HResult QueryInterface(const Guid& iid, void** out) override {
    return Answer(iid, kNoOwnInterface, out);
  }
  HResult get_Folders(om::Folders** out) override {
    if (model_.Enter("Folders", "")) return E_FAIL;
    return Give<om::Folders>(stores_, out);
  }
  HResult GetDefaultFolder(int32_t type, om::MAPIFolder** out) override {
    if (model_.Enter("GetDefaultFolder", "")) return E_FAIL;
    if (!out) return E_POINTER;
    *out = nullptr;
    if (type != om::olFolderOutbox || !*outbox_) return E_INVALIDARG;
    return Give<om::MAPIFolder>(*outbox_, out);
  }

 private:
  HostFolders* stores_;
  // The address of the model's outbox_, not its value: the session is made in the model's
  // constructor, before SetOutbox can run, and reads the current folder at each call.
  HostFolder** outbox_;
};

class HostApplication final : public HostObject<om::_Application> {
 public:
  HostApplication(THostModel& model, HostNameSpace* session)
      : HostObject(model), session_(session) {}
  HResult QueryInterface(const Guid& iid, void** out) override {
    return Answer(iid, om::IID__Application, out);
  }
  HResult get_Session(om::NameSpace** out) override {
    if (model_.Enter("Session", "")) return E_FAIL;
    return Give<om::NameSpace>(session_, out);
  }

 private:
  HostNameSpace* session_;
};

}  // namespace

// The thread that builds the model becomes the one Enter expects. Store list, session and
// application are made in this order, as each takes a pointer to the one before.
THostModel::THostModel() : main_(std::this_thread::get_id()) {
  auto stores = std::make_unique<HostFolders>(*this, "");
  HostFolders* stores_ptr = stores.get();
  auto session = std::make_unique<HostNameSpace>(*this, stores_ptr, &outbox_);
  auto app = std::make_unique<HostApplication>(*this, session.get());
  application_ = app.get();
  // Has to run before the moves below, which leave these unique_ptrs empty.
  for (HostCounted* c :
       {static_cast<HostCounted*>(stores.get()), static_cast<HostCounted*>(session.get()),
        static_cast<HostCounted*>(app.get())})
    Track(c);
  store_list_ = stores_ptr;
  owned_.push_back(std::move(stores));
  owned_.push_back(std::move(session));
  owned_.push_back(std::move(app));
}

// Defined here because owned_ deletes through HostCounted, which the header only declares. The
// objects go whatever their counts say, so outside references must be released first.
THostModel::~THostModel() = default;

// Lends the pointer without AddRef; a caller that keeps it must add its own reference.
IDispatch* THostModel::Application() {
  return static_cast<HostApplication*>(application_);
}

// Gives 48 hex digits: 8 zeros, two for the kind, 30 zeros and the counter in 8. Folders and items
// share the counter, so a folder made first ends in 00000001 and an item made next in 00000002.
std::string THostModel::NewEntryId(char kind) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "00000000%s%030X%08X", kind == 'F' ? "EF" : "AB", 0u, ++next_id_);
  return buf;
}

// The checks come before anything is made, so a refused call adds nothing. Parent "Personal
// Folders" and name "Inbox" give the path "Personal Folders/Inbox"; an empty parent leaves the
// name alone.
HostFolder* THostModel::AddFolder(const std::string& parent, const std::string& name,
                                  int32_t item_type, std::string entry_id) {
  HostFolder* up = nullptr;
  if (!parent.empty() && !(up = Find(parent))) return nullptr;
  const std::string path = parent.empty() ? name : parent + "/" + name;
  if (name.empty() || Find(path)) return nullptr;
  if (entry_id.empty()) entry_id = NewEntryId('F');
  auto point = std::make_unique<HostConnectionPoint>(*this, path);
  auto items = std::make_unique<HostItems>(*this, path, point.get());
  auto subfolders = std::make_unique<HostFolders>(*this, path);
  auto folder = std::make_unique<HostFolder>(*this, path, name, entry_id, item_type,
                                             subfolders.get(), items.get(), point.get());
  HostFolder* f = folder.get();
  // The plain pointers kept by Track and folders_ stay valid: owned_ moves only the owners when it
  // grows, and nothing is taken out of it.
  Track(point.get());
  Track(items.get());
  Track(subfolders.get());
  Track(f);
  owned_.push_back(std::move(point));
  owned_.push_back(std::move(items));
  owned_.push_back(std::move(subfolders));
  owned_.push_back(std::move(folder));
  folders_.push_back(f);
  // A top folder goes into two lists: stores_ is what Stores() returns, store_list_ what callers
  // see through the session.
  if (up)
    up->subfolders->list.push_back(f);
  else {
    stores_.push_back(f);
    store_list_->list.push_back(f);
  }
  return f;
}

HostFolder* THostModel::Find(const std::string& path) const {
  for (HostFolder* f : folders_)
    if (f->path == path) return f;
  return nullptr;
}

// Raises the folder's count but tells no sink; FireAdd does that. A given entry id is not compared
// with those of other items, and FindItem returns the first match.
HostMailItem* THostModel::AddItem(HostFolder* folder, bool is_mail, int32_t attachments,
                                  std::string entry_id) {
  if (!folder) return nullptr;
  if (entry_id.empty()) entry_id = NewEntryId('M');
  auto att = std::make_unique<HostAttachments>(*this, attachments, nullptr);
  auto item = std::make_unique<HostMailItem>(*this, folder, entry_id, is_mail, att.get());
  HostMailItem* i = item.get();
  // Set only now, since the item needs its attachments when it is made and the path needs the
  // item.
  att->SetPath([i] { return i->folder->path; });
  Track(att.get());
  Track(i);
  owned_.push_back(std::move(att));
  owned_.push_back(std::move(item));
  items_.push_back(i);
  ++folder->items->count;
  return i;
}

HostMailItem* THostModel::FindItem(const std::string& entry_id) const {
  for (HostMailItem* i : items_)
    if (i->entry_id == entry_id) return i;
  return nullptr;
}

void THostModel::FireAdd(HostMailItem* item) {
  item->folder->point->Fire(om::DISPID_ItemAdd, {DispatchVariant(item)});
}

void THostModel::FireChange(HostMailItem* item) {
  item->folder->point->Fire(om::DISPID_ItemChange, {DispatchVariant(item)});
}

// Counts and folder change before either event, so a sink that asks during ItemRemove sees the new
// state: 3 items here and none there read as 2 and 1. FireAdd reaches the new folder only because
// item->folder is already set. Neither pointer may be null.
void THostModel::Move(HostMailItem* item, HostFolder* to) {
  HostFolder* from = item->folder;
  --from->items->count;
  item->folder = to;
  ++to->items->count;
  from->point->Fire(om::DISPID_ItemRemove, {});
  FireAdd(item);
}

void THostModel::Fail(const std::string& call, const std::string& path) {
  faults_[call].insert(path);
}

// An off-thread call is counted and reported but goes on; only a fault makes it fail. After
// Fail("Count", "A"), Count fails on the items and subfolders of A and on the attachments of items
// lying there, but not on those of B; an empty path fails it everywhere. Application, session and
// store list have an empty path, so only such a general fault reaches them.
bool THostModel::Enter(const char* call, const std::string& path) {
  if (std::this_thread::get_id() != main_) {
    ++off_thread_;
    ReportLine(std::string("offthread ") + call);
  }
  auto it = faults_.find(call);
  if (it == faults_.end() || (!it->second.count(path) && !it->second.count(""))) return false;
  ReportLine(std::string("failed ") + call + " " + path);
  return true;
}

// A path comes once per sink: two sinks on one folder list it twice, so the size is the number of
// sinks, not of folders.
std::vector<std::string> THostModel::AdvisedFolders() const {
  std::vector<std::string> out;
  for (HostFolder* f : folders_)
    for (size_t i = 0; i < f->point->Advised(); ++i) out.push_back(f->path);
  return out;
}

std::string ItemEntryId(const HostMailItem* item) {
  return item ? item->entry_id : std::string();
}

std::vector<std::string> THostModel::ItemList() const {
  std::vector<std::string> out;
  for (HostMailItem* i : items_) out.push_back(i->folder->path + " " + i->entry_id);
  return out;
}

uint32_t THostModel::ExternalRefs() const {
  uint32_t n = 0;
  for (HostCounted* c : counted_) n += c->ExternalRefs();
  return n;
}

}  // namespace outlook_host
