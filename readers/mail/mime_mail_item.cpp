/*
 * Turns parsed headers and parts into the flat texts of a mail record. FillMimeMailFields splits
 * the sender and joins the recipients, both through SplitMailAddress, so names and quotes follow
 * one rule. MimeBodyText picks a part and TextOfPart renders it; nothing is kept between calls.
 */
#include "readers/mail/mime_mail_item.h"

#include <cmath>

#include "engine/words/text_filters.h"

namespace {

std::string_view Trim(std::string_view Text) {
  const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  while (!Text.empty() && blank(Text.front())) Text.remove_prefix(1);
  while (!Text.empty() && blank(Text.back())) Text.remove_suffix(1);
  return Text;
}

bool IsHtml(const TMimePart& Part) {
  return Part.IsText() && Part.SecondaryType == "html";
}

std::string TextOfPart(const TMimePart& Part) {
  if (!IsHtml(Part)) return Part.Decoded;
  std::string text;
  HtmlToText(nullptr, Part.Decoded, text);
  return text;
}

}  // namespace

void SplitMailAddress(std::string_view Text, std::string& Name, std::string& Address) {
  Name.assign(Text);
  Address.clear();
  const size_t lt = Text.find('<');
  if (lt != std::string_view::npos) {
    Name.assign(Trim(Text.substr(0, lt)));
    const size_t gt = Text.find('>', lt + 1);
    if (gt != std::string_view::npos) Address.assign(Trim(Text.substr(lt + 1, gt - lt - 1)));
  }
  // A lone quote is both front and back; the size test keeps it as the name.
  if (Name.size() > 1 && Name.front() == '"' && Name.back() == '"')
    Name = Name.substr(1, Name.size() - 2);
}

std::string JoinMailRecipients(const std::vector<std::string>& ToList) {
  std::string out;
  std::string name;
  std::string address;
  for (const std::string& entry : ToList) {
    SplitMailAddress(entry, name, address);
    // A bracketed address without a name takes the name's place, so it is written without brackets
    // and followed by ";" alone.
    if (!address.empty() && name.empty()) name.swap(address);
    out += name;
    if (!address.empty()) out += " <" + address + ">";
    out += ';';
  }
  if (!out.empty()) out.pop_back();
  return out;
}

void FillMimeMailFields(const TMimeHeader& Header, TMyMessage& Msg) {
  Msg.Subject = Header.Subject;
  SplitMailAddress(Header.From, Msg.FromName, Msg.FromAddress);
  Msg.ToList = JoinMailRecipients(Header.ToList);
  Msg.MsgDate = Header.Date;
}

std::string MimeBodyText(const TMimeMessage& Message, bool* Found) {
  if (Found) *Found = true;
  if (!Message.HasSubParts()) return TextOfPart(Message.Root);
  const TMimePart& first = Message.Root.SubParts.front();
  if (first.SubParts.empty()) return TextOfPart(first);
  // Direct children of part 0 are tried in order; text nested deeper is not looked for.
  for (const TMimePart& part : first.SubParts)
    if (part.IsText()) return TextOfPart(part);
  if (Found) *Found = false;
  return {};
}

// Whole-second dates one second apart differ by 1/86400 day, twice the tolerance, so they do not
// match.
bool MailDatesMatch(TDateTime Stored, TDateTime Header) {
  // Half a second in days: the stored double and the header's value may
  // differ in their last bits after a round trip through the index.
  return std::fabs(Stored - Header) < 0.5 / 86400.0;
}
