// The item actions' values of stored documents: a table over the kinds and
// categories, archive entries, attachment keys and damaged names.
#include "engine/results/doc_action_value.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/common/indx_types.h"
#include "engine/common/spider_file.h"
#include "engine/store/stored_names.h"

namespace {

TDocView ViewOf(int category, std::string name, std::string title = "", uint8_t in_archive = 0) {
  TDocView v;
  v.DocRec.Category = static_cast<uint8_t>(category);
  v.DocRec.Name = std::move(name);
  v.DocRec.Title = std::move(title);
  v.DocRec.InArchive = in_archive;
  return v;
}

}  // namespace

TEST(DocActionValue, KindsByCategory) {
  const std::string message = std::string("\x01") + "17Quarterly report\x01" + "msg-42";
  const std::string attachment = std::string("\x02") + "06plan.pdf\x01" + "msg-42 3";
  const std::string contact_name =
      std::string("ann@example.org\x01") + "1\x02" + "2\x03" + "3\x04" + "entry";
  const std::string contact_title = std::string("Ann\x01") + "Acme\x02" + "-77";
  struct Case {
    int category;
    std::string name, title;
    int kind;
    std::string text;
    double number;
  };
  const std::vector<Case> cases = {
      {icDocuments, "/home/u/a.txt", "", dakFilePath, "/home/u/a.txt", 0},
      {icPictures, "/home/u/p.jpg", "", dakFilePath, "/home/u/p.jpg", 0},
      {icMail, message, "", dakFilePath, "", 0},
      {icFavorites, "http://example.org/", "", dakLink, "http://example.org/", 0},
      {icHistory, "http://example.org/h", "", dakLink, "http://example.org/h", 0},
      {icDocuments, "/home/u/a.txt", "", dakLink, "", 0},
      {icMail, message, "", dakMailSource, "", 17},
      {icMail, attachment, "", dakMailSource, "", 6},
      {icMail, message, "", dakMailKey, "msg-42", 0},
      {icMail, attachment, "", dakMailKey, "msg-42", 4},
      {icMail, message, "", dakMailAttachment, "", 0},
      {icMail, attachment, "", dakMailAttachment, "", 1},
      // A name with room to spare was stored whole: its key is all there is.
      {icContacts, contact_name, contact_title, dakContactEntry, "entry", 0},
      {icContacts, contact_name, contact_title, dakMailKey, "", 0},
      {icDocuments, "/home/u/a.txt", "", 99, "", 0},
      // Damaged or short names give nothing.
      {icMail, "\x01", "", dakMailSource, "", 0},
      {icMail, "\x01x7subject", "", dakMailSource, "", 0},
      {icMail, std::string("\x01\x01") + "key", "", dakMailKey, "", 0},
      {icMail,
       "\x01"
       "17no key",
       "", dakMailKey, "", 0},
  };
  for (const Case& c : cases) {
    std::string text = "stale";
    double number = -1, extra = -1;
    GetDocActionValue(ViewOf(c.category, c.name, c.title), c.kind, text, number, extra);
    EXPECT_EQ(text, c.text) << c.category << " kind " << c.kind << " " << c.name;
    EXPECT_EQ(number, c.number) << c.category << " kind " << c.kind << " " << c.name;
    EXPECT_EQ(extra, 0);
  }
}

// A contact's key that does not fit its stored name goes on in the title,
// the title's part starting again with the name's last character; the key
// read back is the one indexed, at the length where the name first
// overflows and around it.
TEST(DocActionValue, AContactsLongKeyReadsBackAsIndexed) {
  const std::string head = std::string("ann@acme.org\x01") + "111\x02" + "222\x03" + "333\x04";
  struct Case {
    size_t built;          // bytes of the name as built, key included
    std::string tail_end;  // the key's last characters
  } cases[] = {{253, ""},
               {254, ""},
               {255, ""},
               {256, ""},
               {257, ""},
               {258, ""},
               {300, ""},
               // A two-byte character across the name's end.
               {256, "\xC3\xA9"},
               {257, "\xC3\xA9x"}};
  for (const Case& c : cases) {
    TSpiderFile doc;
    doc.Category = icContacts;
    doc.ContactName = "Ann";
    doc.ContactCompany = "Acme";
    doc.ContactEmail = "ann@acme.org";
    doc.ContactBusinessPhone = "111";
    doc.ContactHomePhone = "222";
    doc.ContactMobilePhone = "333";
    doc.Key = std::string(c.built - head.size() - c.tail_end.size(), 'K') + c.tail_end;
    const TContactStoredNames stored = ContactStoredNames(doc);
    std::string text;
    double number = -1, extra = -1;
    GetDocActionValue(ViewOf(icContacts, stored.Name, stored.Title), dakContactEntry, text, number,
                      extra);
    EXPECT_EQ(text, doc.Key) << c.built << " bytes, tail " << c.tail_end.size();
    EXPECT_EQ(number, 0);
  }
}

TEST(DocActionValue, AnArchiveEntryOpensItsArchive) {
  std::string text;
  double number, extra;
  const TArchivePathOf archive = [](std::string_view path, std::string& out) {
    out = std::string(path.substr(0, path.find(".zip") + 4));
  };
  GetDocActionValue(ViewOf(icDocuments, "/home/u/a.zip/in/b.txt", "", 1), dakFilePath, text, number,
                    extra, archive);
  EXPECT_EQ(text, "/home/u/a.zip");
  GetDocActionValue(ViewOf(icDocuments, "/home/u/c.txt", "", 0), dakFilePath, text, number, extra,
                    archive);
  EXPECT_EQ(text, "/home/u/c.txt");
}

TEST(DocActionValue, SplitAttachKey) {
  struct Case {
    std::string value, key;
    int index;
    bool ok;
  };
  const std::vector<Case> cases = {{"msg 3", "msg", 3, true},
                                   {"msg -1", "msg", -1, true},
                                   {"msg", "msg", -1, false},
                                   {"msg x", "msg x", -1, false},
                                   {"a b 2", "a b 2", -1, false}};
  for (const Case& c : cases) {
    std::string key;
    int index = 99;
    EXPECT_EQ(SplitAttachKey(c.value, key, index), c.ok) << c.value;
    EXPECT_EQ(key, c.key) << c.value;
    EXPECT_EQ(index, c.index) << c.value;
  }
}
