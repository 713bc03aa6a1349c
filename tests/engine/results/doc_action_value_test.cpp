// The item actions' values of stored documents: a table over the kinds and
// categories, archive entries, attachment keys and damaged names.
#include "engine/results/doc_action_value.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/common/indx_types.h"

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
      {icContacts, contact_name, contact_title, dakContactEntry, "entry-77", 0},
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
