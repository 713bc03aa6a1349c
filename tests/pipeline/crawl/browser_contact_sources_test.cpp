// The contacts and history sources of the crawler over an address book and
// an Internet Explorer history held in memory, and the Firefox sources over
// a profile the test writes (places.sqlite made with SQLite): an update run
// makes their items searchable by their words, each found by its key or
// address; cached pages are read by the format of their content type; an
// absent source yields nothing, without error, and the next source starts.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstdint>
#include <ctime>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "engine/store/stored_names.h"
#include "pipeline/conf_test_env.h"
#include "pipeline/config/indx_conf.h"
#include "pipeline/control/indx_engine.h"
#include "pipeline/crawl/indx_spider.h"
#include "pipeline/crawl/source_readers.h"
#include "readers/firefox/moz_whole_link.h"
#include "test_support/fake_url_history.h"
#include "test_support/fake_wab.h"
#include "test_support/index_door.h"
#include "test_support/search_door.h"

namespace {

namespace fs = std::filesystem;
using Names = std::set<std::string>;
using namespace platform::wab;

// Windows file times count 100-nanosecond steps from 1601, so the 11,644,473,600 seconds between
// 1601 and 1970 are added before scaling. For 1700000000 that is 13,344,473,600 seconds, or
// 133,444,736,000,000,000 steps. A moment before 1601 would make the sum negative and wrap in the
// unsigned cast.
uint64_t FileTimeOfUnix(int64_t Seconds) {
  return static_cast<uint64_t>(Seconds + 11'644'473'600) * 10'000'000u;
}

// The fixture shares its two fakes with the spider through shared pointers, so a test can fill
// them before the crawl and hand the same objects to the links. They start empty for each test,
// and a test that wires neither of them leaves them out of the crawl.
class BrowserContactSourcesTest : public ConfTestEnv {
 protected:
  void SetUp() override {
    ConfTestEnv::SetUp();
    tree_ = tmp_.str() + "tree/";
    fs::create_directories(tree_);
    // This one text file gives the folder walk something to find, so a test can tell that the
    // other sources run beside the files and do not replace them.
    WriteFile(tree_ + "file.txt", "filetextword");
    wab_ = std::make_shared<FakeWab>();
    history_ = std::make_shared<FakeUrlHistory>();
  }

  // Each pair in Sources is a category and a format, entered with an empty extension because these
  // items are not picked by file name. The old categories are cleared first, so only .txt files
  // and the named sources are set. The extension table is rebuilt after the last SetFormatExts
  // call, so that it covers all of them.
  void Configure(TINDXCONF& conf, const std::vector<std::pair<int, int>>& Sources) {
    conf.Categories.clear();
    conf.SetFormatExts(1, 3, ".txt");
    for (auto [category, format] : Sources) conf.SetFormatExts(category, format, "");
    conf.BuildExtTable();
    SetIndexedFolders(conf, {tree_});
  }

  // Replaces the engine's spider with one that has the usual test links but takes contacts and
  // history from the fakes. It must come before the index job, which would otherwise crawl with
  // the former spider. The new spider keeps a pointer to the engine's own configuration, so the
  // categories set by Configure are the ones it sees.
  void WireFakes(TIndxEngine& engine) {
    TIndxSpiderLinks links = TestSpiderLinks(engine);
    links.AddressBook = wab_;
    links.UrlHistory = history_;
    engine.Spider = std::make_unique<TINDXSPIDER>(&engine.Config(), std::move(links));
  }

  // A cached copy of Url in a file of the test, with its content type.
  void Cache(const std::string& Url, const std::string& ContentType, const std::string& Body) {
    // The number is the count of cached addresses so far: cache0, then cache1. That keeps files
    // apart as long as each address is cached once. Caching an address again does not raise the
    // count, so the next new address would then write over that copy's file.
    const std::string file = tmp_.str() + "cache" + std::to_string(history_->Cache.size());
    WriteFile(file, Body);
    platform::urlhist::CacheEntryInfo info;
    info.SourceUrl = Url;
    info.LocalFileName = file;
    // The content type travels inside a whole HTTP response head, closed by its blank line, so
    // parameters such as a charset may follow the type.
    info.HeaderInfo = "HTTP/1.1 200 OK\r\nContent-Type: " + ContentType + "\r\n\r\n";
    // The entry is keyed by the page's address, which must match the address given to the history
    // for the page to get this body. A second copy for the same address replaces the first.
    history_->Cache[Url] = info;
  }

  std::string tree_;
  std::shared_ptr<FakeWab> wab_;
  std::shared_ptr<FakeUrlHistory> history_;
};

TEST_F(BrowserContactSourcesTest, ContactsAndInternetExplorerHistoryAreFoundAfterAnUpdateRun) {
  // The entry id is the address book's own id followed by the bytes 11 and 22. The key expected
  // below is "1122", the hex of what remains once that shared prefix is dropped.
  wab_->AddMailUser({{PR_DISPLAY_NAME, "Zelda Quarry"},
                     {PR_EMAIL_ADDRESS, "zelda@example.org"},
                     {PR_COMPANY_NAME, "Orbitco"},
                     {PR_PERSONAL_HOME_PAGE, "http://zelda.example.org"},
                     {PR_STREET_ADDRESS, "Lanternweg 5"},
                     {PR_LOCALITY, "Brightville"}},
                    wab_->PabId + "\x11\x22");
  // A distribution list is a row of the address book but not a person, and the search below
  // expects no item for it.
  wab_->AddDistList("Teamlist");
  wab_->AddMailUser({{PR_DISPLAY_NAME, "Brokenrow"}}, wab_->PabId + "\x33");
  // Rows count from zero: the first contact is 0, the list 1 and Brokenrow 2. The contact added
  // after it must still be found, so one damaged row may not end the reading.
  wab_->DamagedRows = {2};
  // An entry id no longer than the address book's own id.
  wab_->AddMailUser({{PR_DISPLAY_NAME, "Yorick Vantablack"}, {PR_HOME_ADDRESS_CITY, "Duskford"}},
                    "\x44");

  const int64_t visit = 1700000000;  // 14 November 2023 22:13:20 UTC
  history_->Add(u"http://news.example.org/today", u"Morning headlines", FileTimeOfUnix(visit));
  // An address that is not http: neither its title nor its words may reach the index, as the
  // search for ftpword checks.
  history_->Add(u"ftp://files.example.org/ftpword", u"Ftpentry", FileTimeOfUnix(visit));
  // With an empty title the page can be found only through the words of its address.
  history_->Add(u"http://blank.example.org/untitledpage", u"", FileTimeOfUnix(visit));
  Cache("http://news.example.org/today", "text/html; charset=utf-8",
        "<html><body><p>cachedpageword</p></body></html>");

  std::string name;
  TIndxEngine engine(name, TIndxEngineOptions{});
  engine.StopRunTimers();
  ASSERT_TRUE(engine.Store().Indx_Connected());
  Configure(engine.Config(), {{8, 12}, {7, 8}});
  WireFakes(engine);
  ASSERT_TRUE(RunIndexJob(engine, 3));

  // Collects the keys of the contacts a query finds, checking on the way that each hit is in the
  // contact category. The result is a set, so the order of the hits does not matter and two
  // records with one key would count once.
  auto contact_keys = [&engine](const std::string& query) {
    Names keys;
    for (const TIndxDocRec& rec : FoundRecords(engine, query)) {
      EXPECT_EQ(rec.Category, 8);
      keys.insert(ContactKeyFromStored(rec.Name, rec.Title));
    }
    return keys;
  };
  // The name, the company and the town are separate properties of one contact, and a word from
  // each must lead to the same key.
  EXPECT_EQ(contact_keys("zelda"), Names{"1122"});
  EXPECT_EQ(contact_keys("orbitco"), Names{"1122"});
  EXPECT_EQ(contact_keys("brightville"), Names{"1122"});
  // This entry id does not begin with the address book's id, so nothing is cut from it and the key
  // is its single byte in hex.
  EXPECT_EQ(contact_keys("vantablack"), Names{"44"});
  EXPECT_EQ(contact_keys("duskford"), Names{"44"});
  EXPECT_TRUE(FoundIds(engine, "teamlist").empty());
  EXPECT_TRUE(FoundIds(engine, "brokenrow").empty());

  EXPECT_EQ(FoundNames(engine, "headlines"), Names{"http://news.example.org/today"});
  // This word stands only in the cached copy, so a hit proves that the body was read and joined to
  // the history entry with the same address.
  EXPECT_EQ(FoundNames(engine, "cachedpageword"), Names{"http://news.example.org/today"});
  EXPECT_EQ(FoundNames(engine, "untitledpage"), Names{"http://blank.example.org/untitledpage"});
  EXPECT_TRUE(FoundIds(engine, "ftpword").empty());
  const std::vector<TIndxDocRec> recs = FoundRecords(engine, "headlines");
  // The size check ends the test on an empty result, before the lines below index the first
  // record.
  ASSERT_EQ(recs.size(), 1u);
  EXPECT_EQ(recs[0].Category, 7);
  EXPECT_EQ(recs[0].Title, "Morning headlines");
  // The visit's local time, to the even second.
  EXPECT_DOUBLE_EQ(recs[0].Date, platform::DateTimeFromUnix(visit));
  EXPECT_EQ(FoundNames(engine, "filetextword"), Names{tree_ + "file.txt"});
}

// Drives the spider directly, without an engine or a store, so the text taken from each page can
// be looked at itself. The checks at the end go by position and so rely on the pages coming out in
// the order they were added.
TEST_F(BrowserContactSourcesTest, CachedPagesAreReadByTheFormatOfTheirContentType) {
  // Bytes that the HTML filter would index as words, in pages whose type
  // names a document format: its reader gives their text or none, never
  // these bytes.
  const char* kBytes = "rawbytesword";
  // The order matters below: the first three types must give none of the raw bytes, while the
  // fourth, RTF, matches the body and may give its word.
  const std::vector<std::string> types = {"application/msword", "application/pdf",
                                          "application/vnd.ms-excel", "application/rtf"};
  for (const std::string& type : types) {
    // The number of history entries so far makes each address distinct, from docs.example.org/0 to
    // /3, so each page keeps its own cached copy.
    const std::string url = "http://docs.example.org/" + std::to_string(history_->Entries.size());
    // Widening the address one char at a time is correct only because it is plain ASCII.
    history_->Add(std::u16string(url.begin(), url.end()), u"Doc", FileTimeOfUnix(1700000000));
    // The body is RTF whatever type is declared. The word fonttbl is markup that the RTF reader
    // drops, so finding it in a text would show that the bytes were taken as they are.
    Cache(url, type, std::string("{\\rtf1\\ansi {\\fonttbl\\f0 Arial;} ") + kBytes + "}");
  }
  history_->Add(u"http://docs.example.org/page", u"Page", FileTimeOfUnix(1700000000));
  Cache("http://docs.example.org/page", "text/plain", "plainpageword");
  // A page whose cached copy is gone gives no body, not the previous page's.
  history_->Add(u"http://docs.example.org/gone", u"Gone", FileTimeOfUnix(1700000000));
  Cache("http://docs.example.org/gone", "text/html", "gonepageword");
  // The file goes but the cache entry stays, so the spider is still told of a copy that it cannot
  // open. The page before this one has a body, which is what a text left over in the reused
  // document would show.
  fs::remove(history_->Cache["http://docs.example.org/gone"].LocalFileName);

  auto conf = std::make_unique<TINDXCONF>(true);
  ASSERT_TRUE(conf->LoadFromFile(1, false, false));
  // Configure follows the load because it replaces the categories that the load put in place.
  Configure(*conf, {{7, 8}});
  TIndxSpiderLinks links;
  links.UrlHistory = history_;
  TINDXSPIDER spider(conf.get(), std::move(links));
  TSpiderFile doc;
  std::vector<std::string> texts;
  // Spider_Start gives the first document and Spider_Go each next one, until either returns false.
  // The same TSpiderFile is filled again every time, so whatever is to be kept must be copied out
  // within the loop.
  for (bool ok = spider.Spider_Start(nullptr, doc); ok; ok = spider.Spider_Go(nullptr, doc)) {
    if (doc.Category != 7) continue;
    // The crawl step only names the document; its text is fetched by this separate call, after
    // which the size must be that of the text.
    spider.ReadDocBody(doc);
    EXPECT_TRUE(doc.BodyRead);
    EXPECT_EQ(doc.Size, static_cast<int64_t>(doc.Text.size()));
    texts.push_back(doc.Text);
    // Ends the test if the history never runs out, where the loop would otherwise go on for good.
    ASSERT_LT(texts.size(), 10u);
  }
  spider.Spider_Finish();
  // Four typed pages, the plain one and the one whose file is gone. The fixed indexes below depend
  // on this count.
  ASSERT_EQ(texts.size(), 6u);
  for (size_t i = 0; i < types.size(); ++i) {
    EXPECT_EQ(texts[i].find("fonttbl"), std::string::npos) << types[i] << ": " << texts[i];
    if (i < 3) {
      EXPECT_EQ(texts[i].find(kBytes), std::string::npos) << types[i];
    }
  }
  EXPECT_NE(texts[4].find("plainpageword"), std::string::npos);
  // The missing copy still counts as read, with an empty text, since the loop expects BodyRead for
  // each page.
  EXPECT_EQ(texts[5], "");
}

// The type is matched without regard to case, and anything after the semicolon is ignored, so
// "application/rtf; x=y" is still RTF. Types with no reader of their own in the table, and an
// empty type, fall to the HTML reader.
TEST(CachedPageFormat, NamesTheReaderOfEachContentType) {
  const std::pair<const char*, TIndxFormat> cases[] = {
      {"application/msword", ifWord},
      {"Application/PDF", ifPdf},
      {"application/vnd.ms-excel", ifExcel},
      {"application/rtf; x=y", ifRtf},
      {"text/rtf", ifRtf},
      {"text/html", ifHtml},
      {"text/plain", ifHtml},
      {"application/xml", ifHtml},
      {"", ifHtml},
  };
  for (auto [type, format] : cases) EXPECT_EQ(CachedPageFormat(type), format) << type;
}

TEST_F(BrowserContactSourcesTest, AbsentSourcesYieldNothingAndTheNextSourceStarts) {
  struct Case {
    const char* Name;
    std::function<void()> Arrange;
  };
  // The first case leaves both links unset. The second changes the shared fakes for the rest of
  // the test, so a case added after it would start with them already absent.
  const Case cases[] = {
      {"the system's backends", [] {}},
      {"no address book store, no history object",
       [this] {
         wab_->NoStore = true;
         history_->NoHistoryObject = true;
       }},
  };
  for (const Case& c : cases) {
    c.Arrange();
    auto conf = std::make_unique<TINDXCONF>(true);
    ASSERT_TRUE(conf->LoadFromFile(1, false, false));
    // The address book, the favourites and the two history sources, in that order, with just the
    // favourites holding anything. Reaching them proves that an empty source before them does not
    // stop the crawl.
    Configure(*conf, {{8, 12}, {6, 9}, {7, 8}, {7, 16}});
    // A favourite after the address book: it is found.
    const std::string favorites = tmp_.str() + "Favorites/";
    fs::create_directories(favorites);
    WriteFile(favorites + "daily.url", "[InternetShortcut]\nURL=http://example.org/\n");
    conf->FavoritesDir = favorites;
    TIndxSpiderLinks links;
    if (c.Name != std::string("the system's backends")) {
      links.AddressBook = wab_;
      links.UrlHistory = history_;
    }
    TINDXSPIDER spider(conf.get(), std::move(links));
    TSpiderFile doc;
    std::vector<int> categories;
    for (bool ok = spider.Spider_Start(nullptr, doc); ok; ok = spider.Spider_Go(nullptr, doc)) {
      categories.push_back(doc.Category);
      ASSERT_LT(categories.size(), 10u);
    }
    spider.Spider_Finish();
    // The list of sources is the same in both cases, absent ones included: it tells what the crawl
    // went through, not what was found. The categories on the next line tell that, the text file
    // and then the favourite.
    EXPECT_EQ(spider.Sources(), (std::vector<int32_t>{1, 5, 3, 4})) << c.Name;
    EXPECT_EQ(categories, (std::vector<int>{1, 6})) << c.Name;
    // Absence is a normal end. The mark is expected only when a source fails partway, as in the
    // address book test further down.
    EXPECT_FALSE(spider.EndedByException()) << c.Name;
  }
}

// Under Wine the Favorites folder lies in the prefix, a dot-folder of the
// home that the folder walk never enters; the favourites in it and in its
// subfolders are still found.
TEST_F(BrowserContactSourcesTest, FavoritesInsideAProhibitedFolderAreFound) {
  const std::string prefix = home_ + "/.wine/";
  const std::string favorites = prefix + "drive_c/users/me/Favorites/";
  fs::create_directories(favorites + "Links");
  WriteFile(favorites + "daily.url", "[InternetShortcut]\nURL=http://example.org/\n");
  WriteFile(favorites + "Links/weekly.url", "[InternetShortcut]\nURL=http://example.net/\n");
  // The prefix is registered as a shell folder before the configuration is loaded, and the
  // IsProhibited check below confirms that the load took it up.
  auto shell = CreateKey(platform::RegRoot::CurrentUser, kUserShellFolders);
  ASSERT_TRUE(shell && shell->WriteString(".wine", prefix));
  auto conf = std::make_unique<TINDXCONF>(true);
  ASSERT_TRUE(conf->LoadFromFile(1, false, false));
  // Without this the test would prove nothing: the favourites could then be found simply because
  // the folder was open to any walk.
  ASSERT_TRUE(conf->IsProhibited(favorites, 2));
  Configure(*conf, {{6, 9}});
  conf->FavoritesDir = favorites;
  TINDXSPIDER spider(conf.get(), TIndxSpiderLinks{});
  TSpiderFile doc;
  int found = 0;
  for (bool ok = spider.Spider_Start(nullptr, doc); ok; ok = spider.Spider_Go(nullptr, doc)) {
    if (doc.Category == 6) ++found;
    ASSERT_LT(found, 10);
  }
  spider.Spider_Finish();
  // One favourite lies in the folder itself and one in its Links subfolder, so a count of 1 would
  // mean that subfolders were skipped.
  EXPECT_EQ(found, 2);
}

TEST_F(BrowserContactSourcesTest, AnAddressBookThatCannotBeReadToItsEndMarksTheCrawl) {
  wab_->AddMailUser({{PR_DISPLAY_NAME, "First"}}, wab_->PabId + "\x01");
  wab_->AddMailUser({{PR_DISPLAY_NAME, "Second"}}, wab_->PabId + "\x02");
  // The first row is delivered and the read fails before the second. What was read up to then is
  // kept, but the crawl must report that it did not end normally, so that a partial list is not
  // taken for the whole address book.
  wab_->FailAfterRows = 1;
  auto conf = std::make_unique<TINDXCONF>(true);
  ASSERT_TRUE(conf->LoadFromFile(1, false, false));
  Configure(*conf, {{8, 12}});
  TIndxSpiderLinks links;
  links.AddressBook = wab_;
  TINDXSPIDER spider(conf.get(), std::move(links));
  TSpiderFile doc;
  std::vector<std::string> names;
  for (bool ok = spider.Spider_Start(nullptr, doc); ok; ok = spider.Spider_Go(nullptr, doc))
    if (doc.Category == 8) names.push_back(doc.ContactName);
  spider.Spider_Finish();
  EXPECT_EQ(names, std::vector<std::string>{"First"});
  EXPECT_TRUE(spider.EndedByException());
}

// ---- Firefox: a profile of the test's own under $HOME.

void Exec(sqlite3* Db, const std::string& Sql) {
  // SQLite sets this only on failure, hence the null check in the message. A failed ASSERT leaves
  // just this helper: the test is marked as failed but its caller goes on.
  char* error = nullptr;
  ASSERT_EQ(sqlite3_exec(Db, Sql.c_str(), nullptr, nullptr, &error), SQLITE_OK)
      << (error ? error : "") << "\n"
      << Sql;
}

TEST_F(BrowserContactSourcesTest, FirefoxHistoryAndBookmarksAreFoundAfterAnUpdateRun) {
  const std::string root = home_ + "/.mozilla/firefox";
  const std::string profile = root + "/abcd1234.default-release";
  fs::create_directories(profile);
  // The path is relative to the folder of profiles.ini, as IsRelative=1 says, so the two together
  // lead to the profile made above.
  WriteFile(root + "/profiles.ini",
            "[Profile0]\nName=default-release\nIsRelative=1\nPath=abcd1234.default-release\n\n"
            "[General]\nStartWithLastProfile=1\nVersion=2\n");
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open((profile + "/places.sqlite").c_str(), &db), SQLITE_OK);
  // Firefox keeps times in microseconds since 1970, here 1,700,000,000,000,000. The 64-bit type is
  // set before the multiplication, which would overflow 32 bits.
  const int64_t visit_us = int64_t{1700000000} * 1000000;
  Exec(db,
       "CREATE TABLE moz_places (id INTEGER PRIMARY KEY, url LONGVARCHAR, title LONGVARCHAR, "
       "rev_host LONGVARCHAR, visit_count INTEGER DEFAULT 0, hidden INTEGER DEFAULT 0, "
       "typed INTEGER DEFAULT 0, frecency INTEGER DEFAULT -1, last_visit_date INTEGER, "
       "guid TEXT, foreign_count INTEGER DEFAULT 0, url_hash INTEGER DEFAULT 0);"
       "CREATE TABLE moz_historyvisits (id INTEGER PRIMARY KEY, from_visit INTEGER, "
       "place_id INTEGER, visit_date INTEGER, visit_type INTEGER, session INTEGER);"
       "CREATE TABLE moz_bookmarks (id INTEGER PRIMARY KEY, type INTEGER, fk INTEGER DEFAULT "
       "NULL, parent INTEGER, position INTEGER, title LONGVARCHAR, keyword_id INTEGER, "
       "folder_type TEXT, dateAdded INTEGER, lastModified INTEGER, guid TEXT);");
  // Page 1 has a visit; page 2 has none and is known only through a bookmark. Bookmark rows of
  // type 2 are folders and those of type 1 are links, joined to their page by fk and to their
  // folder by parent: root, menu, Daily, then the two links.
  Exec(db,
       "INSERT INTO moz_places (id, url, title, last_visit_date) VALUES "
       "(1, 'http://firefox.example.org/visited', 'Quokka gazette', " +
           std::to_string(visit_us) +
           "), (2, 'https://marked.example.org/', 'Marked page', NULL);"
           "INSERT INTO moz_historyvisits (place_id, visit_date, visit_type) VALUES (1, " +
           std::to_string(visit_us) +
           ", 1);"
           "INSERT INTO moz_bookmarks (id, type, fk, parent, position, title, dateAdded, "
           "guid) VALUES (1, 2, NULL, 0, 0, '', 0, 'root________'),"
           "(2, 2, NULL, 1, 0, 'menu', 0, 'menu________'),"
           "(3, 2, NULL, 2, 0, 'Daily', 0, 'dailyfolder1'),"
           "(4, 1, 2, 3, 0, 'Wombat digest', " +
           std::to_string(visit_us) +
           ", 'bookmark0001'),"
           // A second bookmark of the same title in the same folder is an
           // item of its own.
           "(5, 1, 1, 3, 1, 'Wombat digest', " +
           std::to_string(visit_us) + ", 'bookmark0002');");
  // The database is closed before the run so that its file is complete, its lock is released and
  // its write time below is final.
  sqlite3_close(db);

  std::string name;
  TIndxEngine engine(name, TIndxEngineOptions{});
  engine.StopRunTimers();
  ASSERT_TRUE(engine.Store().Indx_Connected());
  Configure(engine.Config(), {{6, 15}, {7, 16}});
  WireTestSpider(engine);
  const auto before = fs::last_write_time(profile + "/places.sqlite");
  ASSERT_TRUE(RunIndexJob(engine, 3));

  EXPECT_EQ(FoundNames(engine, "quokka"), Names{"http://firefox.example.org/visited"});
  // The visited page and the second bookmark share this address, and the set of names folds them
  // into one.
  EXPECT_EQ(FoundNames(engine, "firefox"), Names{"http://firefox.example.org/visited"});
  // This word is only in the page's title, not in the title of the bookmark to the same page, so
  // the history record alone is found.
  const std::vector<TIndxDocRec> visited = FoundRecords(engine, "gazette");
  ASSERT_EQ(visited.size(), 1u);
  EXPECT_EQ(visited[0].Category, 7);
  EXPECT_DOUBLE_EQ(visited[0].Date, platform::DateTimeFromUnix(1700000000));
  EXPECT_EQ(FoundNames(engine, "wombat"),
            (Names{"http://firefox.example.org/visited", "https://marked.example.org/"}));
  const std::vector<TIndxDocRec> marked = FoundRecords(engine, "marked");
  ASSERT_EQ(marked.size(), 1u);
  // The page that was never visited appears once, as a bookmark, and not in the history.
  EXPECT_EQ(marked[0].Category, 6);
  EXPECT_EQ(marked[0].Name, "https://marked.example.org/");
  EXPECT_NE(marked[0].Title.find("Wombat digest"), std::string::npos) << marked[0].Title;
  // The profile was not written.
  EXPECT_EQ(fs::last_write_time(profile + "/places.sqlite"), before);
  // SQLite puts its rollback journal beside the database when it writes, so none may be left here
  // either.
  EXPECT_FALSE(fs::exists(profile + "/places.sqlite-journal"));
}

// Search and tracking addresses are often longer than a stored name: such a
// page or bookmark is indexed with its address cut at a character boundary,
// found by its title and words, kept by an update run that finds it again,
// and its whole address is looked up again in the profile. A file whose path
// is too long stays out, saying so in the log.
TEST_F(BrowserContactSourcesTest, HistoryAndBookmarksWithLongAddressesAreIndexedCut) {
  const std::string root = home_ + "/.mozilla/firefox";
  const std::string profile = root + "/long0001.default-release";
  fs::create_directories(profile);
  WriteFile(root + "/profiles.ini",
            "[Profile0]\nName=default-release\nIsRelative=1\nPath=long0001.default-release\n");
  // 29 bytes, then 3-byte characters: the stored name ends inside the 76th.
  std::string search = "https://example.org/search?q=";
  // 29 bytes and 100 characters of 3 bytes make 329. With room for 255, 75 characters end at byte
  // 254 and the next would need bytes up to 257, so the stored name must stop at 254.
  for (int i = 0; i < 100; ++i) search += "\xE2\x82\xAC";
  ASSERT_EQ(search.size(), 329u);
  // All ASCII, so the cut falls at exactly 255 bytes, inside the run of c's, and the closing
  // "&to=shop" is lost from the stored name.
  const std::string tracked =
      "https://track.example.com/click?campaign=" + std::string(300, 'c') + "&to=shop";
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open((profile + "/places.sqlite").c_str(), &db), SQLITE_OK);
  const std::string visit_us = std::to_string(int64_t{1700000000} * 1000000);
  // Page 1 has a row among the visits but no last_visit_date. Page 2 has neither a title nor a
  // visit, so it can come only from its bookmark.
  Exec(db,
       "CREATE TABLE moz_places (id INTEGER PRIMARY KEY, url LONGVARCHAR, title LONGVARCHAR, "
       "last_visit_date INTEGER, guid TEXT);"
       "CREATE TABLE moz_historyvisits (id INTEGER PRIMARY KEY, from_visit INTEGER, "
       "place_id INTEGER, visit_date INTEGER, visit_type INTEGER);"
       "CREATE TABLE moz_bookmarks (id INTEGER PRIMARY KEY, type INTEGER, fk INTEGER, "
       "parent INTEGER, position INTEGER, title LONGVARCHAR, dateAdded INTEGER, guid TEXT);"
       "INSERT INTO moz_places (id, url, title) VALUES (1, '" +
           search + "', 'Numbat almanac'), (2, '" + tracked +
           "', NULL);"
           "INSERT INTO moz_historyvisits (place_id, visit_date) VALUES (1, " +
           visit_us +
           ");"
           "INSERT INTO moz_bookmarks (id, type, fk, parent, position, title, dateAdded, guid) "
           "VALUES (1, 2, NULL, 0, 0, '', 0, 'root________'),"
           "(2, 2, NULL, 1, 0, 'menu', 0, 'menu________'),"
           "(3, 1, 2, 2, 0, 'Bilby outlet', " +
           visit_us + ", 'bookmark0001');");
  sqlite3_close(db);
  // The padding brings the full path to 256 bytes, one more than a stored name holds. The
  // subtraction is unsigned, so the tree's path must stay under 252 bytes.
  const std::string long_file = tree_ + std::string(256 - tree_.size() - 4, 'g') + ".txt";
  ASSERT_EQ(long_file.size(), 256u);
  WriteFile(long_file, "longpathword");

  std::string name;
  TIndxEngine engine(name, TIndxEngineOptions{});
  engine.StopRunTimers();
  ASSERT_TRUE(engine.Store().Indx_Connected());
  // Logging is turned on before the run because the checks below read the line about the file that
  // was left out.
  engine.Config().Log.SetEnabled(true);
  Configure(engine.Config(), {{6, 15}, {7, 16}});
  WireTestSpider(engine);
  ASSERT_TRUE(RunIndexJob(engine, 3));

  struct Case {
    const char* Query;
    uint8_t Category;
    const std::string& Whole;
    size_t NameBytes;
  } cases[] = {
      {"numbat", icHistory, search, 254},       // by the page title
      {"almanac", icHistory, search, 254},      // by the page title
      {"search", icHistory, search, 254},       // by a word of the address
      {"bilby", icFavorites, tracked, 255},     // by the bookmark's title
      {"campaign", icFavorites, tracked, 255},  // by a word of the address
  };
  for (const Case& c : cases) {
    const std::vector<TIndxDocRec> recs = FoundRecords(engine, c.Query);
    ASSERT_EQ(recs.size(), 1u) << c.Query;
    EXPECT_EQ(recs[0].Category, c.Category) << c.Query;
    EXPECT_EQ(recs[0].Name.size(), c.NameBytes) << c.Query;
    EXPECT_TRUE(c.Whole.starts_with(recs[0].Name)) << c.Query;
    // The stored name has lost the end of the address, so the whole one is looked up from the
    // record and must match byte for byte.
    EXPECT_EQ(MozWholeLink(recs[0], engine.Config().TempDir), c.Whole) << c.Query;
  }
  EXPECT_EQ(FoundRecords(engine, "almanac")[0].Title, "Numbat almanac");
  EXPECT_TRUE(FoundIds(engine, "longpathword").empty());
  const std::string log = ReadFile(engine.Config().Log.FileName());
  EXPECT_NE(log.find("not indexed: " + long_file), std::string::npos) << log;
  // A cut address is not a refusal: only the file may be reported as left out.
  EXPECT_EQ(log.find("not indexed: http"), std::string::npos) << log;

  // An update run finds them again by their whole addresses: kept, not
  // indexed twice.
  const std::vector<int32_t> before = FoundIds(engine, "numbat");
  ASSERT_TRUE(RunIndexJob(engine, 3));
  // The ids are compared, not just their number: a record deleted and added again would also leave
  // one hit, but could come back under another id.
  EXPECT_EQ(FoundIds(engine, "numbat"), before);
  EXPECT_EQ(FoundIds(engine, "bilby").size(), 1u);
}

}  // namespace
