// FindStoreFile: the path of a file of the Outlook Express store folder by
// the name the store gives it. Stores copied from Windows keep the letter
// case of their files as it came ("Folders.dbx", "INBOX.DBX") while the
// names inside the store may differ in case, so a name that does not exist
// as given is looked up among the folder's entries without regard to ASCII
// case (the first match in byte order of the names); a name in the 8-bit
// code page of Windows (not valid UTF-8) also matches its UTF-8 form, the
// name the file was given when the store was copied here. A name is one entry of
// the folder: a name that holds "/" or "\", is "." or "..", or holds a NUL
// byte is refused, so that a store never leads the reader out of its folder.
#pragma once

#include <string>

#include "engine/common/indx_conf_base.h"

// StoreDir ends in "/". The path of the regular file, or empty (with a log
// line through Conf for a refused name) when there is none.
std::string FindStoreFile(const std::string& StoreDir, const std::string& Name,
                          TIndxConfBase* Conf = nullptr);
