#include "readers/oe/oe_mail_reader.h"

#include <utility>

TOEMailReader::TOEMailReader(TReaderConf& Conf, std::function<std::string()> StoreRoot)
    : oe_(std::move(StoreRoot), &Conf) {}

bool TOEMailReader::Start(TMyMessage& Msg) {
  return oe_.Start(Msg, false);
}

bool TOEMailReader::GoNext(TMyMessage& Msg) {
  return oe_.GoNext(Msg);
}

bool TOEMailReader::Read(TMyMessage& Msg, std::unique_ptr<TMemoryStream>& Stream,
                         std::string_view RefOnlyExtList) {
  oe_.SetRefOnlyExtList(std::string(RefOnlyExtList));
  return oe_.Read(Msg, Stream);
}

void TOEMailReader::Close() {
  oe_.Finish();
}

TMailReaderFactory MakeOEMailReaderFactory(std::function<std::string()> StoreRoot) {
  return
      [StoreRoot = std::move(StoreRoot)](TReaderConf& Conf) -> std::unique_ptr<TMailSourceReader> {
        return std::make_unique<TOEMailReader>(Conf, StoreRoot);
      };
}
