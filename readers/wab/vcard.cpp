/*
 * Converts between vCard text and property lists or contacts. ParseVCard unfolds the text, splits
 * each line into name, parameters and value, and leaves the value escaped, so that the caller can
 * choose VCardComponents for structured values or VCardUnescape for plain ones. ComposeVCard goes
 * the other way: each field is escaped first and the finished line is folded last, so the fold
 * width counts the bytes really written.
 */
#include "readers/wab/vcard.h"

#include <charconv>

#include "platform/utf8.h"
#include "readers/wab/my_wab.h"

namespace {

constexpr size_t kFoldAt = 75;

// The logical lines of Text: physical lines joined where the next one
// starts with a blank or a tab (that one character dropped).
std::vector<std::string> UnfoldedLines(std::string_view Text) {
  std::vector<std::string> lines;
  size_t at = 0;
  while (at < Text.size()) {
    size_t end = Text.find_first_of("\r\n", at);
    if (end == std::string_view::npos) end = Text.size();
    std::string_view line = Text.substr(at, end - at);
    at = end;
    // CR and then LF are each taken if present, so CR LF counts as one break. Blank lines stay as
    // empty entries, which ParseVCard drops for want of a colon.
    if (at < Text.size() && Text[at] == '\r') ++at;
    if (at < Text.size() && Text[at] == '\n') ++at;
    // Only one blank goes: "NOTE:ab" followed by a line of two blanks and "cd" gives "NOTE:ab cd".
    // A leading blank on the very first line has nothing to continue, so that line stands by
    // itself.
    if (!line.empty() && (line.front() == ' ' || line.front() == '\t') && !lines.empty())
      lines.back().append(line.substr(1));
    else
      lines.emplace_back(line);
  }
  return lines;
}

// Splits Text at each Separator outside double quotes.
std::vector<std::string_view> SplitOutsideQuotes(std::string_view Text, char Separator) {
  // The parts are views into Text, which must outlive them.
  std::vector<std::string_view> parts;
  bool quoted = false;
  size_t start = 0;
  for (size_t i = 0; i < Text.size(); ++i) {
    if (Text[i] == '"') quoted = !quoted;
    if (Text[i] == Separator && !quoted) {
      parts.push_back(Text.substr(start, i - start));
      start = i + 1;
    }
  }
  // The rest is added even when empty, so there is at least one part, and ParseVCard may read
  // head[0] unchecked.
  parts.push_back(Text.substr(start));
  return parts;
}

std::string Unquoted(std::string_view Text) {
  // The size test keeps a lone quote from serving as both ends.
  if (Text.size() >= 2 && Text.front() == '"' && Text.back() == '"')
    Text = Text.substr(1, Text.size() - 2);
  return std::string(Text);
}

// Appends one content line, folded after every kFoldAt bytes at a character
// boundary, with CR LF.
void AppendFolded(std::string& Out, std::string_view Line) {
  size_t width = 0;
  for (size_t i = 0; i < Line.size(); ++i) {
    const auto c = static_cast<unsigned char>(Line[i]);
    // UTF-8 continuation bytes have the form 10xxxxxx; a fold waits for a byte that is not one.
    // Eighty ASCII bytes become a line of 75, then a blank and the other 5.
    const bool starts_character = (c & 0xC0) != 0x80;
    if (starts_character && width >= kFoldAt) {
      Out += "\r\n ";
      // The blank that opens the continued line counts towards its width.
      width = 1;
    }
    Out += Line[i];
    ++width;
  }
  Out += "\r\n";
}

// Name is written as it stands and may carry parameters, as in "TEL;TYPE=work"; Value must already
// be escaped.
void AddLine(std::string& Out, std::string_view Name, std::string_view Value) {
  if (Value.empty()) return;
  AppendFolded(Out, std::string(Name) + ":" + std::string(Value));
}

}  // namespace

std::vector<TVCardProperty> ParseVCard(std::string_view Text) {
  std::vector<TVCardProperty> properties;
  bool inside = false;
  for (const std::string& line : UnfoldedLines(Text)) {
    // Both views point into line and last for this iteration only, so the property below takes
    // copies. Later colons stay in the value, and a line without a colon yields no pair and is
    // skipped.
    const std::vector<std::string_view> head_and_value = [&] {
      // The value starts after the first colon outside quotes.
      bool quoted = false;
      for (size_t i = 0; i < line.size(); ++i) {
        if (line[i] == '"') quoted = !quoted;
        if (line[i] == ':' && !quoted)
          return std::vector<std::string_view>{std::string_view(line).substr(0, i),
                                               std::string_view(line).substr(i + 1)};
      }
      return std::vector<std::string_view>{};
    }();
    if (head_and_value.size() != 2) continue;
    const std::vector<std::string_view> head = SplitOutsideQuotes(head_and_value[0], ';');
    std::string name = platform::LowerAscii(head[0]);
    // "item1.EMAIL" becomes "email".
    if (const size_t dot = name.rfind('.'); dot != std::string::npos) name.erase(0, dot + 1);
    const std::string lower_value = platform::LowerAscii(head_and_value[1]);
    if (name == "begin" && lower_value == "vcard") {
      inside = true;
      continue;
    }
    if (!inside) continue;
    // Stops at the first card's end. If the end line is missing, the properties read so far are
    // still returned.
    if (name == "end" && lower_value == "vcard") break;
    TVCardProperty property;
    property.Name = std::move(name);
    property.Value = std::string(head_and_value[1]);
    for (size_t i = 1; i < head.size(); ++i) {
      const size_t eq = head[i].find('=');
      // vCard 2.1 writes a bare type ("TEL;WORK:").
      const std::string key = platform::LowerAscii(head[i].substr(0, eq));
      const std::string_view value =
          eq == std::string_view::npos ? head[i] : head[i].substr(eq + 1);
      if (eq == std::string_view::npos || key == "type") {
        // Kept in a named string because the split below returns views into it. TYPE="work,voice"
        // loses its quotes here and then gives two types.
        const std::string types = Unquoted(value);
        for (std::string_view type : SplitOutsideQuotes(types, ','))
          property.Types.push_back(platform::LowerAscii(Unquoted(type)));
      } else if (key == "pref") {
        const std::string pref = Unquoted(value);
        int number = 0;
        const auto [end, ec] = std::from_chars(pref.data(), pref.data() + pref.size(), number);
        // The whole text must be a number from 1 to 100; "5x" or "0" leaves Pref at 101, ranking
        // behind every stated preference.
        if (ec == std::errc() && end == pref.data() + pref.size() && number >= 1 && number <= 100)
          property.Pref = number;
      }
    }
    properties.push_back(std::move(property));
  }
  return properties;
}

std::string VCardUnescape(std::string_view Value) {
  std::string out;
  out.reserve(Value.size());
  for (size_t i = 0; i < Value.size(); ++i) {
    // A backslash at the very end has nothing to escape and is kept.
    if (Value[i] != '\\' || i + 1 == Value.size()) {
      out += Value[i];
      continue;
    }
    const char next = Value[++i];
    out += next == 'n' || next == 'N' ? '\n' : next;
  }
  return out;
}

std::vector<std::string> VCardComponents(std::string_view Value) {
  std::vector<std::string> components;
  size_t start = 0;
  // Runs one step past the end so that the last component is added there. Splitting comes before
  // unescaping, otherwise an escaped semicolon would look like a separator: "a\;b;c" gives "a;b"
  // and "c".
  for (size_t i = 0; i <= Value.size(); ++i) {
    // A backslash escapes the next character; one that ends the value has
    // none to escape and stays in the last component.
    if (i + 1 < Value.size() && Value[i] == '\\') {
      ++i;
      continue;
    }
    if (i < Value.size() && Value[i] != ';') continue;
    components.push_back(VCardUnescape(Value.substr(start, i - start)));
    start = i + 1;
  }
  return components;
}

std::string VCardEscape(std::string_view Text) {
  std::string out;
  out.reserve(Text.size());
  for (size_t i = 0; i < Text.size(); ++i) {
    const char c = Text[i];
    switch (c) {
      case '\\':
      case ',':
      case ';':
        out += '\\';
        out += c;
        break;
      case '\r':
        if (i + 1 < Text.size() && Text[i + 1] == '\n') ++i;
        out += "\\n";
        break;
      case '\n':
        out += "\\n";
        break;
      default:
        // The unsigned cast keeps UTF-8 bytes above 0x7F, which a signed char would make negative.
        // Tabs are dropped here too.
        if (static_cast<unsigned char>(c) >= 0x20 && c != 0x7F) out += c;
        break;
    }
  }
  return out;
}

std::string ComposeVCard(const TMyContact& Contact) {
  std::string out = "BEGIN:VCARD\r\nVERSION:4.0\r\n";
  // Bypasses AddLine so that FN is written even for an empty name.
  AppendFolded(out, "FN:" + VCardEscape(Contact.DisplayName));
  AddLine(out, "EMAIL", VCardEscape(Contact.EmailAddress));
  AddLine(out, "ORG", VCardEscape(Contact.CompanyName));
  // The home pages are joined by blanks; an address has none.
  std::string_view pages = Contact.HomePages;
  while (!pages.empty()) {
    const size_t blank = pages.find(' ');
    // Consecutive blanks give an empty piece, which AddLine skips.
    AddLine(out, "URL", VCardEscape(pages.substr(0, blank)));
    pages = blank == std::string_view::npos ? std::string_view() : pages.substr(blank + 1);
  }
  AddLine(out, "TEL;TYPE=work", VCardEscape(Contact.BusinessPhone));
  AddLine(out, "TEL;TYPE=cell", VCardEscape(Contact.MobilePhone));
  AddLine(out, "TEL;TYPE=home", VCardEscape(Contact.HomePhone));
  // Tested here because the added semicolons would make the value non-empty for AddLine. They
  // place the text third of seven components, and escaping it first keeps its own semicolons from
  // shifting them.
  if (!Contact.BusinessAddress.empty())
    AddLine(out, "ADR;TYPE=work", ";;" + VCardEscape(Contact.BusinessAddress) + ";;;;");
  if (!Contact.HomeAddress.empty())
    AddLine(out, "ADR;TYPE=home", ";;" + VCardEscape(Contact.HomeAddress) + ";;;;");
  out += "END:VCARD\r\n";
  return out;
}
