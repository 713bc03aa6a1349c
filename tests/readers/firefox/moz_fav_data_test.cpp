// The bookmarks.html walk: folder paths, separators passed over, dates in
// local time read inside each bookmark's own tag (0 when missing or not a
// number, and the walk goes on), character references decoded; a file
// exported by Firefox is read through the same walk.
#include "readers/firefox/moz_fav_data.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "readers/firefox/moz_bookmarks_html.h"
#include "test_support/mail_store_builders.h"
#include "test_support/temp_dir.h"

namespace {

std::vector<TMozBookmark> Walk(const std::string& Html) {
  TMozBookmarksHtml walk(Html);
  std::vector<TMozBookmark> out;
  TMozBookmark b;
  while (out.size() < 100 && walk.Next(b)) out.push_back(b);
  return out;
}

constexpr const char* kExported =
    "<!DOCTYPE NETSCAPE-Bookmark-file-1>\n"
    "<!-- This is an automatically generated file. -->\n"
    "<META HTTP-EQUIV=\"Content-Type\" CONTENT=\"text/html; charset=UTF-8\">\n"
    "<TITLE>Bookmarks</TITLE>\n<H1>Bookmarks Menu</H1>\n\n<DL><p>\n"
    "    <DT><H3 ADD_DATE=\"1700000000\" LAST_MODIFIED=\"1700000001\">A</H3>\n"
    "    <DL><p>\n"
    "        <DT><A HREF=\"http://b.example/\" ADD_DATE=\"1136073600\" ICON=\"data:x\">B</A>\n"
    "        <HR>\n"
    "        <DT><HR>\n"
    "        <DT><H3>Inner &amp; more</H3>\n"
    "        <DL><p>\n"
    "            <DT><A HREF=\"http://c.example/?a=1&amp;b=2\" LAST_ADD_DATE=\"5\">C "
    "&lt;1&gt;</A>\n"
    "        </DL><p>\n"
    "        <DT><A HREF=\"http://d.example/\" ADD_DATE=\"soon\">D</A>\n"
    "    </DL><p>\n"
    "    <DT><A HREF=\"http://e.example/\" ADD_DATE=\"1136073600\" TAGS=\"x\">E</A>\n"
    "    <dt><a href=\"http://f.example/\">Caf&#233;</a>\n"
    "</DL>\n";

}  // namespace

TEST(MozBookmarksHtmlTest, FoldersSeparatorsDatesAndReferences) {
  const auto items = Walk(kExported);
  ASSERT_EQ(items.size(), 5u);
  EXPECT_EQ(items[0].URL, "http://b.example/");
  EXPECT_EQ(items[0].Path, "Bookmarks\\A\\B");
  EXPECT_EQ(items[0].AddDate, platform::DateTimeFromUnix(1136073600));
  // No ADD_DATE of its own: 0, not the next bookmark's date.
  EXPECT_EQ(items[1].URL, "http://c.example/?a=1&b=2");
  EXPECT_EQ(items[1].Path, "Bookmarks\\A\\Inner & more\\C <1>");
  EXPECT_EQ(items[1].AddDate, 0);
  // A date that is not a number: 0, and the walk goes on.
  EXPECT_EQ(items[2].Path, "Bookmarks\\A\\D");
  EXPECT_EQ(items[2].AddDate, 0);
  EXPECT_EQ(items[3].Path, "Bookmarks\\E");
  EXPECT_EQ(items[3].AddDate, platform::DateTimeFromUnix(1136073600));
  EXPECT_EQ(items[4].Path, "Bookmarks\\Caf\xC3\xA9");
}

// A bookmark without ADD_DATE is dated 0 even when the next one has a date.
TEST(MozBookmarksHtmlTest, TheDateIsReadInsideTheBookmarksOwnTag) {
  const auto items = Walk(
      "<DL><p><DT><A HREF=\"http://x/\">X</A>\n"
      "<DT><A HREF=\"http://y/\" ADD_DATE=\"1136073600\">Y</A></DL>");
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(items[0].AddDate, 0);
  EXPECT_EQ(items[1].AddDate, platform::DateTimeFromUnix(1136073600));
}

TEST(MozBookmarksHtmlTest, TheWalkEndsAtTheOuterListOrACutFile) {
  EXPECT_TRUE(Walk("").empty());
  EXPECT_TRUE(Walk("<DL><p><DT><A HREF=\"http://x/\">never closed").empty());
  // Items after the outer list's end are not bookmarks of it.
  EXPECT_EQ(Walk("<DL><p><DT><A HREF=\"http://x/\">X</A></DL><DT><A HREF=\"http://y/\">Y</A></DL>")
                .size(),
            1u);
}

TEST(MozFavDataTest, TheProfilesBookmarksFileOrAnExportedOneIsRead) {
  TempDir tmp;
  const std::string profile = tmp.str() + "profile";
  WriteTestFile(profile + "/bookmarks.html", kExported);
  TMozFavData fav(tmp.str());
  fav.UseProfile(profile);
  std::string url, title;
  TDateTime date = 0;
  std::vector<std::string> titles;
  for (bool ok = fav.Start(url, title, date); ok; ok = fav.GoNext(url, title, date))
    titles.push_back(title);
  EXPECT_EQ(titles.size(), 5u);
  EXPECT_FALSE(fav.Incomplete());

  WriteTestFile(tmp.str() + "export.html",
                "<DL><p><DT><A HREF=\"http://only/\" ADD_DATE=\"1\">Only</A></DL>");
  TMozFavData exported(tmp.str());
  exported.UseBookmarksFile(tmp.str() + "export.html");
  ASSERT_TRUE(exported.Start(url, title, date));
  EXPECT_EQ(title, "Bookmarks\\Only");
  EXPECT_FALSE(exported.GoNext(url, title, date));

  TMozFavData none(tmp.str());
  none.UseProfile(tmp.str() + "no-profile");
  EXPECT_FALSE(none.Start(url, title, date));
}
