/*
 * Holds stateless helpers that format a number, map a mail record onto a document record, and ask
 * the file system about a path. The file checks report failure through their result, 0 or false.
 */
#include "pipeline/crawl/spider_helpers.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include "engine/common/indx_types.h"
#include "engine/common/my_find.h"
#include "engine/store/stored_names.h"

void TwoDigits(int32_t N, std::string& Text) {
  Text.clear();
  // 7 gives "07" and 12 gives "12"; a negative number also gets the zero, so -3 gives "0-3".
  if (N <= 9) Text.push_back('0');
  Text += std::to_string(N);
}

void MailToSpiderFile(const TMyMessage& Msg, TSpiderFile& Doc) {
  Doc.BodyRead = false;
  Doc.SenderName = Msg.FromName;
  Doc.SenderAddress = Msg.FromAddress;
  Doc.Date = Msg.MsgDate;
  Doc.Importance = Msg.Importance;
  Doc.Title =
      MakeMailTitle(Msg.IsAttachment, Msg.Source, Msg.IsAttachment ? Msg.AttachName : Msg.Subject);
  Doc.Category = icMail;
  Doc.Format = static_cast<uint8_t>(Msg.Source);
  Doc.MailFolder = Msg.FolderName;
  Doc.Recipients = Msg.ToList;
  Doc.Key = Msg.MsgKey;
  Doc.AttachCount = Msg.AttachCount;
  // Comes last because the size is computed from the fields of Doc set above.
  Doc.Size = MailHeaderSize(Doc);
}

int64_t Get_File_Size4(const TINDXCONF*, const std::string& Path) {
  TMySearchRec rec;
  // A failed search returns before MyFindClose, which is called only for a search that succeeded.
  if (MyFindFirst(Path, faAnyFile, rec) != 0) return 0;
  const int64_t size = rec.Size64;
  MyFindClose(rec);
  return size;
}

bool CanFileRead(const std::string& Path, bool Exclusive) {
  // Non-blocking, so that a FIFO or a device never holds the caller.
  const int fd = ::open(Path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return false;
  bool ok = true;
  // LOCK_NB makes a held lock fail at once instead of waiting; a lock gained here goes away with
  // the close below.
  if (Exclusive && ::flock(fd, LOCK_EX | LOCK_NB) != 0) ok = false;
  ::close(fd);
  return ok;
}
