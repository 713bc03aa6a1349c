// The Extended MAPI provider over Outlook data files (PST and OST), read with
// libpff. Each data file is one message store; the first that opens is the
// default store. Logging on opens the files; a file that cannot be opened
// gets a log line and is left out (a session with no files has an empty
// stores table). Entry ids have the layout Outlook gives them in a data
// file: 4 flag bytes (0), the store's 16-byte record key, the item's 32-bit
// node id (little-endian). The store's receive folder is its IPM subtree
// (data files keep no receive-folder setting that libpff reads). A data file
// whose modification time or size changed since it was opened is opened
// again when an item of it is next opened by entry id, so items Outlook
// added meanwhile are found. Strings come
// out as UTF-8. libpff objects are not thread-safe: a session and everything
// opened through it are used by one thread at a time.
//
// The data files to read are a setting: the registry value "DataFiles"
// (string) of the current user's key "Software\ZELMAR\ZELMAR Quarrix\Outlook",
// a list of files and folders separated by ":" (a folder stands for the
// ".pst" and ".ost" files in it and in its subfolders, two levels down).
// Without that value, the folders where data files usually lie are searched:
// ~/Documents (two levels down, which covers "Outlook Files"), ~/Outlook,
// $XDG_DATA_HOME/outlook, and in a Wine prefix (~/.wine) each user's
// "Documents/Outlook Files" and "AppData/Local/Microsoft/Outlook". Symbolic
// links are not followed; file names are matched without regard to the case
// of the extension; the list comes sorted, each file once.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/mapi/mapi_objects.h"

namespace platform::mapi {

inline constexpr const char* kOutlookSettingsKey = "Software\\ZELMAR\\ZELMAR Quarrix\\Outlook";
inline constexpr const char* kDataFilesValue = "DataFiles";

struct PstMapiOptions {
  // The data files or folders to read; empty: the setting (see above).
  std::vector<std::string> DataFiles;
  // Where the provider reports files it could not read; none: stderr.
  std::function<void(const std::string&)> Log;
};

// The ".pst" and ".ost" files of Paths (files taken as they are when their
// extension fits, folders searched Depth levels down).
std::vector<std::string> FindOutlookDataFiles(const std::vector<std::string>& Paths, int Depth = 2);
// The default folders to search, as listed above.
std::vector<std::string> DefaultOutlookDataFolders();
// The data files of the setting, else of the default folders.
std::vector<std::string> OutlookDataFilesSetting();
// The setting names data files or folders, or the default folders hold a
// data file: Outlook mail is expected, and a logon that fails is worth a
// line.
bool OutlookDataFilesExpected();

std::shared_ptr<MapiProvider> MakePstMapiProvider(PstMapiOptions Options = {});

}  // namespace platform::mapi
