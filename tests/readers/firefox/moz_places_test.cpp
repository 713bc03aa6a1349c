// places.sqlite made here with SQLite: history from moz_places and its
// latest visit (UTC microseconds to local time), bookmarks in their folder
// tree (tags and queries left out), read from a copy while a writer keeps
// the profile's database open with pages still in its log; the profile is
// left exactly as it was and the copies go with Finish. The Firefox
// profile lookup over profiles.ini in both of its folders.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "engine/common/temp_names_in_use.h"
#include "readers/firefox/moz_fav_data.h"
#include "readers/firefox/moz_hist_data.h"
#include "readers/thunderbird/moz_profile.h"
#include "test_support/mail_store_builders.h"
#include "test_support/temp_dir.h"

namespace {

constexpr int64_t kJan2006 = 1136073600;  // 1 January 2006 00:00 UTC

void Exec(sqlite3* Db, const std::string& Sql) {
  char* error = nullptr;
  ASSERT_EQ(sqlite3_exec(Db, Sql.c_str(), nullptr, nullptr, &error), SQLITE_OK)
      << (error ? error : "") << "\n"
      << Sql;
}

// The tables Firefox keeps history and bookmarks in, with the columns the
// reader uses and a few it does not.
constexpr const char* kSchema =
    "CREATE TABLE moz_places (id INTEGER PRIMARY KEY, url LONGVARCHAR, title LONGVARCHAR,"
    " rev_host LONGVARCHAR, visit_count INTEGER DEFAULT 0, last_visit_date INTEGER,"
    " guid TEXT);"
    "CREATE TABLE moz_historyvisits (id INTEGER PRIMARY KEY, from_visit INTEGER,"
    " place_id INTEGER, visit_date INTEGER, visit_type INTEGER, session INTEGER);"
    "CREATE TABLE moz_bookmarks (id INTEGER PRIMARY KEY, type INTEGER, fk INTEGER DEFAULT NULL,"
    " parent INTEGER, position INTEGER, title LONGVARCHAR, keyword_id INTEGER,"
    " folder_type TEXT, dateAdded INTEGER, lastModified INTEGER, guid TEXT);"
    "INSERT INTO moz_bookmarks (id, type, parent, position, title, guid) VALUES"
    " (1, 2, 0, 0, 'root', 'root________'), (2, 2, 1, 0, 'menu', 'menu________'),"
    " (3, 2, 1, 1, 'toolbar', 'toolbar_____'), (4, 2, 1, 2, 'tags', 'tags________'),"
    " (5, 2, 1, 3, 'unfiled', 'unfiled_____'), (6, 2, 1, 4, 'mobile', 'mobile______');";

std::string Micros(int64_t Seconds) {
  return std::to_string(Seconds * 1000000);
}

std::map<std::string, std::string> Snapshot(const std::string& Dir) {
  std::map<std::string, std::string> files;
  for (const auto& entry : std::filesystem::directory_iterator(Dir)) {
    std::string bytes;
    {
      std::ifstream in(entry.path(), std::ios::binary);
      bytes.assign(std::istreambuf_iterator<char>(in), {});
    }
    files[entry.path().filename().string()] = bytes;
  }
  return files;
}

class MozPlacesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    profile_ = tmp_.str() + "profile";
    temp_ = tmp_.str() + "temp";
    std::filesystem::create_directories(profile_);
    std::filesystem::create_directories(temp_);
    ASSERT_EQ(sqlite3_open((profile_ + "/places.sqlite").c_str(), &db_), SQLITE_OK);
    // As Firefox keeps it: a write-ahead log, the database held exclusively.
    Exec(db_, "PRAGMA journal_mode=WAL; PRAGMA locking_mode=EXCLUSIVE;");
    Exec(db_, kSchema);
    Exec(db_,
         "INSERT INTO moz_places (id, url, title) VALUES"
         " (1, 'http://one.example/', 'First page'), (2, 'https://two.example/x', NULL),"
         " (3, 'http://bookmarked.only/', 'No visit'), (4, 'place:sort=8', 'Query'),"
         " (5, 'http://tagged.example/', 'Tagged'), (6, 'http://tool.example/', 'Tool');"
         "INSERT INTO moz_historyvisits (place_id, visit_date) VALUES"
         " (1, " +
             Micros(kJan2006 - 86400) + "), (1, " + Micros(kJan2006) +
             "),"
             " (2, " +
             Micros(kJan2006 + 60) +
             ");"
             "INSERT INTO moz_bookmarks (id, type, fk, parent, position, title, dateAdded) VALUES"
             " (10, 2, NULL, 2, 0, 'Work', " +
             Micros(kJan2006) +
             "),"
             " (11, 1, 1, 10, 0, 'One', " +
             Micros(kJan2006) +
             "),"
             " (12, 1, 3, 2, 1, NULL, 0),"
             " (13, 1, 4, 2, 2, 'Recent', 0),"
             " (14, 2, NULL, 4, 0, 'sometag', 0), (15, 1, 5, 14, 0, NULL, 0),"
             " (16, 1, 6, 3, 0, 'Tool', " +
             Micros(kJan2006) +
             "),"
             " (17, 1, 2, 5, 0, 'Other', 0);");
  }
  void TearDown() override {
    if (db_) sqlite3_close(db_);
  }

  TempDir tmp_;
  std::string profile_, temp_;
  sqlite3* db_ = nullptr;
};

}  // namespace

TEST_F(MozPlacesTest, HistoryAndBookmarksAreReadFromACopyWhileTheProfileIsInUse) {
  // A visit still in the log only, as while Firefox runs.
  Exec(db_,
       "INSERT INTO moz_places (id, url, title) VALUES (7, 'http://late.example/', 'Late');"
       "INSERT INTO moz_historyvisits (place_id, visit_date) VALUES (7, " +
           Micros(kJan2006 + 120) + ");");
  ASSERT_TRUE(std::filesystem::exists(profile_ + "/places.sqlite-wal"));
  const auto before = Snapshot(profile_);

  TMozHistData hist(temp_);
  hist.UseProfile(profile_);
  std::string url, title;
  TDateTime date = 0;
  std::vector<std::tuple<std::string, std::string, TDateTime>> visits;
  for (bool ok = hist.Start(url, title, date); ok; ok = hist.GoNext(url, title, date)) {
    // The copy is kept from the TEMP cleanup while it is read.
    EXPECT_TRUE(TTempNamesInUse::Instance().Contains(temp_ + "/moz_places.sqlite"));
    visits.emplace_back(url, title, date);
  }
  EXPECT_FALSE(hist.Incomplete()) << hist.Problem();
  ASSERT_EQ(visits.size(), 3u);
  EXPECT_EQ(visits[0],
            std::make_tuple(std::string("http://one.example/"), std::string("First page"),
                            platform::DateTimeFromUnix(kJan2006)));
  // A page stored without a title has its address as its title.
  EXPECT_EQ(std::get<1>(visits[1]), "https://two.example/x");
  EXPECT_EQ(std::get<0>(visits[2]), "http://late.example/");

  // The bookmarks.html of Firefox's last export, older than the database:
  // the database is read, not the file.
  WriteTestFile(profile_ + "/bookmarks.html",
                "<DL><p><DT><A HREF=\"http://exported.example/\">Exported</A></DL>");
  const auto before_with_export = Snapshot(profile_);
  TMozFavData fav(temp_);
  fav.UseProfile(profile_);
  std::vector<std::pair<std::string, std::string>> marks;
  for (bool ok = fav.Start(url, title, date); ok; ok = fav.GoNext(url, title, date)) {
    marks.emplace_back(title, url);
    if (title == "Bookmarks\\Work\\One") {
      EXPECT_EQ(date, platform::DateTimeFromUnix(kJan2006));
    }
  }
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"Bookmarks\\Work\\One", "http://one.example/"},
      {"Bookmarks\\No visit", "http://bookmarked.only/"},
      {"Bookmarks\\Bookmarks Toolbar\\Tool", "http://tool.example/"},
      {"Bookmarks\\Other Bookmarks\\Other", "https://two.example/x"},
  };
  EXPECT_EQ(marks, expected);

  hist.Finish();
  EXPECT_FALSE(TTempNamesInUse::Instance().Contains(temp_ + "/moz_places.sqlite"));
  EXPECT_EQ(Snapshot(profile_), before_with_export);
  std::filesystem::remove(profile_ + "/bookmarks.html");
  EXPECT_EQ(Snapshot(profile_), before);
  EXPECT_TRUE(std::filesystem::is_empty(temp_));
}

// A history.dat beside places.sqlite is read first; its addresses are not
// given twice. A history.dat cut short ends the pass as incomplete.
TEST_F(MozPlacesTest, HistoryDatGoesFirstAndACutOneIsIncomplete) {
  const std::string mork =
      "// <!-- <mdb:mork:z v=\"1.4\"/> -->\n< <(a=c)> (82=URL)>\n"
      "{1:^80 {(k^81:c)(s=9)} [1(^82=http://one.example/)(^87=From mork)]"
      " [2(^82=http://old.example/)]}\n";
  WriteTestFile(profile_ + "/history.dat", mork);
  TMozHistData hist(temp_);
  hist.UseProfile(profile_);
  std::string url, title;
  TDateTime date = 0;
  std::vector<std::string> titles;
  for (bool ok = hist.Start(url, title, date); ok; ok = hist.GoNext(url, title, date)) {
    // The dictionary values are spilled to TEMP while history.dat is read.
    if (titles.empty()) {
      EXPECT_TRUE(std::filesystem::exists(temp_ + "/moz_hist"));
    }
    titles.push_back(url + " " + title);
  }
  EXPECT_FALSE(hist.Incomplete());
  // Pages without a title, in either file, have their address as title.
  EXPECT_EQ(titles, (std::vector<std::string>{"http://one.example/ From mork",
                                              "http://old.example/ http://old.example/",
                                              "https://two.example/x https://two.example/x"}));
  hist.Finish();
  EXPECT_FALSE(std::filesystem::exists(temp_ + "/moz_hist"));

  WriteTestFile(profile_ + "/history.dat", mork.substr(0, mork.size() - 10));
  titles.clear();
  for (bool ok = hist.Start(url, title, date); ok; ok = hist.GoNext(url, title, date))
    titles.push_back(url);
  EXPECT_EQ(titles, std::vector<std::string>{"http://one.example/"});
  EXPECT_TRUE(hist.Incomplete());
  EXPECT_FALSE(hist.Problem().empty());
}

TEST_F(MozPlacesTest, ADamagedDatabaseIsIncompleteNotEmpty) {
  sqlite3_close(db_);
  db_ = nullptr;
  std::filesystem::remove(profile_ + "/places.sqlite-wal");
  WriteTestFile(profile_ + "/places.sqlite", std::string(8192, 'x'));
  TMozHistData hist(temp_);
  hist.UseProfile(profile_);
  std::string url, title;
  TDateTime date = 0;
  EXPECT_FALSE(hist.Start(url, title, date));
  EXPECT_TRUE(hist.Incomplete());
  TMozFavData fav(temp_);
  fav.UseProfile(profile_);
  EXPECT_FALSE(fav.Start(url, title, date));
  EXPECT_TRUE(fav.Incomplete());

  // With a bookmarks.html beside a database that is damaged or missing, the
  // file is read instead, and the pass is complete.
  WriteTestFile(profile_ + "/bookmarks.html",
                "<DL><p><DT><A HREF=\"http://exported.example/\">Exported</A></DL>");
  for (const bool database : {true, false}) {
    if (!database) std::filesystem::remove(profile_ + "/places.sqlite");
    TMozFavData from_file(temp_);
    from_file.UseProfile(profile_);
    ASSERT_TRUE(from_file.Start(url, title, date)) << database;
    EXPECT_EQ(title, "Bookmarks\\Exported");
    EXPECT_EQ(url, "http://exported.example/");
    EXPECT_FALSE(from_file.GoNext(url, title, date));
    EXPECT_FALSE(from_file.Incomplete()) << database;
  }
}

// The profile an [Install...] section names first (firefox-esr writes an
// unused "default" profile marked Default=1 beside the one it uses), then
// the one named "default", then Default=1, then the only one; in
// ~/.mozilla/firefox, else in $XDG_CONFIG_HOME/mozilla/firefox. Thunderbird
// takes an only profile too.
TEST(MozProfileTest, FirefoxAndThunderbirdFindTheirDefaultProfile) {
  TempDir tmp;
  const std::string home = tmp.str() + "home";
  MailEnvGuard env(home, tmp.str() + "registry");
  env.Set("XDG_CONFIG_HOME", tmp.str() + "config");
  const std::string dot = home + "/.mozilla/firefox";
  const std::string xdg = tmp.str() + "config/mozilla/firefox";
  const std::string named = "[Profile1]\nName=default\nIsRelative=1\nPath=old.default\n\n";
  const std::string release =
      "[Profile0]\nName=default-release\nIsRelative=1\nPath=abcd.default-release\n\n";
  const std::string marked = "[Profile2]\nName=work\nIsRelative=1\nPath=w.work\nDefault=1\n\n";
  const std::string install = "[InstallE7CF176E110C211B]\nDefault=abcd.default-release\n\n";
  const struct {
    std::string ini;
    std::string expected;
  } cases[] = {
      {install + release + named + marked, dot + "/abcd.default-release"},
      {release + named + marked, dot + "/old.default"},
      {install + release + marked, dot + "/abcd.default-release"},
      {release + marked, dot + "/w.work"},
      {release, dot + "/abcd.default-release"},
      {release + "[Profile3]\nName=other\nPath=o.other\n\n", ""},
  };
  for (const auto& c : cases) {
    WriteTestFile(dot + "/profiles.ini", "[General]\nStartWithLastProfile=1\n\n" + c.ini);
    EXPECT_EQ(FindMozProfile(kFirefoxProductFolder), c.expected) << c.ini;
  }
  std::filesystem::remove(dot + "/profiles.ini");
  EXPECT_EQ(FindMozProfile(kFirefoxProductFolder), "");
  WriteTestFile(xdg + "/profiles.ini", release);
  EXPECT_EQ(FindMozProfile(kFirefoxProductFolder), xdg + "/abcd.default-release");

  const std::string tb = home + "/.thunderbird";
  WriteTestFile(tb + "/profiles.ini", release);
  EXPECT_EQ(FindMozProfile(kThunderbirdProductFolder), tb + "/abcd.default-release");
  WriteTestFile(tb + "/profiles.ini", install + release + named);
  EXPECT_EQ(FindMozProfile(kThunderbirdProductFolder), tb + "/abcd.default-release");
}
