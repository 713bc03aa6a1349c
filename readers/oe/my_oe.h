// TMyOE: the Outlook Express store reader. It reads the store folder
// straight from its files: folders.dbx lists the folders, each folder keeps
// its messages in a .dbx file of its own (the files are found whatever the
// case of their names). It walks every folder and message and gives each
// message, each attachment with a file name and each embedded message as a
// TMyMessage (Source 7), its texts in UTF-8 (the store's 8-bit texts that
// are not valid UTF-8 are taken as Windows-1252); a message's text is read
// and parsed (by the MIME adapter, readers/mail/mime_adapter.h) only when
// Read asks for its body or the message's flags say it has attachments. The
// body of a message whose first part is itself a multipart is the content
// of the first text part inside it.
//
// Keys: a message's MsgKey is the decimal offset of its first text block;
// an attachment's is that key, a blank and its top-level part index (from
// 1; part 0 is the body); an embedded message's is the key of the item given
// before it, a blank and its own part index (0 when it has parts, -1 when
// not), and its attachments are keyed from that.
//
// Embedded messages are opened up to kMaxEmbedDepth levels deep within one
// message; a deeper one is left out with a log line.
//
// The store folder is asked of StoreRoot at every Start, so one object can
// scan the store again after it changed: each Start reads the folder list
// and the message lists afresh and finds the messages added since. Damaged
// files give a log line through Conf and the reader goes on with the next
// item. One thread uses an object at a time; nothing throws out of it.
#pragma once

#include <concepts>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/common/indx_conf_base.h"
#include "engine/common/memory_stream.h"
#include "readers/mail/mime_adapter.h"
#include "readers/my_message.h"
#include "readers/oe/oe_items.h"

class TMyOE {
 public:
  static constexpr int32_t kMaxEmbedDepth = 16;

  // StoreRoot gives the store folder (empty when there is none); Conf, when
  // given, takes the log lines; RefOnlyExtList holds the extensions of the
  // formats indexed by reference only, each followed by "," (an attachment
  // whose extension is listed is not decoded).
  explicit TMyOE(std::function<std::string()> StoreRoot, TIndxConfBase* Conf = nullptr,
                 std::string RefOnlyExtList = {});
  ~TMyOE();
  TMyOE(const TMyOE&) = delete;
  TMyOE& operator=(const TMyOE&) = delete;

  // Finds the store and loads the folder list; unless OpenOnly, gives the
  // first item. False when the store folder is missing (or, unless
  // OpenOnly, when the store holds no item).
  bool Start(TMyMessage& Msg, bool OpenOnly);
  // The next attachment or embedded message of the current message, else
  // the next message, else the first message of the following folders;
  // false at the end.
  bool GoNext(TMyMessage& Msg);
  // The body text of the current message into Msg.Body, or, for an
  // attachment, a new stream with its decoded content (Body 0x01 and
  // AttachSize its size; an empty stream and Body when its extension is in
  // RefOnlyExtList). False when the message's text cannot be read or parsed,
  // and when this call only prepared the parts of a message with
  // attachments.
  bool Read(TMyMessage& Msg, std::unique_ptr<TMemoryStream>& Stream);
  // Drops the parsed message and both lists; any state.
  void Finish();
  // Replaces the list of the extensions indexed by reference only (as given
  // to the constructor); used by the next Read.
  void SetRefOnlyExtList(std::string RefOnlyExtList) {
    RefOnlyExtList_ = std::move(RefOnlyExtList);
  }

  // The store folder found by the last Start, ending in "/".
  const std::string& StoreDir() const { return StoreDir_; }

 private:
  bool NextFolder(TMyMessage& Msg);
  bool NextInFolder(TMyMessage& Msg);
  // Reads and parses the current message's text; when it has parts the part
  // index becomes 0. False when the text is empty or cannot be parsed.
  bool ParseCurrent();
  bool RefOnly(const std::string& AttachName) const;

  std::function<std::string()> StoreRoot_;
  TIndxConfBase* Conf_;
  // The configuration's log (the reader's lines are notices, each beginning
  // with the reader's name).
  TLogTo Log;
  std::string RefOnlyExtList_;

  bool Open_ = false;
  std::vector<Toe5_FolderInfo> Folders_;
  std::string StoreDir_;
  int32_t FolderIndex_ = -1;
  std::vector<Toe5_MessageInfo> Messages_;
  int32_t MessageIndex_ = -1;
  int32_t PartIndex_ = -1;
  std::string MessageKey_;
  std::unique_ptr<TMimeMessage> Parsed_;
  // Embedded messages opened within the current message.
  int32_t EmbedDepth_ = 0;
  // Bytes of message text the current folder may still read: in a sound
  // file the messages' texts do not overlap, so reading each of them twice
  // stays within twice the file size; a file whose messages share one long
  // text stops there instead of reading it again for each of them.
  int64_t TextBudget_ = 0;
};
