/*
 * Runs a modal folder chooser and returns the chosen path through Path, normalised by
 * FolderPathWithoutSlash.
 */
#include "ui/dialogs/browse_for_folder.h"

#include <QApplication>
#include <QFile>
#include <QFileDialog>
#include <QStringList>

// "/a//" becomes "/a"; the size check keeps "/" itself and also covers an empty path.
std::string FolderPathWithoutSlash(std::string Path) {
  while (Path.size() > 1 && Path.back() == '/') Path.pop_back();
  return Path;
}

bool BrowseForFolder(std::string& Path, const QString& Title) {
  Path.clear();
  // Qt's own dialog, the same on every desktop, owned by the active window.
  QFileDialog dialog(QApplication::activeWindow(), Title);
  dialog.setObjectName(QStringLiteral("BrowseForFolder"));
  dialog.setFileMode(QFileDialog::Directory);
  dialog.setOptions(QFileDialog::ShowDirsOnly | QFileDialog::DontUseNativeDialog);
  if (dialog.exec() != QDialog::Accepted) return false;
  const QStringList chosen = dialog.selectedFiles();
  if (chosen.isEmpty() || chosen.front().isEmpty()) return false;
  // encodeName turns Qt's UTF-16 name into the bytes that file system calls expect.
  Path = FolderPathWithoutSlash(QFile::encodeName(chosen.front()).toStdString());
  return true;
}
