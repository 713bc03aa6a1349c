#include "pipeline/crawl/mail_readers.h"

#include <mutex>

#include "pipeline/config/mail_clients.h"
#include "readers/mail/mail.h"
#include "readers/oe/oe_mail_reader.h"
#include "readers/outlook/outlook_mail_reader.h"

void RegisterMailReaders() {
  static std::once_flag once;
  std::call_once(once, [] {
    // One line per mail client: its source code and its reader.
    TMail::SetDefaultReader(6, MakeOutlookMailReader);
    TMail::SetDefaultReader(7, MakeOEMailReaderFactory(GetOEStoreRoot));
  });
}
