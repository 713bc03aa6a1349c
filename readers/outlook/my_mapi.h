// TMyMapi: the Outlook reader. It logs on to Extended MAPI
// (platform/mapi/sx_mapi.h), lists the folders of the default message store
// from its IPM subtree (depth first, each folder before its subfolders; the
// wrappers leave out folders of other than mail and IMAP items with their
// subtrees), then those of every further store, and hands out one TMyMessage
// per message and per attachment stored by value, in folder order and row
// order. A message record fills Subject, FromName, ToList (the main
// recipients by display name: one name alone, several each followed by ";"),
// FromAddress, MsgDate (the delivery time in local time), Importance (-1 when missing),
// FolderName (the folder's display name), MsgKey (the entry id as upper-case
// hexadecimal), Source 6 and IsAttachment False; an attachment record sets
// only IsAttachment, AttachName, AttachSize, Source and MsgKey (the message
// key, a blank and the attachment's position among those stored by value),
// so the other fields keep the message's values.
//
// A failure inside a folder skips the rest of that folder; a failed logon,
// store or folder tree fails Connect. Every failure writes a log line. The
// live path opens single messages by entry id (OpenById). No locks: one
// thread uses an object at a time.
#pragma once

#include <concepts>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/common/indx_conf_base.h"
#include "engine/common/indx_types.h"
#include "engine/common/memory_stream.h"
#include "platform/log.h"
#include "platform/mapi/sx_mapi.h"
#include "readers/my_message.h"

// The format code of Outlook items.
inline constexpr int32_t kOutlookSource = ifOutlook;

struct TMyMapiFolder {
  platform::mapi::TsxMAPI_Folder* Folder = nullptr;  // owned by the session
  std::string Name;
};

class TMyMapi {
 public:
  // Conf gives the log (not owned, may be null). Provider is the Extended
  // MAPI to log on to; null: the provider over Outlook data files with the
  // data files of its setting.
  explicit TMyMapi(TIndxConfBase* Conf = nullptr,
                   std::shared_ptr<platform::mapi::MapiProvider> Provider = nullptr);
  ~TMyMapi();
  TMyMapi(const TMyMapi&) = delete;
  TMyMapi& operator=(const TMyMapi&) = delete;

  // Logs on and builds the folder list; true at once when connected.
  bool Connect();
  // Connect, then the first item.
  bool Start(TMyMessage& Msg);
  // The next attachment of the current message, else the next message of
  // the current folder, else the first message of the following folders;
  // false at the end.
  bool GoNext(TMyMessage& Msg);
  // The current item's content: a message's plain-text body into Msg.Body;
  // for an attachment a new Stream with its data and Body the byte 0x01,
  // unless its extension (lower case with the dot, then ",") occurs in
  // RefOnlyExtList: then Stream stays empty and Body empty. False without a
  // current folder or message, or when the body cannot be read.
  bool Read(TMyMessage& Msg, std::unique_ptr<TMemoryStream>& Stream,
            const std::string& RefOnlyExtList);
  // Drops the walk and logs off; safe to call twice.
  void Disconnect();

  // The live path: the message of a hexadecimal entry id (either case),
  // filled as by the walk with FolderName as given.
  bool OpenById(const std::string& EntryId, const std::string& FolderName, TMyMessage& Msg);
  // The next attachment of the message OpenById opened.
  bool NextAttachById(TMyMessage& Msg);
  // As Read, for the message OpenById opened.
  bool ReadById(TMyMessage& Msg, std::unique_ptr<TMemoryStream>& Stream,
                const std::string& RefOnlyExtList);

  // The folder list Connect built.
  const std::vector<TMyMapiFolder>& Folders() const { return Folders_; }

 private:
  void AddFolderTree(platform::mapi::TsxMAPI_Folder* Top);
  bool FirstMessage(TMyMessage& Msg);
  bool NextItem(TMyMessage& Msg);
  bool AttachmentStep(TMyMessage& Msg, bool& Failed);
  bool FillMessage(TMyMessage& Msg, const std::string& FolderName);
  void ReleaseFolderWalk();
  std::string LastError() const;

  TIndxConfBase* Conf_;
  // The configuration's log.
  TLogTo Log;
  std::shared_ptr<platform::mapi::MapiProvider> Provider_;
  std::unique_ptr<platform::mapi::TsxMAPI_Session> Session_;
  std::vector<TMyMapiFolder> Folders_;
  int32_t FolderIndex_ = -1;
  std::unique_ptr<platform::mapi::MapiTable> Table_;
  platform::mapi::RowSet Rows_;
  std::unique_ptr<platform::mapi::TsxMAPI_Message> Message_;
  int32_t RowIndex_ = -1;
  int32_t AttachIndex_ = -1;
  platform::mapi::TsxMAPI_Folder* Inbox_ = nullptr;
};
