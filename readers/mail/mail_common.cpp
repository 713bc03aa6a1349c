/*
 * Builds attachment keys and quoted reply text, and tells from a file name whether an attachment
 * is only listed.
 */
#include "readers/mail/mail_common.h"

#include <charconv>

#include "engine/common/path_helpers.h"

std::string MakeAttachKey(std::string_view Key, int32_t Index) {
  std::string out(Key);
  out.push_back(' ');
  out += std::to_string(Index);
  return out;
}

void CopyMailText(std::string_view Source, std::string& Dest) {
  Dest.assign(Source);
}

void QuoteReplyText(std::string_view Text, std::string& Quoted) {
  const size_t nul = Text.find('\0');
  if (nul != std::string_view::npos) Text = Text.substr(0, nul);
  Quoted.clear();
  Quoted.reserve(Text.size() + Text.size() / 8 + 8);
  Quoted += "\r\n";
  size_t start = 0;
  while (start < Text.size()) {
    size_t end = start;
    while (end < Text.size() && Text[end] != '\r' && Text[end] != '\n') ++end;
    Quoted += "> ";
    Quoted.append(Text.substr(start, end - start));
    Quoted += "\r\n";
    // CR LF is one line end; without this step "a\r\nb" would get an empty quoted line between "a"
    // and "b".
    if (end < Text.size() && Text[end] == '\r' && end + 1 < Text.size() && Text[end + 1] == '\n')
      ++end;
    start = end + 1;
  }
}

bool AttachmentIsRefOnly(std::string_view AttachName, std::string_view RefOnlyExtList) {
  std::string wanted = LowerFileExt(AttachName);
  // The comma keeps ".doc" from matching inside ".docx,", so the list needs one after its last
  // entry too.
  wanted.push_back(',');
  return RefOnlyExtList.find(wanted) != std::string_view::npos;
}
