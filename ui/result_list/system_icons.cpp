/*
 * Maps paths to small integer indexes by icon name and turns an index into a QIcon on first use.
 * Entries are only appended, so an index once handed out stays valid.
 */
#include "ui/result_list/system_icons.h"

#include <QApplication>
#include <QMimeDatabase>
#include <QMimeType>
#include <QStyle>

int32_t TSystemIcons::IndexOf(const std::string& Path) {
  const QMimeDatabase db;
  const QMimeType type =
      db.mimeTypeForFile(QString::fromStdString(Path), QMimeDatabase::MatchExtension);
  const QString name = type.iconName();
  platform::RecursiveLockGuard g(lock_);
  for (size_t k = 0; k < entries_.size(); ++k)
    if (entries_[k].IconName == name) return static_cast<int32_t>(k);
  // Only names are stored here, since this may run off the GUI thread; Icon fills in the image
  // later.
  entries_.push_back(TEntry{name, type.genericIconName(), QIcon(), false});
  return static_cast<int32_t>(entries_.size() - 1);
}

QIcon TSystemIcons::Icon(int32_t Index) {
  platform::RecursiveLockGuard g(lock_);
  if (Index < 0 || static_cast<size_t>(Index) >= entries_.size())
    return QApplication::style()->standardIcon(QStyle::SP_FileIcon);
  // The reference holds only while the lock is held, since a push_back may move the entries.
  TEntry& e = entries_[static_cast<size_t>(Index)];
  if (!e.Made) {
    e.Icon = QIcon::fromTheme(e.IconName, QIcon::fromTheme(e.GenericName));
    if (e.Icon.isNull()) e.Icon = QApplication::style()->standardIcon(QStyle::SP_FileIcon);
    e.Made = true;
  }
  return e.Icon;
}
