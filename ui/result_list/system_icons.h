// TSystemIcons: the file-type images of the result list's "Type" column. A
// path gets the index of its MIME type's icon (QMimeDatabase, by name and
// content); indexes are handed out once per MIME type. IndexOf is called by
// search threads while they fill rows (QMimeDatabase is thread-safe and the
// list is locked); Icon, on the GUI thread, makes the icon from the theme.
#pragma once

#include <QIcon>
#include <QString>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/recursive_lock.h"
#include "platform/thread_annotations.h"

class TSystemIcons {
 public:
  // Any thread.
  int32_t IndexOf(const std::string& Path);
  // GUI thread: the icon of Index (a generic file icon when unknown).
  QIcon Icon(int32_t Index);

 private:
  struct TEntry {
    QString IconName;
    QString GenericName;
    QIcon Icon;
    bool Made = false;
  };
  platform::RecursiveMutex lock_;
  std::vector<TEntry> entries_ GUARDED_BY(lock_);
};
