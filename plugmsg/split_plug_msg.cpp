/*
 * Cuts a record's text at its first two separators into entry id, folder name and count, filling
 * the outputs only once the count has passed its checks.
 */
#include "plugmsg/split_plug_msg.h"

#include <charconv>

#include "plugmsg/plug_msg_format.h"

bool SplitPlugMsg(std::string_view Text, std::string& EntryId, std::string& FolderName,
                  int32_t& AttachCount) {
  EntryId.clear();
  FolderName.clear();
  AttachCount = 0;
  const size_t first = Text.find(PlugFieldSeparator);
  if (first == std::string_view::npos) return false;
  // With "AB12", "Inbox" and "3" as fields, first is 4, folder_start 6, second 11, and the count
  // begins at 13.
  const size_t folder_start = first + PlugFieldSeparator.size();
  const size_t second = Text.find(PlugFieldSeparator, folder_start);
  if (second == std::string_view::npos) return false;
  const std::string_view count = Text.substr(second + PlugFieldSeparator.size());
  int32_t n = 0;
  const auto [end, ec] = std::from_chars(count.data(), count.data() + count.size(), n);
  // from_chars stops at the first character that is no digit, so comparing end with the text's end
  // refuses "3x"; "-1" parses and is refused by n < 0.
  if (count.empty() || ec != std::errc() || end != count.data() + count.size() || n < 0 ||
      n > kPlugMaxAttachCount)
    return false;
  EntryId.assign(Text.substr(0, first));
  FolderName.assign(Text.substr(folder_start, second - folder_start));
  AttachCount = n;
  return true;
}
