// The Extended MAPI wrappers the Outlook reader walks: a session with its
// default message store, the stores beside it and the special folders
// (TsxMAPI_Session), folders with their subfolders (TsxMAPI_Folder), messages
// with their properties, body, recipients and attachments (TsxMAPI_Message)
// and attachments with their data (TsxMAPI_Attachment). Each wrapper reads
// what it needs once, on first use, and keeps it; nothing is ever written.
//
// Errors are values: a failed MAPI call makes the wrapper's operation give
// false (or null, or -1 for a count) and leaves the text of the failed step
// in the session's LastError ("Could not open message!", ...). Logon swallows
// its errors: LoggedOn tells the outcome.
//
// Ownership: the session owns its stores and their five special folders,
// each folder owns its subfolders, each message its attachments. A folder,
// message or attachment keeps a pointer to the session, which must outlive
// it. No locks: one thread uses a session and everything reached through it.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/date_time.h"
#include "platform/mapi/mapi_objects.h"

namespace platform::mapi {

class TsxMAPI_Folder;
class TsxMAPI_Message;
class TsxMAPI_Attachment;

// The texts of the failed steps.
inline constexpr const char* kErrMapiInit = "Error in MAPI Initialization";
inline constexpr const char* kErrMapiLogon = "Error in MAPI Logon";
inline constexpr const char* kErrAddressBook = "Could not open address book!";
inline constexpr const char* kErrMessageStore = "Could not get Message Store!";
inline constexpr const char* kErrSetColumns = "Could not set columns!";
inline constexpr const char* kErrFilter = "Could not apply filter!";
inline constexpr const char* kErrGetRows = "Could not get rows data!";
inline constexpr const char* kErrFolderEntryId = "Could not get EntryID for folder!";
inline constexpr const char* kErrOpenFolder =
    "Could not get folder from Message Store or Parent Folder!";
inline constexpr const char* kErrFolderName = "Could not get Name property!";
inline constexpr const char* kErrContents = "Could not get messages from folder!";
inline constexpr const char* kErrOpenMessage = "Could not open message!";
inline constexpr const char* kErrProperties = "Could not get properties!";
inline constexpr const char* kErrRecipients = "Could not get recepient list!";
inline constexpr const char* kErrAttachments = "Could not get attachment list!";
inline constexpr const char* kErrOpenAttach = "Could not open attach for message!";
inline constexpr const char* kErrAttachStream = "Could not open stream for attachment!";
inline constexpr const char* kErrNotInitialized = "MAPI not initialized!";
inline constexpr const char* kErrInSession = "Already in MAPI session!";
inline constexpr const char* kErrAlreadyInitialized = "MAPI already initialized!";

// The special folders of a store, by GetFolder's index.
enum : int {
  kFolderInbox = 0,
  kFolderIpmSubtree = 1,
  kFolderOutbox = 2,
  kFolderSent = 3,
  kFolderDeleted = 4
};

class TsxMAPI_Session {
 public:
  // Provider is the Extended MAPI library this session uses.
  explicit TsxMAPI_Session(std::shared_ptr<MapiProvider> Provider);
  virtual ~TsxMAPI_Session();
  TsxMAPI_Session(const TsxMAPI_Session&) = delete;
  TsxMAPI_Session& operator=(const TsxMAPI_Session&) = delete;

  // False ("Already in MAPI session!") when the value differs and a session
  // exists.
  virtual bool SetProfileName(const std::string& Name);
  virtual bool SetPassword(const std::string& Password);
  // False ("MAPI already initialized!") when the value differs and MAPI is
  // initialised.
  virtual bool SetCoInit(bool Value);
  virtual bool SetNTService(bool Value);
  // A special folder of the default store (kFolderInbox .. kFolderDeleted),
  // opened once and kept; null on failure or for another index.
  virtual TsxMAPI_Folder* GetFolder(int Index);
  virtual bool LoggedOn() const { return Session_ != nullptr; }
  virtual bool Initialize();
  virtual void Uninitialize();

  // Initialises when needed, logs off an existing session, logs on and opens
  // the address book. Errors are swallowed (see LoggedOn, LastError).
  void Logon();
  // Drops the stores and the address book and logs the session off.
  void Logoff(bool Shared);

  // The message of an entry id, opened through the session; null on failure.
  std::unique_ptr<TsxMAPI_Message> OpenMessageById(const std::string& EntryId,
                                                   const std::string& EntryIdText,
                                                   const std::string& FolderName);

  // The stores other than the default one, in the order of the stores
  // table: their count (-1 on failure) and a special folder of one of them.
  int32_t OtherStoreCount();
  TsxMAPI_Folder* GetOtherStoreFolder(int32_t Store, int Index);

  uint32_t UIParam = 0;

  // The text of the last failed step ("" when none failed yet).
  const std::string& LastError() const { return LastError_; }
  // Records Message as the last error; gives false.
  bool Fail(const char* Message);
  // False with Message recorded when Result is a failure.
  bool Check(HResult Result, const char* Message) { return Failed(Result) ? Fail(Message) : true; }
  MapiSession* Session() { return Session_.get(); }

 private:
  struct Store {
    std::unique_ptr<MapiMsgStore> Object;
    std::array<std::unique_ptr<TsxMAPI_Folder>, 5> Folders;
  };
  bool OpenDefaultStore();
  bool ListOtherStores();
  TsxMAPI_Folder* StoreFolder(Store& S, int Index);

  std::shared_ptr<MapiProvider> Provider_;
  std::unique_ptr<MapiSession> Session_;
  std::unique_ptr<MapiAddrBook> AddrBook_;
  std::unique_ptr<Store> Default_;
  bool OthersListed_ = false;
  std::vector<std::unique_ptr<Store>> Others_;
  bool Initialized_ = false;
  bool CoInit_ = true;
  bool NTService_ = false;
  std::string ProfileName_;
  std::string Password_;
  std::string LastError_;
};

class TsxMAPI_Folder {
 public:
  // Null ("MAPI not initialized!") when Session is not logged on.
  // EntryId is the entry id the folder was opened by.
  static std::unique_ptr<TsxMAPI_Folder> Create(std::unique_ptr<MapiFolder> Folder,
                                                TsxMAPI_Session* Session, std::string EntryId = {});
  TsxMAPI_Folder(const TsxMAPI_Folder&) = delete;
  TsxMAPI_Folder& operator=(const TsxMAPI_Folder&) = delete;

  // The display name, read once; false on failure.
  bool Name(std::string& Value);
  // Subfolders of mail and IMAP items (and those without a container
  // class), listed on first use; -1 on failure.
  int32_t SubFolderCount();
  TsxMAPI_Folder* SubFolder(int32_t Index);
  // The folder's contents table (one row per message).
  bool GetContentsTable(std::unique_ptr<MapiTable>& Table);
  MapiFolder* Object() { return Folder_.get(); }
  TsxMAPI_Session* Session() { return Session_; }
  const std::string& EntryId() const { return EntryId_; }

 private:
  TsxMAPI_Folder(std::unique_ptr<MapiFolder> Folder, TsxMAPI_Session* Session, std::string EntryId)
      : Folder_(std::move(Folder)), Session_(Session), EntryId_(std::move(EntryId)) {}
  bool ListSubFolders();

  std::unique_ptr<MapiFolder> Folder_;
  TsxMAPI_Session* Session_;
  std::string EntryId_;
  int32_t SubFolderCount_ = -1;
  bool NameRead_ = false;
  std::string Name_;
  std::vector<std::unique_ptr<TsxMAPI_Folder>> SubFolders_;
};

class TsxMAPI_Message {
 public:
  // The message of a contents-table row's entry id, opened through Folder;
  // null on failure.
  static std::unique_ptr<TsxMAPI_Message> Create(const std::string& EntryId,
                                                 TsxMAPI_Folder* Folder);
  // Wraps a message opened by id.
  TsxMAPI_Message(std::unique_ptr<MapiMessage> Message, TsxMAPI_Session* Session,
                  std::string EntryIdText, std::string FolderName);
  TsxMAPI_Message(const TsxMAPI_Message&) = delete;
  TsxMAPI_Message& operator=(const TsxMAPI_Message&) = delete;
  ~TsxMAPI_Message();

  // Reads subject, sender, delivery time (kept in UTC by MAPI, given here
  // in local time to the second, as the other mail sources give their
  // dates), flags and importance once; false on failure (the values then
  // keep their defaults).
  bool ReadProps();
  const std::string& SenderName() {
    ReadProps();
    return SenderName_;
  }
  const std::string& SenderAddress() {
    ReadProps();
    return SenderAddress_;
  }
  const std::string& Subject() {
    ReadProps();
    return Subject_;
  }
  TDateTime DeliveryTime() {
    ReadProps();
    return DeliveryTime_;
  }
  // The delivery time as MAPI keeps it (a FILETIME in UTC); 0 when the
  // message has none.
  uint64_t DeliveryFileTime() {
    ReadProps();
    return DeliveryFileTime_;
  }
  int32_t MessageFlags() {
    ReadProps();
    return MessageFlags_;
  }
  int32_t Importance() {
    ReadProps();
    return Importance_;
  }
  // The plain-text body, read once; false when it cannot be read.
  bool Body(std::string& Text);
  // List := a copy of the main (0), carbon-copy (1) or blind-copy (2)
  // recipients by display name (empty for another Kind); false on failure.
  bool RecipientList(int Kind, std::vector<std::string>& List);
  // Attachments stored by value, listed on first use; -1 on failure.
  int32_t AttachmentCount();
  TsxMAPI_Attachment* Attachment(int32_t Index);
  const std::string& EntryIdText() const { return EntryIdText_; }
  const std::string& FolderName() const { return FolderName_; }
  TsxMAPI_Session* Session() { return Session_; }
  MapiMessage* Object() { return Message_.get(); }

 private:
  TsxMAPI_Folder* Folder_ = nullptr;
  std::unique_ptr<MapiMessage> Message_;
  TsxMAPI_Session* Session_;
  std::string SenderName_, SenderAddress_, Subject_;
  bool BodyRead_ = false;
  std::string Body_;
  TDateTime DeliveryTime_ = 0;
  uint64_t DeliveryFileTime_ = 0;
  int32_t MessageFlags_ = 0;
  int32_t Importance_ = -1;
  bool PropsRead_ = false, RecipientsRead_ = false, AttachmentsListed_ = false;
  std::array<std::vector<std::string>, 3> Recipients_;
  std::vector<std::unique_ptr<TsxMAPI_Attachment>> Attachments_;
  std::string EntryIdText_;
  std::string FolderName_;
};

class TsxMAPI_Attachment {
 public:
  // Opens attachment Number of Message; null on failure.
  static std::unique_ptr<TsxMAPI_Attachment> Create(int32_t Number, TsxMAPI_Message* Message,
                                                    int32_t Method);
  TsxMAPI_Attachment(const TsxMAPI_Attachment&) = delete;
  TsxMAPI_Attachment& operator=(const TsxMAPI_Attachment&) = delete;

  // Reads the names, the method and the size once; false on failure.
  bool ReadProps();
  // The display name, else the long file name, else the file name.
  const std::string& Name();
  int32_t Size() {
    ReadProps();
    return Size_;
  }
  int32_t Method() const { return Method_; }
  const std::string& FileName() {
    ReadProps();
    return FileName_;
  }
  const std::string& LongFileName() {
    ReadProps();
    return LongFileName_;
  }
  const std::string& PathName() {
    ReadProps();
    return PathName_;
  }
  const std::string& LongPathName() {
    ReadProps();
    return LongPathName_;
  }
  // Data := the attachment's content (empty when it has none); false when
  // its stream cannot be opened or read. HasData := whether the attachment
  // has a data property at all.
  bool CopyDataTo(std::string& Data, bool* HasData = nullptr);

 private:
  TsxMAPI_Attachment(TsxMAPI_Message* Message, std::unique_ptr<MapiAttach> Attach, int32_t Method)
      : Message_(Message), Attach_(std::move(Attach)), Method_(Method) {}

  TsxMAPI_Message* Message_;
  std::unique_ptr<MapiAttach> Attach_;
  int32_t Method_;
  bool StreamOpened_ = false;
  std::unique_ptr<MapiStream> Stream_;  // null: the attachment has no data
  std::string DisplayName_, FileName_, LongFileName_, PathName_, LongPathName_;
  int32_t Size_ = 0;
  bool PropsRead_ = false;
};

// Reads a whole stream from its current position: at most Limit bytes, in
// growing steps (never more memory than the bytes actually there).
HResult ReadStream(MapiStream& Stream, uint64_t Limit, std::string& Bytes);

}  // namespace platform::mapi
