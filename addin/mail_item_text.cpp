// Building a mail item's record text.
#include "addin/mail_item_text.h"

namespace addin {

namespace {

constexpr std::string_view kSeparator("\x01\x02", 2);

// The longest prefix of text of at most max bytes that ends at a UTF-8
// character boundary (never inside a multi-byte sequence).
std::string_view Utf8Prefix(std::string_view text, size_t max) {
  if (text.size() <= max) return text;
  size_t end = max;
  // Back over continuation bytes (10xxxxxx) to the start of the character
  // that would be cut.
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  return text.substr(0, end);
}

}  // namespace

std::string BuildMailItemText(std::string_view entry_id, std::string_view folder_name,
                              int32_t attachment_count, size_t max_bytes) {
  const std::string count = std::to_string(attachment_count);
  const size_t fixed = entry_id.size() + 2 * kSeparator.size() + count.size();
  if (fixed > max_bytes) return std::string();
  std::string text(entry_id);
  text += kSeparator;
  text += Utf8Prefix(folder_name, max_bytes - fixed);
  text += kSeparator;
  text += count;
  return text;
}

}  // namespace addin
