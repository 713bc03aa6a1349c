// The Internet Explorer history reader over a history and cache held in
// memory: the entries it gives and how, the dates of visits, the cached
// copy of a page, and the COM initialisation paired by Finish.
#include "readers/iehistory/ie_hist.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "test_support/fake_url_history.h"
#include "test_support/scoped_time_zone.h"
#include "test_support/temp_dir.h"

namespace {

// The FILETIME of a local date and time.
uint64_t LocalFileTime(int Year, int Month, int Day, int Hour, int Minute, int Second) {
  struct tm lt {};
  lt.tm_year = Year - 1900;
  lt.tm_mon = Month - 1;
  lt.tm_mday = Day;
  lt.tm_hour = Hour;
  lt.tm_min = Minute;
  lt.tm_sec = Second;
  lt.tm_isdst = -1;
  const int64_t unix_seconds = static_cast<int64_t>(mktime(&lt));
  return static_cast<uint64_t>(unix_seconds + 11'644'473'600) * 10'000'000u;
}

struct Entry {
  std::string Title, Url;
  TDateTime Date;
};

std::vector<Entry> ReadAll(const std::shared_ptr<FakeUrlHistory>& History) {
  std::vector<Entry> out;
  RecIUrlHistoryStg2 hist;
  Entry e;
  for (bool more = IEHistStart(hist, e.Title, e.Url, e.Date, History); more;
       more = IEHistGoNext(hist, e.Title, e.Url, e.Date))
    out.push_back(e);
  IEHistFinish(hist);
  return out;
}

TEST(IEHistory, GivesHttpEntriesOnlyWithTheirTitlesOrAddresses) {
  auto history = std::make_shared<FakeUrlHistory>();
  history->Add(u"http://example.org/a", u"Page A", LocalFileTime(2020, 5, 1, 9, 0, 0));
  history->Add(u"ftp://example.org/file", u"Ftp", LocalFileTime(2020, 5, 1, 9, 0, 0));
  history->Add(u"file:///home/a.txt", u"File", LocalFileTime(2020, 5, 1, 9, 0, 0));
  history->Add(u"https://example.org/s", u"Secure", LocalFileTime(2020, 5, 1, 9, 0, 0));
  history->Add(u"http://example.org/untitled", u"", LocalFileTime(2020, 5, 1, 9, 0, 0));
  // A title in another script, one character beyond the 16-bit range.
  history->Add(u"http://example.org/ru", u"\u041f\u0440\u0438\u0432\u0435\u0442 \U0001F600",
               LocalFileTime(2020, 5, 1, 9, 0, 0));

  const std::vector<Entry> got = ReadAll(history);
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[0].Url, "http://example.org/a");
  EXPECT_EQ(got[0].Title, "Page A");
  EXPECT_EQ(got[1].Url, "http://example.org/untitled");
  EXPECT_EQ(got[1].Title, "http://example.org/untitled");
  EXPECT_EQ(got[2].Title, "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82 \xF0\x9F\x98\x80");
  EXPECT_TRUE(history->FilterSet);
  EXPECT_EQ(history->Filter, u"http://");
}

TEST(IEHistory, VisitDatesAreLocalDosDatesOf1980To2107) {
  // Local time three hours east of UTC, so that local and UTC dates differ.
  const deskseek::test::ScopedTimeZone zone("XST-3");
  struct Case {
    uint64_t FileTime;
    TDateTime Expected;
  };
  const Case cases[] = {
      // Odd seconds are dropped to the even second below.
      {LocalFileTime(2021, 3, 4, 10, 15, 31),
       platform::EncodeDateTime({2021, 3, 4, 10, 15, 30, 0})},
      {LocalFileTime(1980, 1, 1, 0, 0, 0), platform::EncodeDateTime({1980, 1, 1, 0, 0, 0, 0})},
      {LocalFileTime(2107, 12, 31, 23, 59, 59),
       platform::EncodeDateTime({2107, 12, 31, 23, 59, 58, 0})},
      // A DOS date cannot hold these: no date.
      {LocalFileTime(1979, 12, 31, 23, 59, 58), 0},
      {LocalFileTime(2108, 1, 1, 0, 0, 0), 0},
      {0, 0},
  };
  for (const Case& c : cases) {
    auto history = std::make_shared<FakeUrlHistory>();
    history->Add(u"http://example.org/", u"T", c.FileTime);
    const std::vector<Entry> got = ReadAll(history);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_DOUBLE_EQ(got[0].Date, c.Expected) << c.FileTime;
  }
}

TEST(IEHistory, EachStartIsUndoneByItsFinishAndAFailedStartGivesNothing) {
  auto history = std::make_shared<FakeUrlHistory>();
  history->Add(u"http://example.org/", u"T", LocalFileTime(2020, 1, 1, 0, 0, 0));
  EXPECT_EQ(ReadAll(history).size(), 1u);
  EXPECT_EQ(history->Initialized, 1);
  EXPECT_EQ(history->Uninitialized, 1);

  // COM already initialised on the thread (S_FALSE) still counts.
  history->InitAnswer = platform::urlhist::kFalse;
  EXPECT_EQ(ReadAll(history).size(), 1u);
  EXPECT_EQ(history->Uninitialized, 2);

  // COM refused: nothing to undo.
  history->InitAnswer = platform::urlhist::kErrChangedMode;
  EXPECT_TRUE(ReadAll(history).empty());
  EXPECT_EQ(history->Uninitialized, 2);

  // No history object: False, and the initialisation is undone.
  history->InitAnswer = platform::urlhist::kOk;
  history->NoHistoryObject = true;
  EXPECT_TRUE(ReadAll(history).empty());
  EXPECT_EQ(history->Uninitialized, 3);
}

TEST(IEHistory, TheSystemBackendHasNoHistoryAndNoCache) {
  RecIUrlHistoryStg2 hist;
  std::string title, url, file;
  TDateTime date = 0;
  EXPECT_FALSE(IEHistStart(hist, title, url, date));
  IEHistFinish(hist);
  EXPECT_FALSE(IECacheFileName("http://example.org/", file));
  EXPECT_TRUE(file.empty());
}

TEST(IECache, FindsACachedCopyOnlyWhileItsFileExists) {
  TempDir dir;
  const std::string page = dir.str() + "page[1].htm";
  std::ofstream(page) << "<html>cached</html>";
  FakeUrlHistory history;
  platform::urlhist::CacheEntryInfo info;
  info.SourceUrl = "http://example.org/p";
  info.LocalFileName = page;
  info.HeaderInfo = "HTTP/1.1 200 OK\r\nContent-Type: Application/PDF; charset=x\r\n\r\n";
  history.Cache[info.SourceUrl] = info;

  std::string file, type;
  EXPECT_TRUE(IECacheEntry("http://example.org/p", file, type, &history));
  EXPECT_EQ(file, page);
  EXPECT_EQ(type, "application/pdf");
  EXPECT_EQ(history.Unlocked, 1);

  EXPECT_FALSE(IECacheFileName("http://example.org/other", file, &history));
  EXPECT_TRUE(file.empty());

  std::filesystem::remove(page);
  EXPECT_FALSE(IECacheFileName("http://example.org/p", file, &history));
  EXPECT_TRUE(file.empty());
  EXPECT_EQ(history.Unlocked, 2);
}

}  // namespace
