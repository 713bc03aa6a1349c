/*
 * Wraps a MAPI provider in cached session, folder, message and attachment objects. Control runs
 * downwards: Initialize, then Logon, then a store, its folders, their messages and the
 * attachments, and each level fetches its data at first use and keeps it once the fetch has
 * succeeded. Failures come back as false, null or -1, with the reason text held in the session,
 * which the lower objects reach through plain pointers. The session must therefore outlive
 * everything opened through it, and Logoff destroys the stores together with the folders cached in
 * them.
 */
#include "platform/mapi/sx_mapi.h"

#include <algorithm>
#include <cctype>

namespace platform::mapi {

namespace {

// The largest int32_t, so a single QueryRows call can ask for everything without knowing the row
// count first.
constexpr int32_t kAllRows = 2147483647;

// The rows of Table in Columns, all of them.
bool AllRows(TsxMAPI_Session* Session, MapiTable& Table, const TagList& Columns, RowSet& Rows) {
  // The columns have to be set before the query, because they decide which properties the rows
  // carry. Each step has its own error text, which tells the caller where it stopped.
  if (!Session->Check(Table.SetColumns(Columns), kErrSetColumns)) return false;
  return Session->Check(Table.QueryRows(kAllRows, Rows), kErrGetRows);
}

// Changes only A to Z, whatever the locale, so the bytes of multi-byte UTF-8 characters pass
// through unaltered. For example 'N' (78) becomes 78 - 65 + 97 = 110, which is 'n'.
std::string LowerAscii(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

// Null means that the row has no such property; an empty text gives a non-null pointer. The
// pointer leads into the found value and must not be used after the row is gone.
const std::string* TextOf(const PropRow& Row, uint32_t Tag) {
  const PropValue* v = FindProp(Row, Tag);
  return v ? &v->Bytes : nullptr;
}

}  // namespace

// Reads up to Limit bytes in growing steps, so memory follows what really arrives and not what the
// limit promises. Steps start at 64 KiB and double up to 16 MiB. With a Limit of 100000 the first
// step asks for 65536 bytes and the second for the remaining 34464. A Limit of 0 succeeds with no
// read at all.
HResult ReadStream(MapiStream& Stream, uint64_t Limit, std::string& Bytes) {
  Bytes.clear();
  size_t step = 64 * 1024;
  while (Bytes.size() < Limit) {
    // The minimum is taken in 64 bits, before any narrowing. As a step never exceeds 16 MiB, the
    // later cast to uint32_t loses nothing either.
    const size_t want = static_cast<size_t>(std::min<uint64_t>(step, Limit - Bytes.size()));
    const size_t old = Bytes.size();
    // The room must exist before the read, and the resize may move the buffer, so its address is
    // taken afterwards.
    Bytes.resize(old + want);
    uint32_t done = 0;
    const HResult r = Stream.Read(Bytes.data() + old, static_cast<uint32_t>(want), done);
    if (Failed(r)) {
      // A failed read leaves no partial content behind for the caller to mistake for the whole.
      Bytes.clear();
      return r;
    }
    // Cuts off the part that a short read did not fill, so the next step appends directly after
    // the real data. The clamp keeps a reported count above the request from growing the string.
    Bytes.resize(old + std::min<size_t>(done, want));
    // No bytes means the end of the stream, which counts as success even below Limit. Without this
    // exit the size would stop growing and the loop would not end.
    if (done == 0) break;
    if (step < 16 * 1024 * 1024) step *= 2;
  }
  return kOk;
}

// ---------------------------------------------------------------- session

TsxMAPI_Session::TsxMAPI_Session(std::shared_ptr<MapiProvider> Provider)
    : Provider_(std::move(Provider)) {}

// Stores and their folders are released first, while the MAPI session and the provider they came
// from still exist.
TsxMAPI_Session::~TsxMAPI_Session() {
  Default_.reset();
  Others_.clear();
  Uninitialize();
}

// Returns false in every case, so that functions returning bool can record the reason and leave in
// one statement.
bool TsxMAPI_Session::Fail(const char* Message) {
  LastError_ = Message;
  return false;
}

// The name is used at logon, so a change during a session is refused. Setting the same name again
// is accepted at any time.
bool TsxMAPI_Session::SetProfileName(const std::string& Name) {
  if (Name != ProfileName_ && Session_) return Fail(kErrInSession);
  ProfileName_ = Name;
  return true;
}

bool TsxMAPI_Session::SetPassword(const std::string& Password) {
  if (Password != Password_ && Session_) return Fail(kErrInSession);
  Password_ = Password;
  return true;
}

// The value goes into the flags of Initialize, so it can change only before that call or after
// Uninitialize.
bool TsxMAPI_Session::SetCoInit(bool Value) {
  if (Value != CoInit_ && Initialized_) return Fail(kErrAlreadyInitialized);
  CoInit_ = Value;
  return true;
}

// Both Initialize and Logon pass this value on. Locking it from initialization onwards keeps the
// two calls in agreement.
bool TsxMAPI_Session::SetNTService(bool Value) {
  if (Value != NTService_ && Initialized_) return Fail(kErrAlreadyInitialized);
  NTService_ = Value;
  return true;
}

// Repeated calls succeed without reaching the provider again, so one Uninitialize balances any
// number of them.
bool TsxMAPI_Session::Initialize() {
  if (Initialized_) return true;
  if (!Provider_) return Fail(kErrMapiInit);
  uint32_t flags = 0;
  if (NTService_) flags |= MAPI_NT_SERVICE;
  // The flag has the opposite sense of the field: it is set when COM must not be initialized.
  if (!CoInit_) flags |= MAPI_NO_COINIT;
  if (!Check(Provider_->Initialize(0, flags), kErrMapiInit)) return false;
  Initialized_ = true;
  return true;
}

// The logoff comes before the provider shuts down, since the session belongs to it. Initialized_
// also vouches for a non-null Provider_, because Initialize sets it only after that test.
void TsxMAPI_Session::Uninitialize() {
  if (!Initialized_) return;
  Logoff(false);
  Provider_->Uninitialize();
  Initialized_ = false;
}

// Returns nothing; the caller learns the outcome from LoggedOn and the last error. An existing
// session is logged off first, which also invalidates the folder pointers handed out from it.
void TsxMAPI_Session::Logon() {
  if (!Initialized_ && !Initialize()) return;
  if (Session_) Logoff(false);
  uint32_t flags = MAPI_EXTENDED;
  if (!ProfileName_.empty()) flags |= MAPI_EXPLICIT_PROFILE | MAPI_NEW_SESSION;
  if (UIParam != 0) flags |= MAPI_LOGON_UI;
  if (NTService_) flags |= MAPI_NT_SERVICE;
  // Held locally until the logon has succeeded, so Session_ is not set to a half-opened session.
  std::unique_ptr<MapiSession> session;
  if (Failed(Provider_->LogonEx(UIParam, ProfileName_, Password_, flags, session)) || !session) {
    Fail(kErrMapiLogon);
    return;
  }
  Session_ = std::move(session);
  // The result is deliberately left out of the control flow: a session whose address book does not
  // open stays logged on.
  Check(Session_->OpenAddressBook(UIParam, 0, AddrBook_), kErrAddressBook);
}

// Releases from the inside out: folders and stores, then the address book, then the session.
// Pointers from GetFolder and GetOtherStoreFolder are dead afterwards. The cached state is dropped
// even when no session exists, and a failing MAPI logoff does not keep the session alive.
void TsxMAPI_Session::Logoff(bool Shared) {
  Default_.reset();
  Others_.clear();
  // Makes the next session list its stores anew; otherwise the emptied list would pass for a
  // complete one.
  OthersListed_ = false;
  AddrBook_.reset();
  if (!Session_) return;
  uint32_t flags = 0;
  if (Shared) flags |= MAPI_LOGOFF_SHARED;
  if (UIParam != 0) flags |= MAPI_LOGOFF_UI;
  Session_->Logoff(UIParam, flags);
  Session_.reset();
}

// Opens the store once and keeps it. Exactly one store must be marked as the default, and a failed
// attempt leaves Default_ empty, so the next call tries again.
bool TsxMAPI_Session::OpenDefaultStore() {
  if (!LoggedOn()) return Fail(kErrNotInitialized);
  if (Default_) return true;
  std::unique_ptr<MapiTable> table;
  if (!Check(Session_->GetMsgStoresTable(table), kErrMessageStore) || !table)
    return Fail(kErrMessageStore);
  if (!Check(table->SetColumns({PR_ENTRYID}), kErrSetColumns)) return false;
  if (!Check(table->Restrict(PropValue::Bool(PR_DEFAULT_STORE, true)), kErrFilter)) return false;
  RowSet rows;
  if (!Check(table->QueryRows(1, rows), kErrGetRows)) return false;
  // More than one default store: fetching two rows tells.
  RowSet more;
  // The second query continues after the row already fetched, so an empty result proves that the
  // first match was the only one.
  if (!Check(table->QueryRows(1, more), kErrGetRows)) return false;
  // Covers no default store as well as several, and guarantees that rows[0] exists below.
  if (rows.size() != 1 || !more.empty()) return Fail(kErrMessageStore);
  const PropValue* id = FindProp(rows[0], PR_ENTRYID);
  if (!id) return Fail(kErrMessageStore);
  auto store = std::make_unique<Store>();
  if (!Check(Session_->OpenMsgStore(UIParam, id->Bytes, MDB_NO_DIALOG | MDB_WRITE, store->Object),
             kErrMessageStore) ||
      !store->Object)
    return Fail(kErrMessageStore);
  Default_ = std::move(store);
  return true;
}

// Works all or nothing: a single store that does not open fails the whole listing, and the next
// call starts over.
bool TsxMAPI_Session::ListOtherStores() {
  if (!LoggedOn()) return Fail(kErrNotInitialized);
  if (OthersListed_) return true;
  std::unique_ptr<MapiTable> table;
  if (!Check(Session_->GetMsgStoresTable(table), kErrMessageStore) || !table)
    return Fail(kErrMessageStore);
  RowSet rows;
  if (!AllRows(this, *table, {PR_ENTRYID, PR_DEFAULT_STORE}, rows)) return false;
  std::vector<std::unique_ptr<Store>> others;
  for (const PropRow& row : rows) {
    const PropValue* def = FindProp(row, PR_DEFAULT_STORE);
    const PropValue* id = FindProp(row, PR_ENTRYID);
    // A row without the default mark counts as another store. A row without an entry id cannot be
    // opened and is passed over without an error.
    if ((def && def->Int != 0) || !id) continue;
    auto store = std::make_unique<Store>();
    if (!Check(Session_->OpenMsgStore(UIParam, id->Bytes, MDB_NO_DIALOG | MDB_WRITE, store->Object),
               kErrMessageStore) ||
        !store->Object)
      return Fail(kErrMessageStore);
    others.push_back(std::move(store));
  }
  // Published only when complete, so store indexes refer to a list that stays fixed until logoff.
  Others_ = std::move(others);
  OthersListed_ = true;
  return true;
}

// Returns the cached folder or opens it. Index must lie in 0 to 4, which both callers check, as it
// is used directly as an array position. The store keeps ownership of the result.
TsxMAPI_Folder* TsxMAPI_Session::StoreFolder(Store& S, int Index) {
  if (S.Folders[Index]) return S.Folders[Index].get();
  std::string entry_id;
  if (Index == kFolderInbox) {
    if (!Check(S.Object->GetReceiveFolder(entry_id), kErrFolderEntryId)) return nullptr;
  } else {
    // Slot 0 is a filler that lets the folder index select its tag directly: index 3, for example,
    // gives PR_IPM_SENTMAIL_ENTRYID. The inbox has no tag here because its id comes from the
    // receive folder.
    static constexpr uint32_t kTags[] = {0, PR_IPM_SUBTREE_ENTRYID, PR_IPM_OUTBOX_ENTRYID,
                                         PR_IPM_SENTMAIL_ENTRYID, PR_IPM_WASTEBASKET_ENTRYID};
    PropRow values;
    if (!Check(S.Object->GetProps({kTags[Index]}, values), kErrFolderEntryId)) return nullptr;
    const PropValue* id = FindProp(values, kTags[Index]);
    if (!id) {
      Fail(kErrFolderEntryId);
      return nullptr;
    }
    entry_id = id->Bytes;
  }
  std::unique_ptr<MapiFolder> folder;
  if (!Check(S.Object->OpenFolder(entry_id, MAPI_BEST_ACCESS, folder), kErrOpenFolder) || !folder) {
    Fail(kErrOpenFolder);
    return nullptr;
  }
  S.Folders[Index] = TsxMAPI_Folder::Create(std::move(folder), this, entry_id);
  return S.Folders[Index].get();
}

// An index out of range gives null without touching the last error; a store or folder that does
// not open sets it. The pointer is valid until the next logoff.
TsxMAPI_Folder* TsxMAPI_Session::GetFolder(int Index) {
  if (Index < 0 || Index > 4) return nullptr;
  if (!OpenDefaultStore()) return nullptr;
  return StoreFolder(*Default_, Index);
}

// Separates failure (-1) from a session that has only its default store (0).
int32_t TsxMAPI_Session::OtherStoreCount() {
  if (!ListOtherStores()) return -1;
  return static_cast<int32_t>(Others_.size());
}

// The stores are listed before StoreIndex is compared, since the size of the list is not known
// earlier. A bad index leaves the last error alone.
TsxMAPI_Folder* TsxMAPI_Session::GetOtherStoreFolder(int32_t StoreIndex, int Index) {
  if (Index < 0 || Index > 4 || !ListOtherStores()) return nullptr;
  if (StoreIndex < 0 || StoreIndex >= static_cast<int32_t>(Others_.size())) return nullptr;
  return StoreFolder(*Others_[StoreIndex], Index);
}

// Goes through the session, so no folder object is needed. The id text and the folder name are
// taken over from the caller as given and are not compared with the opened message.
std::unique_ptr<TsxMAPI_Message> TsxMAPI_Session::OpenMessageById(const std::string& EntryId,
                                                                  const std::string& EntryIdText,
                                                                  const std::string& FolderName) {
  if (!LoggedOn()) {
    Fail(kErrNotInitialized);
    return nullptr;
  }
  std::unique_ptr<MapiMessage> message;
  if (!Check(Session_->OpenMessage(EntryId, MAPI_BEST_ACCESS, message), kErrOpenMessage) ||
      !message) {
    Fail(kErrOpenMessage);
    return nullptr;
  }
  return std::make_unique<TsxMAPI_Message>(std::move(message), this, EntryIdText, FolderName);
}

// ----------------------------------------------------------------- folder

std::unique_ptr<TsxMAPI_Folder> TsxMAPI_Folder::Create(std::unique_ptr<MapiFolder> Folder,
                                                       TsxMAPI_Session* Session,
                                                       std::string EntryId) {
  // Without a session there is nowhere to record an error, so that case yields only null.
  if (!Session || !Session->LoggedOn()) {
    if (Session) Session->Fail(kErrNotInitialized);
    return nullptr;
  }
  return std::unique_ptr<TsxMAPI_Folder>(
      new TsxMAPI_Folder(std::move(Folder), Session, std::move(EntryId)));
}

// NameRead_ marks the cache as filled, so an empty name is remembered too. After a failure the
// next call asks again.
bool TsxMAPI_Folder::Name(std::string& Value) {
  if (!NameRead_) {
    PropRow values;
    if (!Session_->Check(Folder_->GetProps({PR_DISPLAY_NAME}, values), kErrFolderName))
      return false;
    const PropValue* name = FindProp(values, PR_DISPLAY_NAME);
    if (!name) return Session_->Fail(kErrFolderName);
    Name_ = name->Bytes;
    NameRead_ = true;
  }
  Value = Name_;
  return true;
}

// Builds the list of mail folders one level down, reading it afresh on each call. Pointers from
// earlier SubFolder calls die at the first line. The count stays -1 unless every accepted folder
// opens and gives its name.
bool TsxMAPI_Folder::ListSubFolders() {
  SubFolders_.clear();
  SubFolderCount_ = -1;
  std::unique_ptr<MapiTable> table;
  if (!Session_->Check(Folder_->GetHierarchyTable(table), kErrOpenFolder) || !table)
    return Session_->Fail(kErrOpenFolder);
  RowSet rows;
  if (!AllRows(Session_, *table, {PR_ENTRYID, PR_CONTAINER_CLASS}, rows)) return false;
  MapiSession* session = Session_->Session();
  if (!session) return Session_->Fail(kErrNotInitialized);
  std::vector<std::unique_ptr<TsxMAPI_Folder>> list;
  for (const PropRow& row : rows) {
    // Keeps mail classes and folders that state no class. "IPF.Note" becomes "ipf.note" and
    // matches, while "IPF.Contact" is skipped. The dot is part of the match, so "IPF.StickyNote"
    // does not pass as mail.
    if (const std::string* cls = TextOf(row, PR_CONTAINER_CLASS)) {
      const std::string lower = LowerAscii(*cls);
      if (lower.find(".note") == std::string::npos && lower.find(".imap") == std::string::npos)
        continue;
    }
    const PropValue* id = FindProp(row, PR_ENTRYID);
    if (!id) return Session_->Fail(kErrOpenFolder);
    std::unique_ptr<MapiFolder> folder;
    if (!Session_->Check(session->OpenFolder(id->Bytes, 0, folder), kErrOpenFolder) || !folder)
      return Session_->Fail(kErrOpenFolder);
    auto wrapped = Create(std::move(folder), Session_, id->Bytes);
    std::string name;
    // Reading the name here fills the folder's own cache, so later Name calls on listed folders
    // need no MAPI access.
    if (!wrapped || !wrapped->Name(name)) return false;
    list.push_back(std::move(wrapped));
  }
  SubFolders_ = std::move(list);
  SubFolderCount_ = static_cast<int32_t>(SubFolders_.size());
  return true;
}

int32_t TsxMAPI_Folder::SubFolderCount() {
  if (SubFolderCount_ < 0 && !ListSubFolders()) return -1;
  return SubFolderCount_;
}

// The call to SubFolderCount also loads the list, so it must come before the comparison with
// SubFolderCount_.
TsxMAPI_Folder* TsxMAPI_Folder::SubFolder(int32_t Index) {
  if (SubFolderCount() < 0 || Index < 0 || Index >= SubFolderCount_) return nullptr;
  return SubFolders_[Index].get();
}

// Each call fetches a new table, which the caller owns. A success code without a table is turned
// into a failure, so true guarantees a usable pointer.
bool TsxMAPI_Folder::GetContentsTable(std::unique_ptr<MapiTable>& Table) {
  if (!Session_->Check(Folder_->GetContentsTable(Table), kErrContents)) return false;
  return Table ? true : Session_->Fail(kErrContents);
}

// ---------------------------------------------------------------- message

std::unique_ptr<TsxMAPI_Message> TsxMAPI_Message::Create(const std::string& EntryId,
                                                         TsxMAPI_Folder* Folder) {
  TsxMAPI_Session* session = Folder->Session();
  std::unique_ptr<MapiMessage> message;
  if (!session->Check(Folder->Object()->OpenMessage(EntryId, MAPI_MODIFY, message),
                      kErrOpenMessage) ||
      !message) {
    session->Fail(kErrOpenMessage);
    return nullptr;
  }
  std::string name;
  // The result is ignored on purpose: a folder whose name cannot be read still yields the message,
  // with an empty folder name.
  Folder->Name(name);
  auto wrapped = std::make_unique<TsxMAPI_Message>(std::move(message), session, BytesToHex(EntryId),
                                                   std::move(name));
  wrapped->Folder_ = Folder;
  return wrapped;
}

TsxMAPI_Message::TsxMAPI_Message(std::unique_ptr<MapiMessage> Message, TsxMAPI_Session* Session,
                                 std::string EntryIdText, std::string FolderName)
    : Message_(std::move(Message)),
      Session_(Session),
      EntryIdText_(std::move(EntryIdText)),
      FolderName_(std::move(FolderName)) {}

TsxMAPI_Message::~TsxMAPI_Message() = default;

// Loads the header properties in one request. Importance_ of -1 and a delivery time of 0 mean that
// the message lacks that property.
bool TsxMAPI_Message::ReadProps() {
  if (PropsRead_) return true;
  SenderName_.clear();
  SenderAddress_.clear();
  Subject_.clear();
  Importance_ = -1;
  DeliveryTime_ = 0;
  DeliveryFileTime_ = 0;
  PropRow values;
  if (!Session_->Check(
          Message_->GetProps({PR_SUBJECT, PR_SENDER_NAME, PR_SENDER_EMAIL_ADDRESS,
                              PR_MESSAGE_DELIVERY_TIME, PR_MESSAGE_FLAGS, PR_IMPORTANCE},
                             values),
          kErrProperties))
    return false;
  for (const PropValue& v : values) {
    switch (v.Tag) {
      case PR_SUBJECT:
        Subject_ = v.Bytes;
        break;
      case PR_SENDER_NAME:
        SenderName_ = v.Bytes;
        break;
      case PR_SENDER_EMAIL_ADDRESS:
        SenderAddress_ = v.Bytes;
        break;
      case PR_MESSAGE_DELIVERY_TIME:
        // The raw file time is kept beside the converted local time, so callers can have the value
        // before the time zone is applied.
        DeliveryFileTime_ = static_cast<uint64_t>(v.Int);
        DeliveryTime_ = FileTimeToLocalDateTime(DeliveryFileTime_);
        break;
      case PR_MESSAGE_FLAGS:
        MessageFlags_ = static_cast<int32_t>(v.Int);
        break;
      case PR_IMPORTANCE:
        Importance_ = static_cast<int32_t>(v.Int);
        break;
      default:
        break;
    }
  }
  PropsRead_ = true;
  return true;
}

// BodyRead_, not the text itself, tells whether the body was loaded, so an empty body is not
// fetched again.
bool TsxMAPI_Message::Body(std::string& Text) {
  if (!BodyRead_) {
    std::unique_ptr<MapiStream> stream;
    if (!Session_->Check(Message_->OpenProperty(PR_BODY, stream), kErrProperties) || !stream)
      return Session_->Fail(kErrProperties);
    uint64_t size = 0;
    if (!Session_->Check(stream->Stat(size), kErrProperties)) return false;
    // Caps the read at 2147483647 bytes when the size needs more than 32 bits. A size of
    // 5368709120 has 1 in its upper half and gets the cap; 3000000 is used as it is.
    const uint64_t length = (size >> 32) > 0 ? 2147483647u : (size & 0xFFFFFFFFu);
    if (!Session_->Check(ReadStream(*stream, length, Body_), kErrProperties)) return false;
    BodyRead_ = true;
  }
  Text = Body_;
  return true;
}

// One pass over the recipient table fills all three lists, so asking for another kind later costs
// no further MAPI call. Kind is 0 for To, 1 for Cc and 2 for Bcc; other values give an empty list
// and still return true.
bool TsxMAPI_Message::RecipientList(int Kind, std::vector<std::string>& List) {
  List.clear();
  if (!RecipientsRead_) {
    for (auto& l : Recipients_) l.clear();
    std::unique_ptr<MapiTable> table;
    if (!Session_->Check(Message_->GetRecipientTable(table), kErrRecipients) || !table)
      return Session_->Fail(kErrRecipients);
    RowSet rows;
    if (!AllRows(Session_, *table, {PR_DISPLAY_NAME, PR_RECIPIENT_TYPE}, rows)) return false;
    for (const PropRow& row : rows) {
      const std::string* name = TextOf(row, PR_DISPLAY_NAME);
      const PropValue* type = FindProp(row, PR_RECIPIENT_TYPE);
      const int64_t t = type ? type->Int : MAPI_TO;
      // Recipients with a missing or unknown type land in the To list, so none is lost.
      const int list = t == MAPI_CC ? 1 : t == MAPI_BCC ? 2 : 0;
      // A recipient without a name is kept as an empty string, which preserves the number of
      // entries.
      Recipients_[list].push_back(name ? *name : std::string());
    }
    RecipientsRead_ = true;
  }
  if (Kind >= 0 && Kind <= 2) List = Recipients_[Kind];
  return true;
}

// Opens the attachments stored by value and returns their number, or -1 if the table or one of
// them cannot be opened. Skipped rows make list positions differ from attachment numbers: if
// numbers 0, 1 and 2 exist and 1 is an embedded message, the count is 2 and index 1 is number 2.
int32_t TsxMAPI_Message::AttachmentCount() {
  if (!AttachmentsListed_) {
    Attachments_.clear();
    std::unique_ptr<MapiTable> table;
    if (!Session_->Check(Message_->GetAttachmentTable(table), kErrAttachments) || !table) {
      Session_->Fail(kErrAttachments);
      return -1;
    }
    RowSet rows;
    if (!AllRows(Session_, *table, {PR_ATTACH_NUM, PR_ATTACH_METHOD}, rows)) return -1;
    std::vector<std::unique_ptr<TsxMAPI_Attachment>> list;
    for (const PropRow& row : rows) {
      const PropValue* num = FindProp(row, PR_ATTACH_NUM);
      const PropValue* method = FindProp(row, PR_ATTACH_METHOD);
      if (!num || !method || method->Int != ATTACH_BY_VALUE) continue;
      auto attach =
          TsxMAPI_Attachment::Create(static_cast<int32_t>(num->Int), this, ATTACH_BY_VALUE);
      if (!attach) return -1;
      list.push_back(std::move(attach));
    }
    Attachments_ = std::move(list);
    AttachmentsListed_ = true;
  }
  return static_cast<int32_t>(Attachments_.size());
}

// A failed count is -1, which the range test turns into null for every index. The message owns the
// returned object.
TsxMAPI_Attachment* TsxMAPI_Message::Attachment(int32_t Index) {
  const int32_t count = AttachmentCount();
  if (Index < 0 || Index >= count) return nullptr;
  return Attachments_[Index].get();
}

// ------------------------------------------------------------- attachment

std::unique_ptr<TsxMAPI_Attachment> TsxMAPI_Attachment::Create(int32_t Number,
                                                               TsxMAPI_Message* Message,
                                                               int32_t Method) {
  // Number is the attachment's PR_ATTACH_NUM, not its position in the message's list.
  TsxMAPI_Session* session = Message->Session();
  std::unique_ptr<MapiAttach> attach;
  if (!session->Check(Message->Object()->OpenAttach(Number, MAPI_BEST_ACCESS, attach),
                      kErrOpenAttach) ||
      !attach) {
    session->Fail(kErrOpenAttach);
    return nullptr;
  }
  return std::unique_ptr<TsxMAPI_Attachment>(
      new TsxMAPI_Attachment(Message, std::move(attach), Method));
}

bool TsxMAPI_Attachment::ReadProps() {
  if (PropsRead_) return true;
  PropRow values;
  if (!Message_->Session()->Check(
          Attach_->GetProps(
              {PR_DISPLAY_NAME, PR_ATTACH_FILENAME, PR_ATTACH_LONG_FILENAME, PR_ATTACH_PATHNAME,
               PR_ATTACH_LONG_PATHNAME, PR_ATTACH_METHOD, PR_ATTACH_SIZE},
              values),
          kErrProperties))
    return false;
  for (const PropValue& v : values) {
    switch (v.Tag) {
      case PR_DISPLAY_NAME:
        DisplayName_ = v.Bytes;
        break;
      case PR_ATTACH_FILENAME:
        FileName_ = v.Bytes;
        break;
      case PR_ATTACH_LONG_FILENAME:
        LongFileName_ = v.Bytes;
        break;
      case PR_ATTACH_PATHNAME:
        PathName_ = v.Bytes;
        break;
      case PR_ATTACH_LONG_PATHNAME:
        LongPathName_ = v.Bytes;
        break;
      case PR_ATTACH_SIZE:
        Size_ = static_cast<int32_t>(v.Int);
        break;
      default:
        break;
    }
  }
  PropsRead_ = true;
  return true;
}

// Takes the first non-empty of display name, long name and short name. With no display name,
// "report.docx" wins over "REPORT~1.DOC". A failed property read is not reported here and simply
// leaves the fields as they were. The reference lives as long as the attachment.
const std::string& TsxMAPI_Attachment::Name() {
  ReadProps();
  if (!DisplayName_.empty()) return DisplayName_;
  if (!LongFileName_.empty()) return LongFileName_;
  return FileName_;
}

// Returns true with empty Data both for an attachment without a data property and for one of size
// 0; HasData is what tells them apart.
bool TsxMAPI_Attachment::CopyDataTo(std::string& Data, bool* HasData) {
  Data.clear();
  if (HasData) *HasData = false;
  TsxMAPI_Session* session = Message_->Session();
  if (!StreamOpened_) {
    std::unique_ptr<MapiStream> stream;
    const HResult r = Attach_->OpenProperty(PR_ATTACH_DATA_BIN, stream);
    if (r == kErrNotFound) {
      stream.reset();  // no data property: empty content
    } else if (!session->Check(r, kErrAttachStream) || !stream) {
      return session->Fail(kErrAttachStream);
    }
    // A null Stream_ with StreamOpened_ set records that there is no data, so later calls return
    // without asking MAPI again.
    Stream_ = std::move(stream);
    StreamOpened_ = true;
  }
  if (!Stream_) return true;
  if (HasData) *HasData = true;
  uint64_t pos = 0, size = 0;
  // The stream is kept between calls and an earlier copy left it at its end, so without this
  // rewind a second copy would come out empty.
  if (!session->Check(Stream_->Seek(0, 0, pos), kErrAttachStream)) return false;
  if (!session->Check(Stream_->Stat(size), kErrAttachStream)) return false;
  if (size == 0) return true;
  return session->Check(ReadStream(*Stream_, size & 0xFFFFFFFFu, Data), kErrAttachStream);
}

}  // namespace platform::mapi
