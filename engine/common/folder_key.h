// Folder keys: the one place that turns a folder path into its folder id and
// a folder into the chain of ids of itself and its ancestors. The folder
// walker, the live monitors, the special search and the folder criterion all
// call these, so a document indexed below a folder is found by a search
// limited to that folder or any folder above it.
//
// Key text of a folder: the folder with a trailing "/" and a run of leading
// "/" reduced to one; the root "/" is the first level of every absolute
// chain. Letter case is kept (Linux paths are case-sensitive). The id is
// StringCrc32 of "gfiledir1983:" followed by the key text, as a signed value.
//
// Pure functions; safe from any thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// The key text of a folder path (see above); "" for an empty path.
std::string FolderKeyText(std::string_view Folder);

// The folder id of a folder path.
int32_t FolderId(std::string_view Folder);

// Number of levels of a folder: the "/" of its key text ("/" has 1,
// "/home/u/" has 3).
int32_t FolderLevelCount(std::string_view Folder);

// Appends to Ids the chain ids of Folder's levels below the first
// Ids.size() ones, root first, so that Ids ends as the whole chain of
// Folder. Ids already as long as the chain (or longer) is left alone. A
// walker holding the chain of "/docs/" (two ids) that enters "/docs/a/"
// appends one id.
void GetDirIds(std::string_view Folder, std::vector<int32_t>& Ids);
