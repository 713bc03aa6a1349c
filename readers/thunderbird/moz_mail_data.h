// TMozMailData: the reader of Thunderbird's local mail folders (source 17).
// It takes the mail accounts and their folder directories from the
// profile's prefs.js (an account's absolute directory, else, when that is
// not there, its directory relative to the profile: MozServerDirectory,
// the choice logged), lists every mailbox (an mbox file with a ".msf" index
// beside it, and the mailboxes of its ".sbd" subfolder directory), cuts each
// mailbox into messages at the "From - " separator lines (CR LF and LF line
// ends alike), skips messages whose X-Mozilla-Status has the deleted bit,
// and gives every message and every attachment with a file name as a
// TMyMessage, its body lines without the ">From " escapes of the mbox. A message with exactly one
// top-level part gives no attachment item.
//
// Keys: a message's MsgKey is the 1-based byte position of its "From - "
// line in the mbox file, in decimal (64-bit: mailboxes pass 2 GB); an
// attachment's is that key, a blank and its top-level part index (from 1).
// FolderName is the account name and the folders below it joined by "\".
//
// The mbox file is opened anew by every GoNext call and closed before it
// returns; a message is found in the file without holding its bytes and
// parsed from the file in place, so one message's decoded parts are what
// is held in memory at a time. Read hands an attachment's content over to
// its stream once (a second Read of the same item gives it empty). Damaged input gives a
// log line through Conf and the walk goes on. One thread uses an object at
// a time; nothing throws out of it.
#pragma once

#include <concepts>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/common/indx_conf_base.h"
#include "engine/common/indx_types.h"
#include "readers/mail/mail_byte_source.h"
#include "readers/mail/mail_source_reader.h"
#include "readers/mail/mime_adapter.h"
#include "readers/mail/mime_cursor.h"
#include "readers/thunderbird/mbox_cutter.h"

inline constexpr int32_t kThunderbirdSource = ifThunderbird;

struct TMozMailFolder {
  std::string Path;         // the mbox file
  std::string DisplayName;  // "account\folder\sub"
};

class TMozMailData : public TMailSourceReader {
 public:
  // ProfileDir: the profile folder (empty: no profile, Start gives false).
  TMozMailData(TIndxConfBase* Conf, std::string ProfileDir);
  ~TMozMailData() override;

  bool Start(TMyMessage& Msg) override;
  bool GoNext(TMyMessage& Msg) override;
  bool Read(TMyMessage& Msg, std::unique_ptr<TMemoryStream>& Stream,
            std::string_view RefOnlyExtList) override;
  void Close() override;

  // Builds the mailbox list from the profile's prefs.js; false when prefs.js
  // cannot be read.
  bool LoadAccounts();
  // Appends the mailboxes of Dir and of its ".sbd" subfolder directories.
  static void ScanFolder(std::vector<TMozMailFolder>& List, const std::string& Dir,
                         const std::string& DisplayPath, int Depth = 0);
  // True when the header's X-Mozilla-Status has the deleted bit (a value
  // that is not hexadecimal counts as deleted).
  static bool IsDeleted(const TMimeHeader& Header);

  const std::vector<TMozMailFolder>& Folders() const { return Folders_; }
  const std::string& ProfileDir() const { return ProfileDir_; }

 private:
  bool NextPart(TMyMessage& Msg);
  // Parses the message in Range of File, whose "From - " line is at the
  // 1-based Key.
  bool ParseMessage(const TMailFileBytes& File, TMboxRange Range, int64_t Key, TMyMessage& Msg);
  void Fill(TMyMessage& Msg);
  void DropMessage();

  TIndxConfBase* Conf_;
  // The configuration's log (the reader's lines are notices, each beginning
  // with the reader's name).
  TLogTo Log;
  std::string ProfileDir_;
  std::vector<TMozMailFolder> Folders_;
  size_t Mailbox_ = 0;
  // 1 at the start of a mailbox, then the 1-based position of the
  // separator that ended the last message cut.
  int64_t ScanPos_ = 1;
  int64_t MessageKey_ = 0;
  // The parsed message and its attachments; a message with one top-level
  // part gives none.
  TMimeCursor Cursor_{TMimeCursor::TSinglePart::NotAnAttachment};
};

// Subfolder directories nested deeper than this are not scanned.
inline constexpr int kMaxMozFolderDepth = 64;

// The factory RegisterMailReaders sets in TMail for Thunderbird (source 17):
// the reader of the default Thunderbird profile of $HOME.
std::unique_ptr<TMailSourceReader> NewMozMailData(TReaderConf& Conf);
