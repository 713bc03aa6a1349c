// The settings dialog's rules for the folders to index.
#include "ui/options/folder_rules.h"

QString FolderRefusal(const std::string& Folder) {
  // conf.txt keeps the path without its trailing "/", which loading adds.
  const size_t length = Folder.size() - (!Folder.empty() && Folder.back() == '/' ? 1 : 0);
  if (length > kMaxFolderPathLength)
    return QString("its path is longer than %1 characters").arg(kMaxFolderPathLength);
  if (Folder.find_first_of("=\r\n") != std::string::npos)
    return "its path holds \"=\" or a line break";
  return QString();
}

bool AddFolderToList(std::vector<std::string>& Listed, const std::string& Folder) {
  for (const std::string& listed : Listed) {
    if (Folder.compare(0, listed.size(), listed) == 0) return false;  // equal or inside
    if (listed.compare(0, Folder.size(), Folder) == 0) return false;  // holds it
  }
  Listed.push_back(Folder);
  return true;
}
