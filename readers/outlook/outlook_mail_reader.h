// TOutlookMailReader: the Outlook reader TMyMapi as the mail multiplexer's
// reader of source 6 (readers/mail/mail_source_reader.h). Start connects and
// gives the first item, Close disconnects; the items, bodies and
// attachments are TMyMapi's. With no provider given it reads the Outlook
// data files of the libpff provider's setting (platform/mapi/pff_mapi.h).
#pragma once

#include <memory>
#include <string_view>

#include "platform/mapi/mapi_objects.h"
#include "readers/mail/mail_source_reader.h"
#include "readers/outlook/my_mapi.h"

class TOutlookMailReader : public TMailSourceReader {
 public:
  // Conf takes the log lines and outlives the reader; Provider: the
  // Extended MAPI to log on to, null for the data files' provider.
  explicit TOutlookMailReader(TReaderConf& Conf,
                              std::shared_ptr<platform::mapi::MapiProvider> Provider = nullptr);

  bool Start(TMyMessage& Msg) override;
  bool GoNext(TMyMessage& Msg) override;
  bool Read(TMyMessage& Msg, std::unique_ptr<TMemoryStream>& Stream,
            std::string_view RefOnlyExtList) override;
  void Close() override;

 private:
  TMyMapi mapi_;
};

// The factory of the mail multiplexer for Outlook (over the data files).
std::unique_ptr<TMailSourceReader> MakeOutlookMailReader(TReaderConf& Conf);
