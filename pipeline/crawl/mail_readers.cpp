/*
 * Fills the multiplexer's default factories, one per mail source code, behind a once flag: callers
 * that arrive during the first call wait until all four are set.
 */
#include "pipeline/crawl/mail_readers.h"

#include <mutex>

#include "engine/common/indx_types.h"

#include "pipeline/config/mail_clients.h"
#include "readers/mail/mail.h"
#include "readers/oe/oe_mail_reader.h"
#include "readers/outlook/outlook_mail_reader.h"
#include "readers/thebat/bat_mail_data.h"
#include "readers/thunderbird/moz_mail_data.h"

void RegisterMailReaders() {
  static std::once_flag once;
  std::call_once(once, [] {
    // One line per mail client: its source code and its reader.
    TMail::SetDefaultReader(ifOutlook, MakeOutlookMailReader);
    // This factory is built here from two callbacks about the store root, while the other three
    // are passed as plain functions.
    TMail::SetDefaultReader(ifOutlookExpress,
                            MakeOEMailReaderFactory(GetOEStoreRoot, OEStoreRootNotFound));
    TMail::SetDefaultReader(ifThunderbird, NewMozMailData);
    TMail::SetDefaultReader(ifTheBat, NewBatMailData);
  });
}
