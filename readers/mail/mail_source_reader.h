// TMailSourceReader: what the mail multiplexer TMail needs of the reader of
// one mail client's store (Outlook, Outlook Express, Thunderbird, The Bat!).
// A reader hands out one TMyMessage per message or attachment: Start the
// first item, GoNext each further one, Read the current item's body or
// attachment content, Close releases the store (the reader may be started
// again after it). A reader fills the record's fields as its source does and
// sets Source itself. Used by one thread at a time; nothing throws across
// this interface (failures are answered as false and logged by the reader).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "engine/common/memory_stream.h"
#include "readers/my_message.h"
#include "readers/reader_conf.h"

class TMailSourceReader {
 public:
  virtual ~TMailSourceReader() = default;

  // Opens the store and gives its first item; false when there is none or
  // the store cannot be opened.
  virtual bool Start(TMyMessage& Msg) = 0;
  // The next item; false at the end of the store.
  virtual bool GoNext(TMyMessage& Msg) = 0;
  // The current item's content. A message: Body := its text, no stream. An
  // attachment: when AttachmentIsRefOnly(AttachName, RefOnlyExtList) the
  // content is not decoded (empty Body, empty or no stream); otherwise
  // Stream := a new stream of the decoded content (owned by the caller) and
  // Body := kMailBodyInStream. False when the current item cannot be read.
  virtual bool Read(TMyMessage& Msg, std::unique_ptr<TMemoryStream>& Stream,
                    std::string_view RefOnlyExtList) = 0;
  // Releases the store and what was read of it; safe to call more than once.
  virtual void Close() = 0;

 protected:
  TMailSourceReader() = default;
};

// Makes the reader of one mail source; null when the source cannot be read
// on this machine (its client or its library is not there). Conf outlives
// the reader.
using TMailReaderFactory = std::function<std::unique_ptr<TMailSourceReader>(TReaderConf& Conf)>;
