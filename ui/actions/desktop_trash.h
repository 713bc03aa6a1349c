// The desktop's Trash in the freedesktop.org layout that file managers share,
// worked on a path's own bytes: a file name that is not valid UTF-8 is
// trashed under its own name, never under a converted one that could name
// another file.
//
// A file on the file system of the home Trash ($XDG_DATA_HOME/Trash, made
// 0700 when missing) goes there, with its absolute path in the info file.
// A file elsewhere goes to the Trash at the top of its own file system:
// "$topdir/.Trash/<uid>" when "$topdir/.Trash" is a real folder with the
// sticky bit, else "$topdir/.Trash-<uid>"; the info file then holds the
// path relative to $topdir. The info file "info/<name>.trashinfo" is
// created first (exclusively, so its name is ours), then the file is
// renamed into "files/<name>"; a rename that fails takes the info file back.
// Nothing is ever copied or deleted for good.
#pragma once

#include <string>
#include <string_view>

// Every byte of Path but the unreserved ones (letters, digits, "-._~") and
// "/" as "%XX" (upper-case hex): the path part of a file URL and the value
// of an info file's Path key.
std::string PercentEncodePath(std::string_view Path);

// "file://" and the encoded absolute Path.
std::string FileUrlOfPath(std::string_view Path);

// Moves the file, link or folder Path (absolute) to its Trash; false, with
// the reason in Why, when it cannot.
bool MoveToDesktopTrash(const std::string& Path, std::string& Why);
