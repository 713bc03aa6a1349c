// SplitPlugMsg: the fields of a pmMailItem record's text
// (plugmsg/plug_msg_format.h): the entry id before the first
// PlugFieldSeparator, the folder name between the first and the second, the
// attachment count (decimal) after the second.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// False, with the outputs emptied (count 0), when a separator is missing or
// the last field is not a whole decimal number from 0 to kPlugMaxAttachCount
// (plugmsg/plug_msg_format.h).
bool SplitPlugMsg(std::string_view Text, std::string& EntryId, std::string& FolderName,
                  int32_t& AttachCount);
