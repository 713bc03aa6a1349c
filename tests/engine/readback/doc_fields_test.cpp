// The result-list fields of stored documents of every category, and the
// date cell.
#include "engine/readback/doc_fields.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>
#include <string>

namespace {

// Fills only the record part of a view. The date is fixed, so that kDate is the expected date cell
// of each document built here.
TDocView ViewOf(uint8_t category, const std::string& name, const std::string& title,
                uint16_t size_kb = 0) {
  TDocView v;
  v.DocRec.Category = category;
  v.DocRec.Name = name;
  v.DocRec.Title = title;
  v.DocRec.SizeKB = size_kb;
  v.DocRec.Date = platform::EncodeDateTime({2024, 3, 9, 14, 7, 45, 0});
  return v;
}

// The non-empty fields by column id.
std::map<int, std::string> Fields(const TDocView& v, int32_t* count = nullptr) {
  TDocFieldTexts f;
  // No document tested here has a text in column 2, so this leftover shows up in the result unless
  // DocFields clears the array.
  f[1] = "stale";
  // A starting value that cannot pass for a count, so a call that leaves it unset is noticed where
  // the count is checked.
  int32_t n = -1;
  DocFields(v, f, n);
  if (count) *count = n;
  std::map<int, std::string> out;
  for (size_t i = 0; i < f.size(); ++i)
    if (!f[i].empty()) out[static_cast<int>(i) + 1] = f[i];
  return out;
}

const std::string kDate = "09-03-2024 14:07:45";

}  // namespace

TEST(DocFields, DateCellShowsHoursMinutesAndSeconds) {
  using platform::DateParts;
  using platform::EncodeDateTime;
  struct Case {
    double date;
    const char* text;
  };
  // The milliseconds are cut off, not rounded: 23:59:59.999 stays in 1999 instead of moving to the
  // new year. Date 0 is 30-12-1899, and values that are no finite number or too far off for a
  // calendar date give an empty cell.
  const Case cases[] = {
      {EncodeDateTime({2026, 12, 15, 5, 30, 37, 0}), "15-12-2026 05:30:37"},
      {EncodeDateTime({2001, 2, 3, 23, 4, 5, 0}), "03-02-2001 23:04:05"},
      {EncodeDateTime({1999, 12, 31, 23, 59, 59, 999}), "31-12-1999 23:59:59"},
      {0.0, "30-12-1899 00:00:00"},
      {std::numeric_limits<double>::quiet_NaN(), ""},
      {std::numeric_limits<double>::infinity(), ""},
      {1e12, ""},
      {-1e12, ""},
  };
  for (const Case& c : cases) EXPECT_EQ(FormatResultDate(c.date), c.text) << c.date;
}

TEST(DocFields, FilesVideoAndPictures) {
  int32_t count = 0;
  // Underscores of the title become blanks, and the path is split at its last slash into folder
  // and file name.
  EXPECT_EQ(Fields(ViewOf(1, "/home/u/docs/report.txt", "Quarterly_report", 3), &count),
            (std::map<int, std::string>{{1, "Quarterly report"},
                                        {3, "/home/u/docs"},
                                        {4, "report.txt"},
                                        {5, "3 KB"},
                                        {6, kDate}}));
  EXPECT_EQ(count, 5);
  // No title: the file name; a file at the root keeps its whole name.
  EXPECT_EQ(Fields(ViewOf(1, "/report.txt", "", 0)),
            (std::map<int, std::string>{
                {1, "report.txt"}, {3, "/"}, {4, "report.txt"}, {5, "0 KB"}, {6, kDate}}));
  EXPECT_EQ(Fields(ViewOf(4, "/v/clip.avi", "", 900), &count),
            (std::map<int, std::string>{
                {1, "clip.avi"}, {3, "/v"}, {4, "clip.avi"}, {5, "900 KB"}, {6, kDate}}));
  EXPECT_EQ(count, 5);
}

TEST(DocFields, MailSplitsSubjectSenderRecipientsAndFolder) {
  // The literal is split after \x01 because a hex escape takes all hex digits that follow, so
  // "\x0117" would be one escape. The subject lies between the two digits and the next \x01; the
  // key after it is not shown.
  const std::string name =
      "\x01"
      "17Subject line\x01key123";
  // The title packs four parts: sender name up to \x01, address up to \x02, recipients up to \x03,
  // then the folder.
  EXPECT_EQ(
      Fields(ViewOf(2, name, "Zoe\x01z@x.org\x02me, you\x03Inbox")),
      (std::map<int, std::string>{
          {1, "Subject line"}, {3, "Inbox"}, {6, kDate}, {7, "Zoe <z@x.org>"}, {8, "me, you"}}));
  // No sender name and no address: no sender text.
  EXPECT_EQ(Fields(ViewOf(2, name, "\x01\x02me\x03")),
            (std::map<int, std::string>{{1, "Subject line"}, {6, kDate}, {8, "me"}}));
  // A title without its separators gives no sender, recipients or folder.
  EXPECT_EQ(Fields(ViewOf(2,
                          "\x02"
                          "06att.pdf\x01k 1",
                          "Zoe")),
            (std::map<int, std::string>{{1, "att.pdf"}, {6, kDate}}));
}

TEST(DocFields, TheSenderReadsAsAMailHeaderWritesIt) {
  const std::string name =
      "\x01"
      "17Subject\x01key";
  // The text up to \x02 is the sender. With both name and address, the address goes in angle
  // brackets; with one missing, or both equal, a single plain text remains. Without a \x01 the
  // whole sender counts as the name.
  const std::pair<const char*, const char*> cases[] = {
      {"Inventory Clerk\x01"
       "clerk@example.com",
       "Inventory Clerk <clerk@example.com>"},
      {"\x01"
       "clerk@example.com",
       "clerk@example.com"},
      {"Inventory Clerk\x01", "Inventory Clerk"},
      {"Inventory Clerk", "Inventory Clerk"},
      {"clerk@example.com\x01"
       "clerk@example.com",
       "clerk@example.com"},
      {"Ünal Öztürk\x01"
       "u@x.tr",
       "Ünal Öztürk <u@x.tr>"},
  };
  for (const auto& [sender, shown] : cases) {
    const std::map<int, std::string> f =
        Fields(ViewOf(2, name, std::string(sender) + "\x02me\x03Inbox"));
    EXPECT_EQ(f.count(7) ? f.at(7) : std::string("(none)"), shown) << sender;
  }
}

TEST(DocFields, FolderPathsOfMailAndBookmarksShowSlashes) {
  const std::string mail =
      "\x01"
      "17Subject\x01key";
  // The stored folder keeps the store's separator; the field shows "/".
  EXPECT_EQ(Fields(ViewOf(2, mail,
                          "A\x01"
                          "a@x\x02me\x03Local Folders\\Inbox\\Sub"))
                .at(3),
            "Local Folders/Inbox/Sub");
  EXPECT_EQ(Fields(ViewOf(2, mail,
                          "A\x01"
                          "a@x\x02me\x03Inbox"))
                .at(3),
            "Inbox");
  struct Case {
    const char* stored;
    const char* title;
    const char* folder;
  };
  // Firefox bookmarks: folders of the tree, a title that holds "/"; a
  // favourite file: its path below the Favorites folder.
  const Case cases[] = {
      {"Bookmarks\\Hobbies\\Garden\\Roses.url", "Roses", "Bookmarks/Hobbies/Garden"},
      {"Bookmarks\\Music\\AC/DC fan site.url", "AC/DC fan site", "Bookmarks/Music"},
      {"Bookmarks\\Top.url", "Top", "Bookmarks"},
      {"Favorites/News/Site.url", "Site", "Favorites/News"},
      {"Favorites/Site.url", "Site", "Favorites"},
  };
  for (const Case& c : cases) {
    // The folder path goes in as the title and the link as the name. A path with backslashes is
    // split at the last one, so the slash in "AC/DC fan site" stays in the title; a path without
    // them is split at the last slash. The ending .url is dropped.
    const std::map<int, std::string> f = Fields(ViewOf(6, "http://x.org/", c.stored));
    EXPECT_EQ(f.count(1) ? f.at(1) : "", c.title) << c.stored;
    EXPECT_EQ(f.count(3) ? f.at(3) : "", c.folder) << c.stored;
  }
  // And back, for the actions that look a mail folder up in its store.
  EXPECT_EQ(StoredFolderPath("Local Folders/Inbox/Sub"), "Local Folders\\Inbox\\Sub");
  EXPECT_EQ(StoredFolderPath(ShownFolderPath("Work\\Inbox")), "Work\\Inbox");
}

TEST(DocFields, MusicTagsAndCutTitles) {
  int32_t count = 0;
  // The title holds song, artist, album, genre and time, separated by \x01 to \x04. There is no
  // size column here: a size of 0 would show as "0 KB".
  EXPECT_EQ(Fields(ViewOf(3, "/m/a.mp3",
                          "Song\x01"
                          "Artist\x02"
                          "Album\x03"
                          "Genre\x04"
                          "3:05:07"),
                   &count),
            (std::map<int, std::string>{{1, "Song"},
                                        {3, "/m"},
                                        {4, "a.mp3"},
                                        {6, kDate},
                                        {12, "Artist"},
                                        {13, "Album"},
                                        {14, "Genre"},
                                        {15, "3:05:07"}}));
  EXPECT_EQ(count, 8);
  // A title cut inside the artist: the rest stays empty, nothing of the title
  // lands in the time column.
  EXPECT_EQ(
      Fields(ViewOf(3, "/m/a.mp3",
                    "\x01"
                    "Art")),
      (std::map<int, std::string>{{1, "a.mp3"}, {3, "/m"}, {4, "a.mp3"}, {6, kDate}, {12, "Art"}}));
}

TEST(DocFields, LinksContactsAndOthers) {
  int32_t count = 0;
  EXPECT_EQ(Fields(ViewOf(6, "http://x.org/", "Favorites/News/Site.url"), &count),
            (std::map<int, std::string>{
                {1, "Site"}, {3, "Favorites/News"}, {6, kDate}, {16, "http://x.org/"}}));
  EXPECT_EQ(count, 4);
  // Here the title is shown as it stands, with no folder taken from it.
  EXPECT_EQ(Fields(ViewOf(7, "http://p/", "Page"), &count),
            (std::map<int, std::string>{{1, "Page"}, {6, kDate}, {16, "http://p/"}}));
  EXPECT_EQ(count, 3);
  // The name packs the mail address and three numbers, ended by \x01 to \x04, and the key behind
  // them is not shown. The title holds the shown name up to \x01 and the text of column 17 up to
  // \x02.
  EXPECT_EQ(Fields(ViewOf(8,
                          "ann@x\x01"
                          "111\x02"
                          "222\x03"
                          "333\x04"
                          "key",
                          "Ann\x01"
                          "Acme\x02"),
                   &count),
            (std::map<int, std::string>{{1, "Ann"},
                                        {6, kDate},
                                        {7, "ann@x"},
                                        {17, "Acme"},
                                        {18, "111"},
                                        {19, "222"},
                                        {20, "333"}}));
  // The count is not the number of filled texts: seven are filled here, and the count is 6.
  EXPECT_EQ(count, 6);
  // Only the date appears, although name, title and size are given, and the count is 5 all the
  // same.
  EXPECT_EQ(Fields(ViewOf(9, "/a.zip", "x", 5), &count), (std::map<int, std::string>{{6, kDate}}));
  EXPECT_EQ(count, 5);
  EXPECT_EQ(Fields(ViewOf(42, "/a", "x"), &count), (std::map<int, std::string>{{6, kDate}}));
  // A category with no fields of its own sets the count to 0 and still fills the date.
  EXPECT_EQ(count, 0);
}
