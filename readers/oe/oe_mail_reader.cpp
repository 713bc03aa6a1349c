/*
 * Adapts the store walk of TMyOE to the multiplexer's reader interface and adds a notice when
 * there is no store to walk. The constructor's callback leaves the path of the current start in
 * root_, and Start looks at it only after TMyOE has given no item.
 */
#include "readers/oe/oe_mail_reader.h"

#include <sys/stat.h>

#include <utility>

#include "platform/log.h"

TOEMailReader::TOEMailReader(TReaderConf& Conf, std::function<std::string()> StoreRoot,
                             std::function<std::string()> NotFound)
    : Log(ConfLogOf(&Conf)),
      store_root_(std::move(StoreRoot)),
      not_found_(std::move(NotFound)),
      oe_(
          [this] {
            root_ = store_root_ ? store_root_() : std::string();
            return root_;
          },
          &Conf) {}

bool TOEMailReader::Start(TMyMessage& Msg) {
  // Cleared first, so a path left by an earlier Start cannot be reported for this one.
  root_.clear();
  if (oe_.Start(Msg, false)) return true;
  struct stat st {};
  if (root_.empty())
    Log(
        [&] {
          return std::string("TOEMailReader: no Outlook Express store folder") +
                 (not_found_ ? ": " + not_found_() : std::string());
        },
        TIndxLog::kNotice);
  else if (::stat(root_.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
    Log(
        [&] {
          return "TOEMailReader: the Outlook Express store folder " + root_ + " is not there";
        },
        TIndxLog::kNotice);
  // A folder that exists but gave no item also ends here, without a notice.
  return false;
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

TMailReaderFactory MakeOEMailReaderFactory(std::function<std::string()> StoreRoot,
                                           std::function<std::string()> NotFound) {
  return [StoreRoot = std::move(StoreRoot),
          NotFound = std::move(NotFound)](TReaderConf& Conf) -> std::unique_ptr<TMailSourceReader> {
    // Copied rather than moved, so the factory can make further readers.
    return std::make_unique<TOEMailReader>(Conf, StoreRoot, NotFound);
  };
}
