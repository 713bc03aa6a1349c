// TBatMailData: the reader of The Bat!'s message bases (source 18). The
// client's working folder and its users come from the registry store
// ("Software\RIT\The Bat!": "Working Directory"; "...\Users Depot":
// "Count" and "User #1" ...); every folder below a user's folder that holds
// a messages.tbi is listed; the records of messages.tbi lead to the messages
// stored in messages.tbb (bat_base_format.h), deleted ones are skipped, and
// every message and every attachment with a file name is given as a
// TMyMessage. An attachment whose decoded content is empty takes the
// content of its "X-Content-File:" file when that is a regular file below
// the working folder.
//
// Keys: a message's MsgKey is the absolute offset of its header in
// messages.tbb, in decimal (64-bit); an attachment's is that key, a blank
// and its top-level part index (from 1; 0 for the only top-level part of a
// message when it has a file name). FolderName is the user name and
// the folders below the user's folder joined by "\".
//
// The two files of the current folder stay open between GoNext calls.
// Lengths read from the files are capped by the files' sizes; the texts
// read from one folder stay within twice its messages.tbb (records that
// point at one message again and again end the folder instead). Damaged
// input gives a log line through Conf and the walk goes on. One thread uses
// an object at a time; nothing throws out of it.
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
#include "readers/thebat/bat_base_format.h"

inline constexpr int32_t kTheBatSource = ifTheBat;
// Message texts longer than this are skipped.
inline constexpr int64_t kMaxBatMessage = int64_t{256} << 20;
// Folder directories nested deeper than this are not scanned.
inline constexpr int kMaxBatFolderDepth = 64;

struct TBatMailFolder {
  std::string Dir;          // the folder's directory
  std::string DisplayName;  // "user\folder\sub"
};

// The working folder from the registry store, environment references
// expanded and one trailing "\" or "/" removed; empty when not set.
std::string BatWorkingDirectory();

class TBatMailData : public TMailSourceReader {
 public:
  TBatMailData(TIndxConfBase* Conf, std::string WorkingDir);
  ~TBatMailData() override;

  bool Start(TMyMessage& Msg) override;
  bool GoNext(TMyMessage& Msg) override;
  bool Read(TMyMessage& Msg, std::unique_ptr<TMemoryStream>& Stream,
            std::string_view RefOnlyExtList) override;
  void Close() override;

  // The folder list from the users of the registry store; false when it
  // cannot be built.
  bool LoadFolders();
  // Appends Dir when it holds a messages.tbi, then scans its subfolders.
  static void ScanDirectory(std::vector<TBatMailFolder>& List, const std::string& Dir,
                            const std::string& Display, int Depth = 0);

  const std::vector<TBatMailFolder>& Folders() const { return Folders_; }
  const std::string& WorkingDir() const { return WorkingDir_; }

 private:
  bool OpenFolder();
  void NextFolder();
  bool NextPart(TMyMessage& Msg);
  bool ParseMessage(std::string_view Text, TMyMessage& Msg);
  void Fill(TMyMessage& Msg);
  void DropMessage();

  TIndxConfBase* Conf_;
  // The configuration's log (the reader's lines are notices, each beginning
  // with the reader's name).
  TLogTo Log;
  std::string WorkingDir_;
  std::vector<TBatMailFolder> Folders_;
  // The parsed message and its attachments; the only top-level part of a
  // message is attachment 0 when it has a file name.
  TMimeCursor Cursor_{TMimeCursor::TSinglePart::AttachmentWhenNamed};
  size_t Folder_ = 0;
  TMailFileBytes Tbi_;
  TMailFileBytes Tbb_;
  TTbiHeader TbiHeader_;
  int64_t RecordCount_ = -1;
  int64_t Base_ = 0;
  int64_t Record_ = 1;
  int64_t TextBudget_ = 0;
  int64_t Key_ = 0;
  int32_t Priority_ = 0;
};

// The factory RegisterMailReaders sets in TMail for The Bat! (source 18).
std::unique_ptr<TMailSourceReader> NewBatMailData(TReaderConf& Conf);
