// The text of the record the add-in sends for one mail item: its entry id,
// the field separator 0x01 0x02, its folder's name, the separator again and
// its attachment count in decimal. The queue keeps at most max_bytes of a
// record's text; a folder name too long for that is shortened, at a UTF-8
// character boundary, so that the count stays whole and no character is
// split. Empty when even an empty folder name does not fit (an entry id
// that long is not Outlook's).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace addin {

std::string BuildMailItemText(std::string_view entry_id, std::string_view folder_name,
                              int32_t attachment_count, size_t max_bytes);

}  // namespace addin
