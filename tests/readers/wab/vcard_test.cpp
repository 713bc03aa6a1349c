// vCard text: the escapes written and undone, structured values, content
// lines as Thunderbird writes them, and the vCard 4.0 of a contact.
#include "readers/wab/vcard.h"

#include <gtest/gtest.h>

#include <string>

#include "readers/wab/my_wab.h"

namespace {

TEST(VCardTest, EscapesTextAsRfc6350Asks) {
  // CR LF is one line break and gives one \n, not two. Other control characters vanish, and the
  // bytes of non-ASCII letters pass through unchanged.
  const struct {
    std::string in, out;
  } cases[] = {
      {"plain", "plain"},
      {"Acme, Inc.", "Acme\\, Inc."},
      {"a;b", "a\\;b"},
      {"C:\\dir", "C:\\\\dir"},
      {"line1\r\nline2", "line1\\nline2"},
      {"line1\nline2\rline3", "line1\\nline2\\nline3"},
      {"tab\there\x01", "tabhere"},
      {"\\,;", "\\\\\\,\\;"},
      {"Zoë", "Zoë"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(VCardEscape(c.in), c.out) << c.in;
    // Undoing the escapes gives the text back (line breaks as LF, control
    // characters gone).
    std::string back = c.in;
    std::erase(back, '\t');
    std::erase(back, '\x01');
    // Pairs must lose their CR before lone CRs are turned into LF; the other order would make two
    // breaks of each pair.
    for (size_t at; (at = back.find("\r\n")) != std::string::npos;) back.erase(at, 1);
    std::replace(back.begin(), back.end(), '\r', '\n');
    EXPECT_EQ(VCardUnescape(c.out), back) << c.in;
  }
  // The value is split at bare semicolons before the escapes are undone, so an escaped semicolon
  // stays inside its component.
  EXPECT_EQ(VCardComponents("a\\;b;c\\,d;;e\\\\"),
            (std::vector<std::string>{"a;b", "c,d", "", "e\\"}));
}

TEST(VCardTest, AValueEndingInABackslashKeepsItsLastComponent) {
  // A last backslash has nothing to escape and stands for itself. An empty value gives one empty
  // component, not an empty list.
  const struct {
    std::string in;
    std::vector<std::string> out;
  } cases[] = {
      {"Acme\\", {"Acme\\"}},
      {"\\", {"\\"}},
      {";;12 Loom Street;Springfield\\", {"", "", "12 Loom Street", "Springfield\\"}},
      {"a\\;\\", {"a;\\"}},
      {"", {""}},
  };
  for (const auto& c : cases) EXPECT_EQ(VCardComponents(c.in), c.out) << c.in;
}

TEST(VCardTest, ReadsContentLinesUnfoldedWithTheirTypesAndPreference) {
  const std::vector<TVCardProperty> p = ParseVCard(
      "NOTE:before the card\r\nBEGIN:VCARD\nVERSION:4.0\r\nFN:Long\r\n\tName\r\n"
      "item2.TEL;type=HOME;TYPE=\"voice,cell\";PREF=2:123\r\nEMAIL;X-A=\"a:b\":x@y\r\n"
      "END:VCARD\r\nFN:after\r\n");
  // VERSION, FN, TEL and EMAIL remain; BEGIN, END and lines outside them are not returned.
  ASSERT_EQ(p.size(), 4u);
  EXPECT_EQ(p[1].Name, "fn");
  // Folding removes the tab too, so the two halves join without a blank.
  EXPECT_EQ(p[1].Value, "LongName");
  EXPECT_EQ(p[2].Name, "tel");
  // Repeated TYPE parameters and quoted lists are merged in order and lower-cased.
  EXPECT_EQ(p[2].Types, (std::vector<std::string>{"home", "voice", "cell"}));
  EXPECT_EQ(p[2].Pref, 2);
  EXPECT_EQ(p[3].Name, "email");
  EXPECT_EQ(p[3].Value, "x@y");
  // Without PREF the value is 101, just past the standard's largest preference of 100, so a marked
  // entry ranks ahead.
  EXPECT_EQ(p[3].Pref, 101);
}

TEST(VCardTest, WritesAContactAsVCard4WithCrLfLinesEscapedAndFolded) {
  TMyContact c;
  c.DisplayName = "Smith, John; Jr.";
  c.EmailAddress = "john@example.org";
  c.CompanyName = "A\\B";
  c.HomePages = "https://home.example https://work.example";
  c.BusinessPhone = "+1 555";
  c.MobilePhone = "+1 556";
  c.BusinessAddress = "1 Main St\nTown";
  c.HomeAddress = std::string(80, 'h');
  c.EntryId = "4142";
  const std::string v = ComposeVCard(c);
  // Empty fields write no line, and the entry id is not written either. The home address line has
  // 16 characters before its text, so 59 of the 80 letters fit into 75 bytes and 21 follow after
  // the fold.
  EXPECT_EQ(v,
            "BEGIN:VCARD\r\nVERSION:4.0\r\nFN:Smith\\, John\\; Jr.\r\nEMAIL:john@example.org\r\n"
            "ORG:A\\\\B\r\nURL:https://home.example\r\nURL:https://work.example\r\n"
            "TEL;TYPE=work:+1 555\r\nTEL;TYPE=cell:+1 556\r\n"
            "ADR;TYPE=work:;;1 Main St\\nTown;;;;\r\n"
            "ADR;TYPE=home:;;" +
                std::string(75 - 16, 'h') + "\r\n " + std::string(80 - 59, 'h') +
                ";;;;\r\nEND:VCARD\r\n");
  // Folding never splits a character.
  c = TMyContact();
  for (int i = 0; i < 40; ++i) c.DisplayName += "ö";
  const std::string folded = ComposeVCard(c);
  const size_t fold = folded.find("\r\n ", folded.find("FN:"));
  ASSERT_NE(fold, std::string::npos);
  // In UTF-8 a byte with the top bits 10 continues a character, so the first byte after the fold
  // must not be one.
  EXPECT_NE(static_cast<unsigned char>(folded[fold + 3]) & 0xC0, 0x80);
  const std::vector<TVCardProperty> back = ParseVCard(folded);
  ASSERT_EQ(back.size(), 2u);
  EXPECT_EQ(VCardUnescape(back[1].Value), c.DisplayName);
}

}  // namespace
