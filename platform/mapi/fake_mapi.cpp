/*
 * Serves an in-memory mail tree through the MAPI interfaces, so that code written against them can
 * run without a real mail system. The constructor takes the tree, gives its stores, folders and
 * messages entry ids and indexes them by id; Initialize must then succeed before LogonEx hands out
 * a session. From the session, callers read ids from tables and pass them back to the open
 * methods, which look them up in the one World that the provider and its objects share. Failure
 * flags in the data make single calls return an error, and World also counts the provider's calls
 * and logoffs.
 */
#include "platform/mapi/fake_mapi.h"

#include <map>

#include "platform/mapi/mapi_row_table.h"

namespace platform::mapi {

// The maps hold bare pointers to elements inside Data, so once the constructor has filled them,
// Data's stores, folders and messages must not be added, removed or moved. The objects handed out
// keep such pointers too, each beside a shared_ptr to World that keeps the target alive.
struct FakeMapiProvider::World {
  FakeMapiData Data;
  FakeMapiCalls Calls;
  bool Initialized = false;
  std::map<std::string, FakeStore*> Stores;
  std::map<std::string, FakeFolder*> Folders;
  std::map<std::string, std::pair<FakeMessage*, FakeFolder*>> Messages;
  int Serial = 0;

  // Ids are four zero bytes, the kind letter and a serial number. The serial is shared by all
  // kinds and never reset, so no id repeats within a World. The length 4 is needed: without it the
  // string would end at the first zero byte and start out empty. For the same reason callers must
  // carry ids as counted strings, not as C strings.
  std::string NewId(char Kind) {
    std::string id("\0\0\0\0", 4);
    id.push_back(Kind);
    id += std::to_string(++Serial);
    return id;
  }
  // Works depth first, a folder's messages before its subfolders. A first store whose root has two
  // messages and one subfolder gets S1, then F2 for the root, M3 and M4 for the messages and F5
  // for the subfolder (each after the four zero bytes).
  void Number(FakeFolder& F) {
    F.EntryId = NewId('F');
    Folders[F.EntryId] = &F;
    for (FakeMessage& m : F.Messages) {
      m.EntryId = NewId('M');
      Messages[m.EntryId] = {&m, &F};
    }
    for (FakeFolder& sub : F.SubFolders) Number(sub);
  }
};

namespace {

using World = FakeMapiProvider::World;

class FakeAttachObj : public MapiAttach {
 public:
  FakeAttachObj(std::shared_ptr<World> W, const FakeAttachment* A) : W_(std::move(W)), A_(A) {}
  HResult GetProps(const TagList& Tags, PropRow& Values) override {
    if (A_->FailProps) return kErrCallFailed;
    PropRow known = A_->Props;
    known.push_back(PropValue::Long(PR_ATTACH_METHOD, A_->Method));
    return AnswerProps(known, Tags, Values);
  }
  HResult OpenProperty(uint32_t Tag, std::unique_ptr<MapiStream>& Stream) override {
    // Absent data is reported as not found even when FailStream is set. Data that is present but
    // empty still opens, as a stream of no bytes.
    if (Tag != PR_ATTACH_DATA_BIN || !A_->Data) return kErrNotFound;
    if (A_->FailStream) return kErrCallFailed;
    Stream = std::make_unique<MapiStringStream>(*A_->Data);
    return kOk;
  }

 private:
  // Not read after construction except to be held: it keeps the tree that A_ points into alive,
  // even when the provider and session are gone.
  std::shared_ptr<World> W_;
  const FakeAttachment* A_;
};

class FakeMessageObj : public MapiMessage {
 public:
  FakeMessageObj(std::shared_ptr<World> W, const FakeMessage* M) : W_(std::move(W)), M_(M) {}
  HResult GetProps(const TagList& Tags, PropRow& Values) override {
    if (M_->FailProps) return kErrCallFailed;
    PropRow known = M_->Props;
    known.push_back(PropValue::Text(PR_ENTRYID, M_->EntryId));
    return AnswerProps(known, Tags, Values);
  }
  HResult OpenProperty(uint32_t Tag, std::unique_ptr<MapiStream>& Stream) override {
    // FailProps covers the body as well as GetProps; the recipient and attachment tables have
    // flags of their own.
    if (M_->FailProps) return kErrCallFailed;
    if (Tag != PR_BODY || !M_->Body) return kErrNotFound;
    Stream = std::make_unique<MapiStringStream>(*M_->Body);
    return kOk;
  }
  HResult GetRecipientTable(std::unique_ptr<MapiTable>& Table) override {
    if (M_->FailRecipients) return kErrCallFailed;
    RowSet rows;
    for (const FakeRecipient& r : M_->Recipients)
      rows.push_back(
          {PropValue::Text(PR_DISPLAY_NAME, r.Name), PropValue::Long(PR_RECIPIENT_TYPE, r.Type)});
    Table = std::make_unique<MapiRowTable>(std::move(rows));
    return kOk;
  }
  HResult GetAttachmentTable(std::unique_ptr<MapiTable>& Table) override {
    if (M_->FailAttachments) return kErrCallFailed;
    RowSet rows;
    for (size_t i = 0; i < M_->Attachments.size(); ++i)
      rows.push_back({PropValue::Long(PR_ATTACH_NUM, static_cast<int32_t>(i)),
                      PropValue::Long(PR_ATTACH_METHOD, M_->Attachments[i].Method)});
    Table = std::make_unique<MapiRowTable>(std::move(rows));
    return kOk;
  }
  HResult OpenAttach(int32_t Number, uint32_t, std::unique_ptr<MapiAttach>& Attach) override {
    // Number is the PR_ATTACH_NUM of the attachment table, which is the index in Attachments. The
    // negative test must come before the cast, which would turn -1 into a huge unsigned value.
    if (Number < 0 || static_cast<size_t>(Number) >= M_->Attachments.size()) return kErrNotFound;
    const FakeAttachment& a = M_->Attachments[Number];
    if (a.FailOpen) return kErrCallFailed;
    Attach = std::make_unique<FakeAttachObj>(W_, &a);
    return kOk;
  }

 private:
  std::shared_ptr<World> W_;
  const FakeMessage* M_;
};

// Within limits the search to messages lying directly in that folder, compared by address: a
// message of a subfolder is not found through its parent. Null, as the session passes it, accepts
// a message of any folder in any store.
HResult OpenFakeMessage(const std::shared_ptr<World>& W, const std::string& EntryId,
                        const FakeFolder* Within, std::unique_ptr<MapiMessage>& Message) {
  auto it = W->Messages.find(EntryId);
  if (it == W->Messages.end() || (Within && it->second.second != Within)) return kErrNotFound;
  if (it->second.first->FailOpen) return kErrCallFailed;
  Message = std::make_unique<FakeMessageObj>(W, it->second.first);
  return kOk;
}

class FakeFolderObj : public MapiFolder {
 public:
  FakeFolderObj(std::shared_ptr<World> W, const FakeFolder* F) : W_(std::move(W)), F_(F) {}
  HResult GetProps(const TagList& Tags, PropRow& Values) override {
    PropRow known{PropValue::Text(PR_ENTRYID, F_->EntryId)};
    // Here the call itself does not fail: the name alone is entered as an error value, and the
    // other properties are still answered.
    if (F_->FailName)
      known.push_back({ChangeType(PR_DISPLAY_NAME, kPtError), kErrCallFailed, {}});
    else
      known.push_back(PropValue::Text(PR_DISPLAY_NAME, F_->Name));
    if (F_->ContainerClass)
      known.push_back(PropValue::Text(PR_CONTAINER_CLASS, *F_->ContainerClass));
    return AnswerProps(known, Tags, Values);
  }
  HResult OpenProperty(uint32_t, std::unique_ptr<MapiStream>&) override { return kErrNotFound; }
  HResult GetHierarchyTable(std::unique_ptr<MapiTable>& Table) override {
    if (F_->FailHierarchy) return kErrCallFailed;
    RowSet rows;
    // Lists direct children only, including those whose FailOpen or FailName is set, so a caller
    // can see a folder's id and name here and still fail on opening it or on reading its name.
    for (const FakeFolder& sub : F_->SubFolders) {
      PropRow row{PropValue::Text(PR_ENTRYID, sub.EntryId),
                  PropValue::Text(PR_DISPLAY_NAME, sub.Name)};
      if (sub.ContainerClass)
        row.push_back(PropValue::Text(PR_CONTAINER_CLASS, *sub.ContainerClass));
      rows.push_back(std::move(row));
    }
    Table = std::make_unique<MapiRowTable>(std::move(rows));
    return kOk;
  }
  HResult GetContentsTable(std::unique_ptr<MapiTable>& Table) override {
    if (F_->FailContents) return kErrCallFailed;
    RowSet rows;
    for (const FakeMessage& m : F_->Messages)
      rows.push_back({PropValue::Text(PR_ENTRYID, m.EntryId)});
    Table = std::make_unique<MapiRowTable>(std::move(rows));
    return kOk;
  }
  HResult OpenMessage(const std::string& EntryId, uint32_t,
                      std::unique_ptr<MapiMessage>& Message) override {
    return OpenFakeMessage(W_, EntryId, F_, Message);
  }

 private:
  std::shared_ptr<World> W_;
  const FakeFolder* F_;
};

HResult OpenFakeFolder(const std::shared_ptr<World>& W, const std::string& EntryId,
                       std::unique_ptr<MapiFolder>& Folder) {
  auto it = W->Folders.find(EntryId);
  if (it == W->Folders.end()) return kErrNotFound;
  if (it->second->FailOpen) return kErrCallFailed;
  Folder = std::make_unique<FakeFolderObj>(W, it->second);
  return kOk;
}

class FakeStoreObj : public MapiMsgStore {
 public:
  FakeStoreObj(std::shared_ptr<World> W, const FakeStore* S) : W_(std::move(W)), S_(S) {}
  HResult GetProps(const TagList& Tags, PropRow& Values) override {
    PropRow known{PropValue::Text(PR_ENTRYID, S_->EntryId),
                  PropValue::Text(PR_DISPLAY_NAME, S_->Name)};
    // With NoSubtree the id is merely left out of the properties; the root folder stays indexed
    // and can still be opened by its id.
    if (!S_->NoSubtree) known.push_back(PropValue::Text(PR_IPM_SUBTREE_ENTRYID, S_->Root.EntryId));
    return AnswerProps(known, Tags, Values);
  }
  HResult OpenProperty(uint32_t, std::unique_ptr<MapiStream>&) override { return kErrNotFound; }
  HResult GetReceiveFolder(std::string& EntryId) override {
    if (S_->FailReceiveFolder) return kErrNotFound;
    const FakeFolder* f = &S_->Root;
    // InboxPath holds child indexes going down from the root: {1, 0} means the first subfolder of
    // the root's second subfolder. An empty path gives the root itself, and an index out of range
    // at any step gives not found.
    for (int i : S_->InboxPath) {
      if (i < 0 || static_cast<size_t>(i) >= f->SubFolders.size()) return kErrNotFound;
      f = &f->SubFolders[i];
    }
    EntryId = f->EntryId;
    return kOk;
  }
  HResult OpenFolder(const std::string& EntryId, uint32_t,
                     std::unique_ptr<MapiFolder>& Folder) override {
    // The index spans all stores, so a folder of another store opens here too.
    return OpenFakeFolder(W_, EntryId, Folder);
  }

 private:
  std::shared_ptr<World> W_;
  const FakeStore* S_;
};

class FakeSessionObj : public MapiSession {
 public:
  explicit FakeSessionObj(std::shared_ptr<World> W) : W_(std::move(W)) {}
  HResult GetMsgStoresTable(std::unique_ptr<MapiTable>& Table) override {
    if (W_->Data.FailStoresTable) return kErrCallFailed;
    RowSet rows;
    for (const FakeStore& s : W_->Data.Stores)
      rows.push_back({PropValue::Text(PR_ENTRYID, s.EntryId),
                      PropValue::Text(PR_DISPLAY_NAME, s.Name),
                      PropValue::Bool(PR_DEFAULT_STORE, s.Default)});
    Table = std::make_unique<MapiRowTable>(std::move(rows));
    return kOk;
  }
  HResult OpenMsgStore(uint32_t, const std::string& EntryId, uint32_t,
                       std::unique_ptr<MapiMsgStore>& Store) override {
    auto it = W_->Stores.find(EntryId);
    if (it == W_->Stores.end()) return kErrNotFound;
    if (it->second->FailOpen) return kErrCallFailed;
    Store = std::make_unique<FakeStoreObj>(W_, it->second);
    return kOk;
  }
  HResult OpenAddressBook(uint32_t, uint32_t, std::unique_ptr<MapiAddrBook>& AddrBook) override {
    if (W_->Data.FailAddressBook) return kErrCallFailed;
    AddrBook = std::make_unique<MapiAddrBook>();
    return kOk;
  }
  HResult OpenFolder(const std::string& EntryId, uint32_t,
                     std::unique_ptr<MapiFolder>& Folder) override {
    return OpenFakeFolder(W_, EntryId, Folder);
  }
  HResult OpenMessage(const std::string& EntryId, uint32_t,
                      std::unique_ptr<MapiMessage>& Message) override {
    return OpenFakeMessage(W_, EntryId, nullptr, Message);
  }
  // Only counts the call; the session and what was opened through it go on working.
  HResult Logoff(uint32_t, uint32_t) override {
    ++W_->Calls.Logoff;
    return kOk;
  }

 private:
  std::shared_ptr<World> W_;
};

}  // namespace

// Data is moved into World before any address is taken, and the loop runs by reference, so the
// maps point at the stored elements and not at copies. Entry ids already present in the given data
// are overwritten.
FakeMapiProvider::FakeMapiProvider(FakeMapiData Data) : World_(std::make_shared<World>()) {
  World_->Data = std::move(Data);
  for (FakeStore& s : World_->Data.Stores) {
    s.EntryId = World_->NewId('S');
    World_->Stores[s.EntryId] = &s;
    World_->Number(s.Root);
  }
}

// Gives up only the provider's share of World; sessions, folders and messages still held by
// callers stay usable.
FakeMapiProvider::~FakeMapiProvider() = default;

HResult FakeMapiProvider::Initialize(uint32_t, uint32_t Flags) {
  ++World_->Calls.Initialize;
  World_->Calls.InitializeFlags = Flags;
  // A failed call is counted too and leaves Initialized as it was.
  if (World_->Data.FailInitialize) return kErrCallFailed;
  World_->Initialized = true;
  return kOk;
}

void FakeMapiProvider::Uninitialize() {
  ++World_->Calls.Uninitialize;
  // Initialized is a flag, not a count: one call undoes any number of Initialize calls. Only
  // LogonEx reads it, so open sessions are not affected.
  World_->Initialized = false;
}

HResult FakeMapiProvider::LogonEx(uint32_t, const std::string&, const std::string&, uint32_t Flags,
                                  std::unique_ptr<MapiSession>& Session) {
  // Counted before the checks, so refused logons show in Calls as well. A missing Initialize is
  // reported ahead of FailLogon.
  ++World_->Calls.Logon;
  World_->Calls.LogonFlags = Flags;
  if (!World_->Initialized) return kErrUninitialized;
  if (World_->Data.FailLogon) return kErrLogonFailed;
  Session = std::make_unique<FakeSessionObj>(World_);
  return kOk;
}

// The reference shows later calls as they are counted, and is valid as long as World lives.
const FakeMapiCalls& FakeMapiProvider::Calls() const {
  return World_->Calls;
}
const FakeMapiData& FakeMapiProvider::Data() const {
  return World_->Data;
}

PropRow FakeMessageProps(const std::string& Subject, const std::string& SenderName,
                         const std::string& SenderAddress, uint64_t DeliveryFileTime,
                         std::optional<int32_t> Importance) {
  PropRow row{PropValue::Text(PR_SUBJECT, Subject), PropValue::Text(PR_SENDER_NAME, SenderName),
              PropValue::Text(PR_SENDER_EMAIL_ADDRESS, SenderAddress),
              PropValue::Time(PR_MESSAGE_DELIVERY_TIME, DeliveryFileTime),
              PropValue::Long(PR_MESSAGE_FLAGS, 1)};
  // Without a value the property is missing from the row altogether, which differs from an
  // importance of 0.
  if (Importance) row.push_back(PropValue::Long(PR_IMPORTANCE, *Importance));
  return row;
}

// The size is taken from Data once, here: "abc" gives 3, and changing the attachment's data
// afterwards does not update it.
FakeAttachment FakeFileAttachment(const std::string& Name, const std::string& Data) {
  FakeAttachment a;
  a.Props = {PropValue::Text(PR_ATTACH_LONG_FILENAME, Name),
             PropValue::Long(PR_ATTACH_SIZE, static_cast<int32_t>(Data.size()))};
  a.Data = Data;
  return a;
}

}  // namespace platform::mapi
