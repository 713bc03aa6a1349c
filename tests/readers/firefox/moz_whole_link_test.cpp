// The whole address of a history page or bookmark stored cut, looked up in a
// profile whose places.sqlite is made here with SQLite: the records are
// those the crawler's cursors would store, then changed as time changes
// them (a page visited again, a page gone); pages sharing the stored name
// are told apart by date and title, and alike ones give no address. The
// profile is left as it was, and a crawl's copies in the temporary folder
// are not touched.
#include "readers/firefox/moz_whole_link.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "engine/common/indx_types.h"
#include "engine/common/spider_file.h"
#include "engine/store/stored_names.h"
#include "readers/firefox/moz_fav_data.h"
#include "readers/firefox/moz_hist_data.h"
#include "readers/firefox/moz_places.h"
#include "test_support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

constexpr int64_t kVisit = 1700000000;  // 14 November 2023 UTC

void Exec(sqlite3* Db, const std::string& Sql) {
  char* error = nullptr;
  ASSERT_EQ(sqlite3_exec(Db, Sql.c_str(), nullptr, nullptr, &error), SQLITE_OK)
      << (error ? error : "") << "\n"
      << Sql;
}

// 29 bytes, then 3-byte characters: the stored name ends inside the 76th.
const std::string kEuroSearch = "https://example.org/search?q=" + [] {
  std::string s;
  for (int i = 0; i < 100; ++i) s += "\xE2\x82\xAC";
  return s;
}();
// Two tracking addresses alike in their first 280 bytes.
const std::string kTrack = "https://track.example.com/r?" + std::string(252, 'x');
const std::string kTrackAlpha = kTrack + "&to=alpha";
const std::string kTrackBeta = kTrack + "&to=beta";
// Two more, alike in title and date as well.
const std::string kTwin = "https://twin.example.com/?" + std::string(260, 't');
const std::string kShop = "https://shop.example.net/item?" + std::string(240, 's') + "&ref=mail";

std::map<std::string, std::string> Snapshot(const std::string& Dir) {
  std::map<std::string, std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(Dir)) {
    std::string bytes;
    if (entry.is_regular_file()) {
      std::ifstream in(entry.path(), std::ios::binary);
      bytes.assign(std::istreambuf_iterator<char>(in), {});
    }
    files[entry.path().string()] = bytes;
  }
  return files;
}

TIndxDocRec Record(const TSpiderFile& Doc) {
  TIndxDocRec rec;
  rec.Category = Doc.Category;
  rec.Date = Doc.Date;
  rec.SetName(StoredName(Doc));
  rec.SetTitle(StoredTitle(Doc, nullptr));
  return rec;
}

class MozWholeLinkTest : public ::testing::Test {
 protected:
  void SetUp() override {
    profile_ = tmp_.str() + "profile";
    temp_ = tmp_.str() + "TEMP";
    fs::create_directories(profile_);
    fs::create_directories(temp_);
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open((profile_ + "/places.sqlite").c_str(), &db), SQLITE_OK);
    Exec(db,
         "CREATE TABLE moz_places (id INTEGER PRIMARY KEY, url LONGVARCHAR, title LONGVARCHAR,"
         " last_visit_date INTEGER, guid TEXT);"
         "CREATE TABLE moz_historyvisits (id INTEGER PRIMARY KEY, from_visit INTEGER,"
         " place_id INTEGER, visit_date INTEGER, visit_type INTEGER);"
         "CREATE TABLE moz_bookmarks (id INTEGER PRIMARY KEY, type INTEGER, fk INTEGER,"
         " parent INTEGER, position INTEGER, title LONGVARCHAR, dateAdded INTEGER, guid TEXT);"
         "INSERT INTO moz_bookmarks (id, type, parent, position, title, dateAdded, guid) VALUES"
         " (1, 2, 0, 0, '', 0, 'root________'), (2, 2, 1, 0, 'menu', 0, 'menu________'),"
         " (3, 2, 2, 0, 'Shop', 0, 'shopfolder01'), (4, 2, 2, 1, 'Deals', 0, 'dealfolder01');");
    struct Page {
      int Id;
      std::string Url, Title;
      int64_t Visit;  // seconds after kVisit
    } pages[] = {
        {1, kEuroSearch, "Euro search", 0},
        {2, kTrackAlpha, "Alpha page", 10},
        {3, kTrackBeta, "Beta page", 20},
        {4, kTwin + "1", "Twin", 30},
        {5, kTwin + "2", "Twin", 30},
        {6, kShop, "Gadget", 40},
        {7, "https://short.example.org/", "Short", 50},
    };
    sqlite3_stmt* place = nullptr;
    sqlite3_stmt* visit = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(db, "INSERT INTO moz_places (id, url, title) VALUES (?, ?, ?)", -1,
                                 &place, nullptr),
              SQLITE_OK);
    ASSERT_EQ(
        sqlite3_prepare_v2(db, "INSERT INTO moz_historyvisits (place_id, visit_date) VALUES (?, ?)",
                           -1, &visit, nullptr),
        SQLITE_OK);
    for (const Page& p : pages) {
      sqlite3_bind_int(place, 1, p.Id);
      sqlite3_bind_text(place, 2, p.Url.c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_bind_text(place, 3, p.Title.c_str(), -1, SQLITE_TRANSIENT);
      EXPECT_EQ(sqlite3_step(place), SQLITE_DONE);
      sqlite3_reset(place);
      sqlite3_bind_int(visit, 1, p.Id);
      sqlite3_bind_int64(visit, 2, (kVisit + p.Visit) * 1000000);
      EXPECT_EQ(sqlite3_step(visit), SQLITE_DONE);
      sqlite3_reset(visit);
    }
    sqlite3_finalize(place);
    sqlite3_finalize(visit);
    // The same long address bookmarked twice, in two folders at two dates.
    Exec(db,
         "INSERT INTO moz_bookmarks (id, type, fk, parent, position, title, dateAdded, guid)"
         " VALUES (10, 1, 6, 3, 0, 'Gadget', " +
             std::to_string((kVisit + 100) * 1000000) +
             ", 'bookmark0001'),"
             " (11, 1, 6, 4, 0, 'Gadget', " +
             std::to_string((kVisit + 200) * 1000000) + ", 'bookmark0002');");
    sqlite3_close(db);
  }

  // The records the crawler's cursors give for the profile, by address (a
  // bookmark by address and folder order).
  std::map<std::string, TIndxDocRec> HistoryRecords() {
    std::map<std::string, TIndxDocRec> recs;
    TMozHistData hist(temp_);
    hist.UseProfile(profile_);
    TSpiderFile doc;
    doc.Category = icHistory;
    for (bool ok = hist.Start(doc.Url, doc.HistoryTitle, doc.Date); ok;
         ok = hist.GoNext(doc.Url, doc.HistoryTitle, doc.Date))
      recs[doc.Url] = Record(doc);
    return recs;
  }
  std::vector<TIndxDocRec> BookmarkRecords() {
    std::vector<TIndxDocRec> recs;
    TMozFavData fav(temp_);
    fav.UseProfile(profile_);
    TSpiderFile doc;
    for (bool ok = fav.Start(doc.Url, doc.Path, doc.Date); ok;
         ok = fav.GoNext(doc.Url, doc.Path, doc.Date)) {
      MozBookmarkToSpiderFile(doc);
      recs.push_back(Record(doc));
    }
    return recs;
  }

  std::string Whole(const TIndxDocRec& Rec, std::string* Problem = nullptr) {
    return MozWholeLink(Rec, temp_, profile_, Problem);
  }

  TempDir tmp_;
  std::string profile_, temp_;
};

}  // namespace

TEST_F(MozWholeLinkTest, TheStoredNameOfACutAddressLeadsBackToTheWholeOne) {
  std::map<std::string, TIndxDocRec> hist = HistoryRecords();
  ASSERT_EQ(hist.size(), 7u);
  const TIndxDocRec euro = hist[kEuroSearch];
  ASSERT_EQ(euro.Name.size(), 254u);
  ASSERT_TRUE(MozLinkMayBeCut(euro.Name));
  const TIndxDocRec alpha = hist[kTrackAlpha];
  const TIndxDocRec beta = hist[kTrackBeta];
  ASSERT_EQ(alpha.Name, beta.Name);
  auto changed = [](TIndxDocRec Rec, double Days, const std::string& Title) {
    Rec.Date += Days;
    if (!Title.empty()) Rec.SetTitle(Title);
    return Rec;
  };
  const double later = 3.0;  // visited again three days after the index was made
  struct Case {
    const char* What;
    TIndxDocRec Rec;
    std::string Expected;
  } cases[] = {
      {"one page of that name", euro, kEuroSearch},
      {"the same name, told by date and title", alpha, kTrackAlpha},
      {"the other one", beta, kTrackBeta},
      {"visited again: the title tells", changed(alpha, later, ""), kTrackAlpha},
      {"retitled: the date tells", changed(beta, 0, "Beta page, renamed"), kTrackBeta},
      {"neither date nor title", changed(alpha, later, "Gamma"), ""},
      {"twins alike in date and title", hist[kTwin + "1"], ""},
      {"an address stored whole", hist["https://short.example.org/"], ""},
  };
  for (const Case& c : cases) EXPECT_EQ(Whole(c.Rec), c.Expected) << c.What;

  // A bookmark's date added tells the two bookmarks of one address apart,
  // and each leads to the whole address.
  const std::vector<TIndxDocRec> marks = BookmarkRecords();
  ASSERT_EQ(marks.size(), 2u);
  ASSERT_EQ(marks[0].Name, marks[1].Name);
  for (const TIndxDocRec& mark : marks) {
    EXPECT_EQ(mark.Category, icFavorites);
    EXPECT_EQ(Whole(mark), kShop) << mark.Title;
  }
  // A history record is never matched with a bookmark, nor the other way.
  TIndxDocRec as_bookmark = euro;
  as_bookmark.Category = icFavorites;
  EXPECT_EQ(Whole(as_bookmark), "");
}

TEST_F(MozWholeLinkTest, APageGoneFromTheHistoryGivesNoAddressAndSaysWhy) {
  const TIndxDocRec euro = HistoryRecords()[kEuroSearch];
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open((profile_ + "/places.sqlite").c_str(), &db), SQLITE_OK);
  Exec(db,
       "DELETE FROM moz_historyvisits WHERE place_id = 1; DELETE FROM moz_places WHERE id = 1;");
  sqlite3_close(db);
  std::string problem;
  EXPECT_EQ(Whole(euro, &problem), "");
  EXPECT_NE(problem.find("no page or bookmark"), std::string::npos) << problem;

  // No profile at all.
  fs::remove_all(profile_);
  problem.clear();
  EXPECT_EQ(Whole(euro, &problem), "");
  EXPECT_FALSE(problem.empty());
}

TEST_F(MozWholeLinkTest, TheProfileAndACrawlsCopiesAreLeftAlone) {
  const TIndxDocRec euro = HistoryRecords()[kEuroSearch];
  const TIndxDocRec mark = BookmarkRecords().at(0);
  // What a crawl reading the same profile keeps in the temporary folder
  // meanwhile, under the names its cursors use.
  for (const char* name : {"moz_places.sqlite", "moz_bookmarks.sqlite", "moz_hist"})
    std::ofstream(temp_ + "/" + name) << "a crawl's copy";
  const auto profile_before = Snapshot(profile_);
  const auto temp_before = Snapshot(temp_);
  EXPECT_EQ(Whole(euro), kEuroSearch);
  EXPECT_EQ(Whole(mark), kShop);
  EXPECT_EQ(Snapshot(profile_), profile_before);
  // The look-up's own copies went with it.
  EXPECT_EQ(Snapshot(temp_), temp_before);
}
