// TMail: the mail of every enabled client as one cursor for the crawler. It
// owns one reader per enabled source and walks them in the fixed order
// Outlook (6), Outlook Express (7), Thunderbird (17), The Bat! (18), handing
// out one TMyMessage per message or attachment. A source that yields nothing
// or fails is closed at once and the next one is started.
//
// The readers are made by the factories registered for their source codes
// (RegisterReader, process-wide, under a lock), else by the program's own
// factories for them (SetDefaultReader); an enabled source with no factory,
// or whose factory makes no reader, is left out. TMail knows no reader
// itself: the crawler sets the program's own (RegisterMailReaders). Used by
// one thread at a time (the indexing job that runs the crawl).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/common/indx_types.h"
#include "engine/common/memory_stream.h"
#include "readers/mail/mail_source_reader.h"
#include "readers/my_message.h"
#include "readers/reader_conf.h"

class TMail {
 public:
  // The source codes in walking order.
  static constexpr int32_t kSourceOrder[4] = {ifOutlook, ifOutlookExpress, ifThunderbird, ifTheBat};

  // Creates the readers of the enabled sources in the order above.
  // RefOnlyExtList: the extensions of the reference-only formats, each
  // followed by "," (the readers' attachment test). Conf is not owned and
  // outlives the object.
  TMail(TReaderConf& Conf, bool UseOutlook, bool UseOutlookExpress, bool UseThunderbird,
        bool UseTheBat, std::string RefOnlyExtList);
  ~TMail();
  TMail(const TMail&) = delete;
  TMail& operator=(const TMail&) = delete;

  // The first item of the first source that yields one.
  bool Start(TMyMessage& Msg);
  // The next item of the current source, else the first item of each
  // following source in turn; false at the end.
  bool GoNext(TMyMessage& Msg);
  // The current item's body (into Msg.Body) or decoded attachment content
  // (a new stream, owned by the caller), by the current source's reader.
  bool Read(TMyMessage& Msg, std::unique_ptr<TMemoryStream>& Stream);

  // The codes of the sources that have a reader, in walking order.
  const std::vector<int32_t>& Sources() const { return sources_; }
  // The code of the source being walked, 0 before Start and after the end.
  int32_t CurrentSource() const;

  // Registers the factory of the readers of Source (6, 7, 17 or 18); an
  // empty factory removes it. Gives the factory registered before.
  static TMailReaderFactory RegisterReader(int32_t Source, TMailReaderFactory Factory);
  // Sets the factory used for Source while none is registered with
  // RegisterReader (the program's own reader of that client; a registered
  // factory stands in for it); an empty factory removes it. Gives the one
  // set before.
  static TMailReaderFactory SetDefaultReader(int32_t Source, TMailReaderFactory Factory);

 private:
  bool StartSource(size_t Index, TMyMessage& Msg);
  void CloseSource(size_t Index);

  TReaderConf& conf_;
  std::string ref_only_ext_list_;
  // One reader per enabled source with a factory, parallel to sources_.
  std::vector<std::unique_ptr<TMailSourceReader>> readers_;
  std::vector<int32_t> sources_;
  size_t current_ = 0;
  bool started_ = false;
};
