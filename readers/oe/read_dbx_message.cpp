/*
 * Opens the folder's file anew for each message and lets TDbxFile append the text; the early
 * returns leave Stream as it was.
 */
#include "readers/oe/read_dbx_message.h"

#include "readers/oe/dbx_file.h"
#include "readers/oe/store_file_name.h"

void ReadDbxMessage(const std::string& StoreDir, const std::string& DbxFileName,
                    int32_t MessageOffset, std::string& Stream, TIndxConfBase* Conf) {
  if (MessageOffset <= 0) return;
  const std::string path = FindStoreFile(StoreDir, DbxFileName, Conf);
  if (path.empty()) return;
  TDbxFile file(Conf);
  if (file.Open(path)) file.ReadMessageText(MessageOffset, Stream);
}
