/*
 * Walks the folders of the Outlook stores as one sequence of messages, each followed by its
 * attachments. Connect opens the session and fills Folders_; GoNext then moves three nested
 * positions, FolderIndex_, RowIndex_ and AttachIndex_, while Message_ holds the open message. Read
 * takes its data from that same Message_, so it has to come before the next step. OpenById and
 * NextAttachById use the same state to reach a single message without the walk. A failure inside a
 * folder is logged and costs the rest of that folder, not the walk.
 */
#include "readers/outlook/my_mapi.h"

#include <set>
#include <utility>

#include "engine/common/path_helpers.h"
#include "platform/mapi/pff_mapi.h"
#include "readers/mail/mail_common.h"

using namespace platform::mapi;

namespace {

// Contents tables are fetched in one request of at most this many rows.
constexpr int32_t kMaxContentRows = 0x7FFFFFF;

}  // namespace

TMyMapi::TMyMapi(TIndxConfBase* Conf, std::shared_ptr<MapiProvider> Provider)
    : Conf_(Conf), Log(ConfLogOf(Conf)), Provider_(std::move(Provider)) {}

TMyMapi::~TMyMapi() {
  Disconnect();
}

std::string TMyMapi::LastError() const {
  return Session_ ? Session_->LastError() : std::string();
}

bool TMyMapi::Connect() {
  // An existing session is kept with its folder list and position; only after Disconnect are the
  // folders listed afresh.
  if (Session_) return true;
  // The provider made here outlives Disconnect and serves the next Connect again.
  if (!Provider_) {
    PstMapiOptions options;
    options.Log = [log = ConfLogOf(Conf_)](const std::string& line) {
      log(line, TIndxLog::kNotice);
    };
    Provider_ = MakePstMapiProvider(std::move(options));
  }
  Session_ = std::make_unique<TsxMAPI_Session>(Provider_);
  Session_->UIParam = 0;
  Session_->Logon();
  if (!Session_->LoggedOn()) {
    Log([&] { return "TMyMapi.Connect: logon failed: " + LastError(); }, TIndxLog::kError);
    return false;
  }
  Message_.reset();
  Folders_.clear();
  FolderIndex_ = -1;
  Inbox_ = Session_->GetFolder(kFolderInbox);
  if (!Inbox_) {
    Log([&] { return "TMyMapi.Connect: no receive folder: " + LastError(); }, TIndxLog::kDetail);
    return false;
  }
  TsxMAPI_Folder* top = Session_->GetFolder(kFolderIpmSubtree);
  if (!top) {
    Log([&] { return "TMyMapi.Connect: no folder tree: " + LastError(); }, TIndxLog::kDetail);
    return false;
  }
  AddFolderTree(top);
  const int32_t others = Session_->OtherStoreCount();
  if (others < 0)
    Log([&] { return "TMyMapi.Connect: further stores not listed: " + LastError(); },
        TIndxLog::kDetail);
  // A negative count skips the loop, and a store that does not open is passed over, so the folders
  // already listed stay in the walk.
  for (int32_t i = 0; i < others; ++i) {
    if (TsxMAPI_Folder* store_top = Session_->GetOtherStoreFolder(i, kFolderIpmSubtree))
      AddFolderTree(store_top);
    else
      Log(
          [&] {
            return "TMyMapi.Connect: store " + std::to_string(i + 1) + " left out: " + LastError();
          },
          TIndxLog::kDetail);
  }
  return true;
}

// Depth first, each folder before its subfolders, iteratively; a folder met
// a second time (a damaged store can link a folder below itself) is left out.
void TMyMapi::AddFolderTree(TsxMAPI_Folder* Top) {
  // Lives for one call, so entry ids are compared within one store's tree only.
  std::set<std::string> seen;
  std::vector<TsxMAPI_Folder*> stack{Top};
  while (!stack.empty()) {
    TsxMAPI_Folder* folder = stack.back();
    stack.pop_back();
    if (!folder->EntryId().empty() && !seen.insert(folder->EntryId()).second) continue;
    TMyMapiFolder entry;
    entry.Folder = folder;
    if (!folder->Name(entry.Name)) {
      Log([&] { return "TMyMapi: folder left out: " + LastError(); }, TIndxLog::kDetail);
      continue;
    }
    // Added before its subfolders are counted, so a folder whose subfolders cannot be listed still
    // has its own messages read.
    Folders_.push_back(entry);
    const int32_t count = folder->SubFolderCount();
    if (count < 0) {
      Log([&] { return "TMyMapi: subfolders of \"" + entry.Name + "\" left out: " + LastError(); },
          TIndxLog::kDetail);
      continue;
    }
    // Pushed in reverse because the stack gives back the last one first: of three subfolders 2, 1,
    // 0 go on, and 0 comes off with its whole subtree before 1.
    for (int32_t i = count - 1; i >= 0; --i)
      if (TsxMAPI_Folder* sub = folder->SubFolder(i)) stack.push_back(sub);
  }
}

bool TMyMapi::Start(TMyMessage& Msg) {
  return Connect() && GoNext(Msg);
}

bool TMyMapi::GoNext(TMyMessage& Msg) {
  if (!Session_ || !Session_->LoggedOn()) return false;
  // Table_ is empty once a folder is finished or given up, which sends the step on to the
  // following folder.
  if (FolderIndex_ >= 0 && Table_ && NextItem(Msg)) return true;
  while (FolderIndex_ + 1 < static_cast<int32_t>(Folders_.size())) {
    ++FolderIndex_;
    if (FirstMessage(Msg)) return true;
  }
  return false;
}

// Leaves FolderIndex_ alone, so the walk goes on after the folder just dropped.
void TMyMapi::ReleaseFolderWalk() {
  Rows_.clear();
  Table_.reset();
  Message_.reset();
}

bool TMyMapi::FirstMessage(TMyMessage& Msg) {
  ReleaseFolderWalk();
  // One before the first row, since NextItem advances before it reads.
  RowIndex_ = -1;
  AttachIndex_ = -1;
  TMyMapiFolder& entry = Folders_[FolderIndex_];
  // Only the entry ids are fetched here; the other properties are read as each message is opened.
  // The first step that fails stops the chain and gives up the folder.
  if (!entry.Folder->GetContentsTable(Table_) ||
      !Session_->Check(Table_->SetColumns({PR_ENTRYID}), kErrSetColumns) ||
      !Session_->Check(Table_->QueryRows(kMaxContentRows, Rows_), kErrGetRows)) {
    Log([&] { return "TMyMapi: folder \"" + entry.Name + "\" skipped: " + LastError(); },
        TIndxLog::kDetail);
    ReleaseFolderWalk();
    return false;
  }
  return NextItem(Msg);
}

// False with Failed unset means there are no more attachments, false with Failed set that they
// cannot be read. AttachIndex_ advances before use: from -1 with two attachments, the calls give
// 0, then 1, then false.
bool TMyMapi::AttachmentStep(TMyMessage& Msg, bool& Failed) {
  Failed = false;
  Msg.IsAttachment = false;
  if (!Message_) return false;
  const int32_t count = Message_->AttachmentCount();
  if (count < 0) {
    Failed = true;
    return false;
  }
  if (count == 0) return false;
  ++AttachIndex_;
  if (AttachIndex_ >= count) return false;
  TsxMAPI_Attachment* attach = Message_->Attachment(AttachIndex_);
  if (!attach || !attach->ReadProps()) {
    Failed = true;
    return false;
  }
  Msg.IsAttachment = true;
  Msg.MsgKey = MakeAttachKey(Message_->EntryIdText(), AttachIndex_);
  Msg.AttachName = attach->Name();
  Msg.AttachSize = attach->Size();
  Msg.Source = kOutlookSource;
  return true;
}

bool TMyMapi::FillMessage(TMyMessage& Msg, const std::string& FolderName) {
  // Both reads that can fail come before the first assignment, so a failure here leaves Msg
  // unchanged.
  if (!Message_->ReadProps()) return false;
  std::vector<std::string> to;
  if (!Message_->RecipientList(0, to)) return false;
  Msg.Subject = Message_->Subject();
  Msg.FromName = Message_->SenderName();
  Msg.MsgKey = Message_->EntryIdText();
  Msg.FromAddress = Message_->SenderAddress();
  Msg.MsgDate = Message_->DeliveryTime();
  Msg.Importance = Message_->Importance();
  Msg.FolderName = FolderName;
  Msg.Source = kOutlookSource;
  Msg.IsAttachment = false;
  Msg.ToList.clear();
  // A single recipient stands bare ("A"), several each end in a semicolon ("A;B;"), and none
  // leaves the list empty.
  if (to.size() == 1) {
    Msg.ToList = to[0];
  } else {
    for (const std::string& name : to) Msg.ToList += name + ";";
  }
  return true;
}

bool TMyMapi::NextItem(TMyMessage& Msg) {
  const std::string& folder_name = Folders_[FolderIndex_].Name;
  bool failed = false;
  // The open message's attachments come before the next row; a failure among them skips the row
  // step and gives up the folder.
  if (AttachmentStep(Msg, failed)) return true;
  if (!failed) {
    AttachIndex_ = -1;
    ++RowIndex_;
    // The normal end of a folder, released without a log line.
    if (RowIndex_ >= static_cast<int32_t>(Rows_.size())) {
      ReleaseFolderWalk();
      return false;
    }
    Message_.reset();
    const PropValue* id = FindProp(Rows_[RowIndex_], PR_ENTRYID);
    // A row without an entry id ends the folder just like a message that does not open.
    if (id)
      Message_ = TsxMAPI_Message::Create(id->Bytes, Folders_[FolderIndex_].Folder);
    else
      Session_->Fail(kErrOpenMessage);
    if (Message_ && FillMessage(Msg, folder_name)) return true;
  }
  Log([&] { return "TMyMapi: rest of folder \"" + folder_name + "\" skipped: " + LastError(); },
      TIndxLog::kDetail);
  ReleaseFolderWalk();
  return false;
}

bool TMyMapi::Read(TMyMessage& Msg, std::unique_ptr<TMemoryStream>& Stream,
                   const std::string& RefOnlyExtList) {
  Msg.Body.clear();
  // Needs a position in the walk, which OpenById does not set; after OpenById, ReadById does the
  // work from Message_ alone.
  if (FolderIndex_ < 0 || FolderIndex_ >= static_cast<int32_t>(Folders_.size())) return false;
  return ReadById(Msg, Stream, RefOnlyExtList);
}

bool TMyMapi::ReadById(TMyMessage& Msg, std::unique_ptr<TMemoryStream>& Stream,
                       const std::string& RefOnlyExtList) {
  Msg.Body.clear();
  if (!Message_) return false;
  if (Msg.IsAttachment) {
    // Made before anything can fail, so the caller gets a stream for an attachment even when false
    // is returned.
    Stream = std::make_unique<TMemoryStream>();
    TsxMAPI_Attachment* attach = Message_->Attachment(AttachIndex_);
    if (!attach) {
      Log(
          [&] {
            return "TMyMapi.Read: no attachment " + std::to_string(AttachIndex_) + ": " +
                   LastError();
          },
          TIndxLog::kDetail);
      return false;
    }
    // Returns before any data is copied, with an empty stream and an empty Body.
    if (RefOnlyExtList.find(LowerFileExt(Msg.AttachName) + ",") != std::string::npos) return true;
    std::string data;
    // Unreadable content still returns true, with the stream and Body empty as for a listed
    // extension.
    if (!attach->CopyDataTo(data)) {
      Log(
          [&] {
            return "TMyMapi.Read: attachment \"" + Msg.AttachName + "\" not read: " + LastError();
          },
          TIndxLog::kDetail);
      return true;
    }
    Stream->Assign(std::move(data));
    // Set only once the stream is filled: this single byte stands in Body for content that lies in
    // Stream.
    Msg.Body.assign(1, kMailBodyInStream);
    return true;
  }
  std::string body;
  if (!Message_->Body(body)) {
    Log([&] { return "TMyMapi.Read: body of \"" + Msg.Subject + "\" not read: " + LastError(); },
        TIndxLog::kDetail);
    return false;
  }
  Msg.Body = std::move(body);
  return true;
}

// What was obtained through the session, including the folder pointers in Folders_, is dropped
// before the session ends. Without a session this only resets the state, so it may be called
// repeatedly.
void TMyMapi::Disconnect() {
  ReleaseFolderWalk();
  Folders_.clear();
  FolderIndex_ = -1;
  Inbox_ = nullptr;
  if (Session_) {
    Session_->Logoff(false);
    Session_.reset();
  }
}

bool TMyMapi::OpenById(const std::string& EntryId, const std::string& FolderName, TMyMessage& Msg) {
  // Lets NextAttachById begin with the first attachment of the message opened here.
  AttachIndex_ = -1;
  if (!Connect()) return false;
  Message_.reset();
  std::string bytes;
  if (EntryId.empty() || !HexToBytes(EntryId, bytes)) {
    Log([&] { return "TMyMapi.OpenById: not an entry id: " + EntryId; }, TIndxLog::kDetail);
    return false;
  }
  Message_ = Session_->OpenMessageById(bytes, EntryId, FolderName);
  if (!Message_ || !FillMessage(Msg, FolderName)) {
    Log([&] { return "TMyMapi.OpenById: " + EntryId + ": " + LastError(); }, TIndxLog::kDetail);
    // Dropped so that ReadById and NextAttachById find no message instead of one whose properties
    // could not be read.
    Message_.reset();
    return false;
  }
  return true;
}

// Gives one attachment per call after OpenById. The end and a failure both return false; only the
// failure is logged.
bool TMyMapi::NextAttachById(TMyMessage& Msg) {
  if (!Session_ || !Session_->LoggedOn()) return false;
  bool failed = false;
  if (AttachmentStep(Msg, failed)) return true;
  if (failed) Log([&] { return "TMyMapi.NextAttachById: " + LastError(); }, TIndxLog::kDetail);
  return false;
}
