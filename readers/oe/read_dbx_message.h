// ReadDbxMessage: the raw text of one stored Outlook Express message, read
// out of its folder's .dbx file by the offset of its first text block (the
// message key). Used by the store reader and to open a stored mail again.
#pragma once

#include <cstdint>
#include <string>

#include "engine/common/indx_conf_base.h"

// Appends to Stream the text of the message whose first text block lies at
// MessageOffset in StoreDir (ending in "/") + DbxFileName, the file found
// whatever the case of its name. Nothing when MessageOffset is 0 or less,
// the file is missing or empty by its header. Damage (a chain that loops, a
// block outside the file, a bad size) ends the text with a log line through
// Conf; Stream keeps what was appended before.
void ReadDbxMessage(const std::string& StoreDir, const std::string& DbxFileName,
                    int32_t MessageOffset, std::string& Stream, TIndxConfBase* Conf = nullptr);
