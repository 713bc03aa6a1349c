// TOEMailReader: the Outlook Express store reader TMyOE as the mail
// multiplexer's reader of source 7 (readers/mail/mail_source_reader.h).
// Start reads the store afresh and gives its first item (the store folder is
// asked of StoreRoot at every Start), Close drops what was read; the items,
// bodies and attachments are TMyOE's. A Start that finds no store folder,
// or a folder that is not there, says so in the log at the normal level
// (with NotFound's account of where the folder was looked for), once per
// Start: once per indexing run.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "readers/mail/mail_source_reader.h"
#include "readers/oe/my_oe.h"

class TOEMailReader : public TMailSourceReader {
 public:
  // Conf takes the log lines and outlives the reader; StoreRoot gives the
  // store folder (empty when there is none); NotFound, when set, says where
  // it was looked for.
  TOEMailReader(TReaderConf& Conf, std::function<std::string()> StoreRoot,
                std::function<std::string()> NotFound = {});

  bool Start(TMyMessage& Msg) override;
  bool GoNext(TMyMessage& Msg) override;
  bool Read(TMyMessage& Msg, std::unique_ptr<TMemoryStream>& Stream,
            std::string_view RefOnlyExtList) override;
  void Close() override;

 private:
  TLogTo Log;
  std::function<std::string()> store_root_;
  std::function<std::string()> not_found_;
  // The store folder the last Start was given.
  std::string root_;
  TMyOE oe_;
};

// The factory of the mail multiplexer for Outlook Express, reading the
// store that StoreRoot names (NotFound: where it was looked for).
TMailReaderFactory MakeOEMailReaderFactory(std::function<std::string()> StoreRoot,
                                           std::function<std::string()> NotFound = {});
