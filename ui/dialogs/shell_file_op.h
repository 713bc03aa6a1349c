// TShellFileOp: deleting files to the desktop's Trash, one operation at a
// time. Files are never deleted for good: a file that cannot be moved to
// the Trash stays where it is (the reason is reported). The sources form a
// sorted list in which a path added twice is listed once.
//
// Unless NoConfirmation, the user is asked once for the whole list; No
// aborts the operation. FilesOnly leaves folders in the list alone. Animate,
// AutoMakeDir, RenameOnCollision and ProgressTitle are kept for operations
// other than delete, which have no counterpart here. Main thread only.
#pragma once

#include <QString>

#include <functional>
#include <set>
#include <string>
#include <vector>

class TShellFileOp {
 public:
  bool FilesOnly = false;
  bool NoConfirmation = false;
  bool AutoMakeDir = false;
  bool RenameOnCollision = false;
  bool Animate = true;
  QString ProgressTitle;
  std::string Destination;

  // The question asked before a delete (true: go on); unset: AskYesNo.
  std::function<bool(const QString& Text)> Confirm;
  // Moves one path to the Trash; unset: MoveToDesktopTrash.
  std::function<bool(const std::string& Path, std::string& Why)> MoveToTrash;
  // Told about every path that could not be moved; unset: a notice.
  std::function<void(const std::string& Path, const std::string& Why)> OnFailed;

  void AddFile(const std::string& FileName);
  const std::set<std::string>& Sources() const { return sources_; }

  // Moves every source to the Trash, then empties the list. True when the
  // user aborted; an empty list does nothing and gives false.
  bool Delete();

 private:
  std::set<std::string> sources_;
};

// Moves the file Path to the Trash after asking the user; reports nothing
// to the caller (the user has seen the question and any failure) and
// always gives false.
bool ShellDeleteFile(const std::string& Path);
