/*
 * Passes each call of the multiplexer's reader interface straight on to the TMyMapi it holds,
 * which keeps the whole state of the walk. Start comes before GoNext and Read; Close drops that
 * state.
 */
#include "readers/outlook/outlook_mail_reader.h"

#include <string>
#include <utility>

TOutlookMailReader::TOutlookMailReader(TReaderConf& Conf,
                                       std::shared_ptr<platform::mapi::MapiProvider> Provider)
    : mapi_(&Conf, std::move(Provider)) {}

bool TOutlookMailReader::Start(TMyMessage& Msg) {
  return mapi_.Start(Msg);
}

bool TOutlookMailReader::GoNext(TMyMessage& Msg) {
  return mapi_.GoNext(Msg);
}

bool TOutlookMailReader::Read(TMyMessage& Msg, std::unique_ptr<TMemoryStream>& Stream,
                              std::string_view RefOnlyExtList) {
  // TMyMapi takes a std::string, hence the copy of the view.
  return mapi_.Read(Msg, Stream, std::string(RefOnlyExtList));
}

void TOutlookMailReader::Close() {
  mapi_.Disconnect();
}

std::unique_ptr<TMailSourceReader> MakeOutlookMailReader(TReaderConf& Conf) {
  return std::make_unique<TOutlookMailReader>(Conf);
}
