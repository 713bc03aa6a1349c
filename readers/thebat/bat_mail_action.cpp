/*
 * Turns the stored folder name and message key back into a file path and an offset, reads the
 * message's text afresh and gives it to RunMailAction. Working folder, folder name and key are
 * checked before the file is opened, and a failure returns false before any hook is used.
 */
#include "readers/thebat/bat_mail_action.h"

#include "readers/mail/mail_byte_source.h"
#include "readers/thebat/bat_base_format.h"
#include "readers/thebat/bat_mail_data.h"
#include "readers/thunderbird/moz_mail_action.h"

namespace {

// The folder's directory below the working folder: "user\folder" becomes
// "user/folder"; empty when a name is empty, "." or "..", or holds a "/".
std::string FolderDir(const std::string& WorkingDir, const std::string& FolderName) {
  std::string dir = WorkingDir;
  size_t begin = 0;
  // The <= gives an empty name, or one ending in a backslash, a last round with an empty part,
  // which is refused. "ann\Inbox" below /b gives /b/ann/Inbox.
  while (begin <= FolderName.size()) {
    size_t end = FolderName.find('\\', begin);
    if (end == std::string::npos) end = FolderName.size();
    const std::string part = FolderName.substr(begin, end - begin);
    if (part.empty() || part == "." || part == ".." || part.find('/') != std::string::npos)
      return {};
    dir += "/" + part;
    begin = end + 1;
  }
  return dir;
}

}  // namespace

bool ReadBatMessage(const std::string& Path, int64_t Position, std::string& Text) {
  Text.clear();
  TMailFileBytes file(Path);
  if (!file.Valid()) return false;
  TTbbMessageHeader header;
  if (!ReadTbbMessageHeader(file, Position, header) || header.Deleted) return false;
  if (header.TextLength <= 0 || header.TextLength > kMaxBatActionText) return false;
  // The index walk takes a cut-off text as far as it goes; the action wants it whole, so 500 bytes
  // claimed and 300 held is refused.
  if (header.AvailableText < header.TextLength) return false;
  Text.resize(static_cast<size_t>(header.TextLength));
  if (!file.ReadExact(Text.data(), header.TextLength, header.TextOffset)) {
    // Text already has its full length here, so it is emptied again after a failed read.
    Text.clear();
    return false;
  }
  return true;
}

bool BatMailAction(TMailAction Action, const std::string& FolderName, TDateTime MsgDate,
                   const std::string& TempDir, const std::string& MessageKey, int32_t AttachNo,
                   const TMailActionHooks& Hooks, const std::string& WorkingDir) {
  const std::string root = WorkingDir.empty() ? BatWorkingDirectory() : WorkingDir;
  if (root.empty()) return false;
  const std::string dir = FolderDir(root, FolderName);
  if (dir.empty()) return false;
  int64_t position = 0;
  if (!ParseMailKey(MessageKey, position)) return false;
  std::string text;
  if (!ReadBatMessage(dir + "/" + kTbbFileName, position, text)) return false;
  TMailActionContext context;
  context.Action = Action;
  context.MsgDate = MsgDate;
  context.TempDir = TempDir;
  context.AttachNo = AttachNo;
  context.Hooks = Hooks;
  // The root the path was built from also bounds the attachment files.
  context.ContentFileRoot = root;
  return RunMailAction(text, context);
}
