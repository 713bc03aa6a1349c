// BrowseForFolder: the folder chooser of the desktop's file dialog, showing
// folders only. Main thread only.
#pragma once

#include <QString>

#include <string>

// Path := the empty string, then, when the user chooses a folder, its path
// in the file system's own bytes, without a trailing "/" (the root stays
// "/"), and true. Cancelling gives false with Path empty; the caller keeps
// its previous value.
bool BrowseForFolder(std::string& Path, const QString& Title);

// A chosen folder's path as BrowseForFolder hands it on: the trailing "/"
// taken off unless the path is the root.
std::string FolderPathWithoutSlash(std::string Path);
