/*
 * Collects paths, asks once for all of them and then moves each to the Trash. Confirm, MoveToTrash
 * and OnFailed replace the built-in question, move and message when they are set.
 */
#include "ui/dialogs/shell_file_op.h"

#include <sys/stat.h>

#include "ui/actions/desktop_trash.h"
#include "ui/dialogs/message_boxes.h"

namespace {

bool IsFolder(const std::string& Path) {
  // lstat does not follow links, so a link to a folder is not a folder here. A path that cannot be
  // examined also counts as none and stays in the list.
  struct stat st {};
  return lstat(Path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

QString ShownName(const std::string& Path) {
  return QString::fromUtf8(Path.data(), static_cast<qsizetype>(Path.size()));
}

}  // namespace

void TShellFileOp::AddFile(const std::string& FileName) {
  if (!FileName.empty()) sources_.insert(FileName);
}

bool TShellFileOp::Delete() {
  if (sources_.empty()) return false;
  std::vector<std::string> paths;
  for (const std::string& path : sources_)
    if (!FilesOnly || !IsFolder(path)) paths.push_back(path);
  // Emptied before the question, so a refusal leaves nothing behind for the next Delete.
  sources_.clear();
  if (paths.empty()) return false;
  if (!NoConfirmation) {
    const QString text =
        paths.size() == 1
            ? QStringLiteral("Are you sure you want to move \"%1\" to the Trash?")
                  .arg(ShownName(paths.front()))
            : QStringLiteral("Are you sure you want to move these %1 items to the Trash?")
                  .arg(paths.size());
    const bool yes = Confirm ? Confirm(text) : AskYesNo(text) == kAnswerYes;
    // True reports that the user declined; the other exits give false.
    if (!yes) return true;
  }
  for (const std::string& path : paths) {
    std::string why;
    const bool moved = MoveToTrash ? MoveToTrash(path, why) : MoveToDesktopTrash(path, why);
    // A failed item is reported and the rest are still tried.
    if (moved) continue;
    if (OnFailed)
      OnFailed(path, why);
    else
      ShowInfo(QStringLiteral("\"%1\" could not be moved to the Trash: %2")
                   .arg(ShownName(path), QString::fromStdString(why)));
  }
  return false;
}

bool ShellDeleteFile(const std::string& Path) {
  TShellFileOp op;
  op.Animate = false;
  op.AutoMakeDir = false;
  // With this set, a folder's path is dropped before any question is asked.
  op.FilesOnly = true;
  op.NoConfirmation = false;
  op.RenameOnCollision = false;
  op.AddFile(Path);
  op.Delete();
  return false;
}
