/*
 * Answers an item action from a document's stored name and title, with one case per kind. The
 * outputs are cleared first, so a kind that does not fit the category, or a name that is too short
 * or malformed, returns early with empty text and zeros. Mail names are read by position: a kind
 * byte, the source code, a message mark, then the key, which SplitAttachKey divides for
 * attachments.
 */
#include "engine/results/doc_action_value.h"

#include <charconv>

#include "engine/common/indx_types.h"
#include "engine/store/stored_names.h"

namespace {

constexpr char kMessageMark = '\x01';
constexpr char kAttachmentMark = '\x02';

}  // namespace

bool SplitAttachKey(std::string_view Value, std::string& Key, int& Index) {
  Index = -1;
  Key = std::string(Value);
  const size_t blank = Value.find(' ');
  if (blank == std::string_view::npos) return false;
  std::string_view number = Value.substr(blank + 1);
  // std::from_chars does not accept a leading plus, so it is removed here.
  if (!number.empty() && number.front() == '+') number.remove_prefix(1);
  if (number.empty()) return false;
  int n = 0;
  const auto [end, ec] = std::from_chars(number.data(), number.data() + number.size(), n);
  // Trailing characters and a number too large for int both fail, leaving Key as the whole value.
  if (ec != std::errc() || end != number.data() + number.size()) return false;
  Key = std::string(Value.substr(0, blank));
  Index = n;
  return true;
}

void GetDocActionValue(const TDocView& View, int Kind, std::string& Text, double& Number,
                       double& Extra, const TArchivePathOf& ArchivePath) {
  Text.clear();
  Number = 0;
  Extra = 0;
  const int category = View.DocRec.Category;
  const std::string_view P = View.DocRec.Name;
  const std::string_view T = View.DocRec.Title;
  switch (Kind) {
    case dakFilePath:
      if (category != icDocuments && category != icMusic && category != icVideo &&
          category != icPictures)
        return;
      Text = std::string(P);
      // Without a callback the path inside the archive is returned; with one, Text takes whatever
      // it stores, even an empty string.
      if (View.DocRec.InArchive == 1 && ArchivePath) {
        std::string archive;
        ArchivePath(P, archive);
        Text = archive;
      }
      return;
    case dakLink:
      if (category == icFavorites || category == icHistory) Text = std::string(P);
      return;
    case dakMailSource: {
      if (category != icMail || P.size() < 3) return;
      int n = 0;
      const auto [end, ec] = std::from_chars(P.data() + 1, P.data() + 3, n);
      // Both bytes must belong to the number: "7x" stops after one byte and leaves Number 0.
      if (ec == std::errc() && end == P.data() + 3) Number = n;
      return;
    }
    case dakMailKey: {
      if (category != icMail || P.size() < 2) return;
      const size_t at = P.find(kMessageMark, 1);
      // At least one byte must lie between the kind byte and the mark.
      if (at == std::string_view::npos || at < 2) return;
      const std::string_view key = P.substr(at + 1);
      if (P[0] == kAttachmentMark) {
        int index = -1;
        SplitAttachKey(key, Text, index);
        // Key "abc 3" gives Text "abc" and Number 4; a key without an index keeps its whole text
        // and gives -1 + 1 = 0.
        Number = index + 1;
      } else {
        Text = std::string(key);
      }
      return;
    }
    case dakMailAttachment:
      if (category == icMail && !P.empty() && P[0] == kAttachmentMark) Number = 1.0;
      return;
    case dakContactEntry:
      if (category == icContacts) Text = ContactKeyFromStored(P, T);
      return;
    default:
      return;
  }
}
