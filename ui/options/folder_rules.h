// The settings dialog's rules for the folders to index: which folders
// conf.txt can keep, and which chosen folders join the list (none inside a
// listed folder, none holding one).
#pragma once

#include <QString>

#include <string>
#include <vector>

// The longest folder path conf.txt keeps, in bytes, without the trailing
// "/" (loading adds it); a longer one would be read back cut, that is as
// another folder.
inline constexpr size_t kMaxFolderPathLength = 255;

// Why Folder cannot be kept in conf.txt, or empty when it can: a path longer
// than kMaxFolderPathLength (its trailing "/" not counted), or one holding "=" or a line break (the
// file's line "key=" would read back as another folder).
QString FolderRefusal(const std::string& Folder);

// Appends Folder to Listed unless it equals a listed folder, lies inside
// one (a listed folder is its beginning) or holds one (it is the beginning
// of a listed folder); the comparisons are exact, byte by byte. True when
// it was appended.
bool AddFolderToList(std::vector<std::string>& Listed, const std::string& Folder);
