// Ordering a connection's result by weight, by date (the search's orders)
// and by the result list's columns, over small fixture indexes.
#include "engine/search/result_sort.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "engine/readback/doc_fields.h"
#include "engine/readback/doc_read_back.h"
#include "engine/results/result_column_sort.h"
#include "engine/search/indx_search.h"
#include "engine/store/stored_names.h"
#include "test_support/store_door.h"

namespace {

using Ids = std::vector<int32_t>;

// An index with a few documents of different kinds and a connection whose
// result the tests fill.
struct SortFixture : IndxFixture {
  std::shared_ptr<TIndx_Search> conn;

  SortFixture() { conn = indx->GetOrOpenConnection("", "", nullptr, nullptr); }

  // A plain document whose stored title is Title (its first line).
  bool AddDoc(int n, const std::string& title, double date, int64_t size) {
    TSpiderFile d = Doc(n, title + "\nbody words here");
    d.Date = date;
    d.Size = size;
    return indx->PROC_INSERT_DOC(nullptr, d, -1);
  }
  bool AddMusic(int n, const std::string& title, int32_t duration_ms) {
    TSpiderFile d;
    d.Category = icMusic;
    d.Format = ifMusic;
    d.Path = "/home/u/music/track" + std::to_string(n) + ".mp3";
    d.Date = 45000 + n;
    d.Size = 4000000;
    d.AudioTitle = title;
    d.AudioArtist = "artist";
    d.AudioAlbum = "album";
    d.AudioGenre = "genre";
    d.Duration = duration_ms;
    d.Text = title;
    d.BodyRead = true;
    return indx->PROC_INSERT_DOC(nullptr, d, -1);
  }
  bool AddMail(int n, const std::string& subject, const std::string& sender) {
    TSpiderFile d;
    d.Category = icMail;
    d.Format = ifThunderbird;
    d.Title = MakeMailTitle(false, ifThunderbird, subject);
    d.Key = std::to_string(1000 + n);
    d.SenderName = sender;
    d.SenderAddress = "a@b.c";
    d.Recipients = "me";
    d.MailFolder = "Inbox";
    d.Date = 45000 + n;
    d.Text = "mail body";
    d.BodyRead = true;
    d.Size = MailHeaderSize(d) + 9;
    return indx->PROC_INSERT_DOC(nullptr, d, -1);
  }

  void SetResult(const Ids& ids, const std::vector<int32_t>& weights = {}) {
    conn->Result.Clear();
    ASSERT_TRUE(conn->Result.SetSize(static_cast<int32_t>(std::max<size_t>(ids.size(), 1)),
                                     TFINDDOCS::kNoPositions, false));
    for (size_t i = 0; i < ids.size(); ++i) {
      TFindDocItem item;
      item.DocId = ids[i];
      item.Weight = weights.empty() ? 1 : weights[i];
      conn->Result.Add(item, false);
    }
  }
  Ids ResultIds() const {
    Ids out;
    for (int32_t i = 0; i < conn->Result.Count(); ++i) out.push_back(conn->Result.Item(i).DocId);
    return out;
  }
  Ids SortBy(int column, bool descending) {
    GridSortColumn(indx->SearchSide(), conn.get(), column, descending);
    return ResultIds();
  }
};

// Documents 1..4 with titles, dates and sizes in different orders; id 99 has
// no record and is not in the document table.
struct MixedDocs : SortFixture {
  MixedDocs() {
    EXPECT_TRUE(AddDoc(1, "Delta report", 45010.5, 3 * 1024));
    EXPECT_TRUE(AddDoc(2, "alpha notes", 45030.25, 40 * 1024));
    EXPECT_TRUE(Save());
    EXPECT_TRUE(AddDoc(3, "Charlie memo", 45020.0, 10 * 1024));
    EXPECT_TRUE(AddDoc(4, "bravo plan", 45000.0, 1));
  }
};

}  // namespace

TEST(ResultSort, SortResultByWeightAndByDate) {
  MixedDocs f;
  f.SetResult({1, 2, 3, 4, 99}, {5, 40, 7, 40, 1});
  SortResult(f.indx->SearchSide(), *f.conn, 1);
  Ids ids = f.ResultIds();
  EXPECT_EQ(f.conn->SortState, 1);
  ASSERT_EQ(ids.size(), 5u);
  EXPECT_EQ((Ids{ids[2], ids[3], ids[4]}), (Ids{3, 1, 99}));
  EXPECT_EQ((std::set<int32_t>{ids[0], ids[1]}), (std::set<int32_t>{2, 4}));

  // Newest first; a document missing from the table counts as date 0.
  SortResult(f.indx->SearchSide(), *f.conn, 2);
  EXPECT_EQ(f.ResultIds(), (Ids{2, 3, 1, 4, 99}));
  EXPECT_EQ(f.conn->SortState, 2);

  // Any other order leaves the result as it is.
  SortResult(f.indx->SearchSide(), *f.conn, 0);
  SortResult(f.indx->SearchSide(), *f.conn, 7);
  EXPECT_EQ(f.ResultIds(), (Ids{2, 3, 1, 4, 99}));
  EXPECT_EQ(f.conn->SortState, 2);

  // Positions stay attached to their items.
  f.conn->Result.Clear();
  ASSERT_TRUE(f.conn->Result.SetSize(4, 10, false));
  const uint16_t pos1[] = {11, 12};
  const uint16_t pos4[] = {44};
  for (int32_t id : {1, 4}) f.conn->Result.Add({id, 0, 0, 1}, false);
  f.conn->Result.SetPositions(0, pos1, 0, 2);
  f.conn->Result.SetPositions(1, pos4, 0, 1);
  SortResult(f.indx->SearchSide(), *f.conn, 2);
  ASSERT_EQ(f.ResultIds(), (Ids{1, 4}));
  GridSortColumn(f.indx->SearchSide(), f.conn.get(), kColumnDate, false);
  ASSERT_EQ(f.ResultIds(), (Ids{4, 1}));
  EXPECT_EQ(f.conn->Result.Item(0).PosCount, 1);
  EXPECT_EQ(f.conn->Result.GetPosition(0, 0), 44);
  EXPECT_EQ(f.conn->Result.Item(1).PosCount, 2);
  EXPECT_EQ(f.conn->Result.GetPosition(1, 1), 12);
}

TEST(ResultSort, EmptyResultAndMissingConnection) {
  MixedDocs f;
  f.SetResult({});
  SortResult(f.indx->SearchSide(), *f.conn, 1);
  SortResult(f.indx->SearchSide(), *f.conn, 2);
  EXPECT_EQ(f.conn->SortState, 0);
  GridSortColumn(f.indx->SearchSide(), f.conn.get(), kColumnTitle, true);
  GridSortColumn(f.indx->SearchSide(), nullptr, kColumnTitle, true);
  EXPECT_EQ(f.conn->Result.Count(), 0);
}

TEST(ResultSort, ColumnsByDateSizeAndTitle) {
  MixedDocs f;
  struct Case {
    int column;
    bool descending;
    Ids expected;
  };
  // Unreadable id 99 sorts as date 0, size 0 and the empty text.
  const Case cases[] = {
      {kColumnDate, true, {2, 3, 1, 4, 99}},
      {kColumnDate, false, {99, 4, 1, 3, 2}},
      {kColumnSize, true, {2, 3, 1, 4, 99}},
      {kColumnSize, false, {99, 4, 1, 3, 2}},
      // Titles compare without regard to letter case.
      {kColumnTitle, true, {1, 3, 4, 2, 99}},
      {kColumnTitle, false, {99, 2, 4, 3, 1}},
      {kColumnFileName, false, {99, 1, 2, 3, 4}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("column " + std::to_string(c.column) + (c.descending ? " desc" : " asc"));
    f.SetResult({3, 99, 1, 4, 2}, {1, 2, 3, 4, 5});
    f.conn->SortState = 1;
    EXPECT_EQ(f.SortBy(c.column, c.descending), c.expected);
    EXPECT_EQ(f.conn->SortState, 1);
  }
  // Ids that name no column leave the order alone.
  f.SetResult({3, 99, 1});
  EXPECT_EQ(f.SortBy(0, true), (Ids{3, 99, 1}));
  EXPECT_EQ(f.SortBy(22, true), (Ids{3, 99, 1}));
}

TEST(ResultSort, RelevanceColumnRestoresTheWeightOrder) {
  MixedDocs f;
  f.SetResult({1, 2, 3, 4}, {10, 30, 20, 40});
  f.SortBy(kColumnTitle, true);
  f.conn->SortState = 2;
  EXPECT_EQ(f.SortBy(kColumnRelevance, true), (Ids{4, 2, 3, 1}));
  EXPECT_EQ(f.conn->SortState, 1);
  EXPECT_EQ(f.SortBy(kColumnRelevance, false), (Ids{1, 3, 2, 4}));
}

TEST(ResultSort, EqualTextsKeepTheirPreviousOrder) {
  SortFixture f;
  // 1, 3 and 5 share a title in different letter cases; 2 and 4 share
  // another one.
  ASSERT_TRUE(f.AddDoc(1, "Same title", 45001, 100));
  ASSERT_TRUE(f.AddDoc(2, "other", 45002, 100));
  ASSERT_TRUE(f.AddDoc(3, "SAME TITLE", 45003, 100));
  ASSERT_TRUE(f.AddDoc(4, "Other", 45004, 100));
  ASSERT_TRUE(f.AddDoc(5, "same title", 45005, 100));
  f.SetResult({5, 2, 1, 4, 3});
  EXPECT_EQ(f.SortBy(kColumnTitle, true), (Ids{5, 1, 3, 2, 4}));
  EXPECT_EQ(f.SortBy(kColumnTitle, false), (Ids{2, 4, 5, 1, 3}));
  f.SetResult({3, 4, 1, 2, 5});
  EXPECT_EQ(f.SortBy(kColumnTitle, false), (Ids{4, 2, 3, 1, 5}));
}

TEST(ResultSort, TextKeysAreLowerCasedBeyondAscii) {
  SortFixture f;
  // Upper-case Cyrillic and accented Latin letters sort as their lower
  // cases: "Ёлка" and "ёлка" are equal keys, "Zebra" comes before both.
  ASSERT_TRUE(f.AddDoc(1, "\xD0\x81лка", 45001, 100));
  ASSERT_TRUE(f.AddDoc(2, "Zebra", 45002, 100));
  ASSERT_TRUE(f.AddDoc(3, "\xD1\x91лка", 45003, 100));
  ASSERT_TRUE(f.AddDoc(4, "\xC3\x89t\xC3\xA9", 45004, 100));
  ASSERT_TRUE(f.AddDoc(5, "\xC3\xA9tang", 45005, 100));
  f.SetResult({3, 5, 1, 4, 2});
  // "étang" before "été" ('a' before the lead byte of 'é'), both before
  // "ёлка" (lead byte D1 after C3).
  EXPECT_EQ(f.SortBy(kColumnTitle, false), (Ids{2, 5, 4, 3, 1}));
}

TEST(ResultSort, TypeAndMailColumns) {
  SortFixture f;
  ASSERT_TRUE(f.AddDoc(1, "text doc", 45001, 100));
  ASSERT_TRUE(f.AddMail(2, "Quarterly figures", "Zoe"));
  TSpiderFile pdf = f.Doc(3, "pdf words");
  pdf.Path = "/home/u/docs/Report.PDF";
  pdf.Format = ifPdf;
  ASSERT_TRUE(f.indx->PROC_INSERT_DOC(nullptr, pdf, -1));
  ASSERT_TRUE(f.AddMail(4, "Agenda", "adam"));

  // ".pdf" < ".txt" < 0xFF "mail".
  f.SetResult({4, 1, 2, 3});
  EXPECT_EQ(f.SortBy(kColumnType, false), (Ids{3, 1, 4, 2}));
  // Subjects of mail against titles of documents.
  EXPECT_EQ(f.SortBy(kColumnTitle, false), (Ids{4, 3, 2, 1}));
  // The sender as the cell shows it ("adam <a@b.c>"); documents have none.
  EXPECT_EQ(f.SortBy(kColumnFrom, true), (Ids{2, 4, 3, 1}));

  TDocHeaderCache cache;
  std::string text;
  double number = -1, date = -1;
  New_Search_GetDocFastAndParseToField(f.indx->SearchSide(), *f.conn, 0, text, number, date,
                                       kColumnFrom, false, cache);
  EXPECT_EQ(text, "Zoe <a@b.c>");
  EXPECT_EQ(number, 0);
  EXPECT_EQ(date, -1);
}

TEST(ResultSort, MusicTimeSortsByDuration) {
  SortFixture f;
  const int32_t h3 = (3 * 3600 + 5 * 60 + 7) * 1000;
  ASSERT_TRUE(f.AddMusic(1, "long", h3));
  ASSERT_TRUE(f.AddMusic(2, "short", (4 * 60 + 1) * 1000));
  ASSERT_TRUE(f.AddMusic(3, "audiobook", (12 * 3600 + 1) * 1000));
  ASSERT_TRUE(f.AddDoc(4, "not music", 45001, 100));
  f.SetResult({1, 2, 3, 4});

  TDocHeaderCache cache;
  std::string text;
  double number = -1, date = 0;
  New_Search_GetDocFastAndParseToField(f.indx->SearchSide(), *f.conn, 0, text, number, date,
                                       kColumnTime, false, cache);
  EXPECT_EQ(text, "3:05:07");
  EXPECT_DOUBLE_EQ(number, 3.0 / 24 + 5.0 / 1440 + 7.0 / 86400);
  New_Search_GetDocFastAndParseToField(f.indx->SearchSide(), *f.conn, 3, text, number, date,
                                       kColumnTime, false, cache);
  EXPECT_EQ(text, "");
  EXPECT_EQ(number, 0);

  EXPECT_EQ(f.SortBy(kColumnTime, true), (Ids{3, 1, 2, 4}));
  EXPECT_EQ(f.SortBy(kColumnTime, false), (Ids{4, 2, 1, 3}));
  EXPECT_EQ(f.SortBy(kColumnArtist, false), (Ids{4, 2, 1, 3}));  // equal: order kept
  EXPECT_EQ(f.SortBy(kColumnTitle, false), (Ids{3, 1, 4, 2}));
}

// A result holding every document has its records read in id order through
// the cache; the order must be the one the keys give (equal keys in the
// result's order), records in the file and in memory alike.
TEST(ResultSort, LargeResultReadsThroughTheCache) {
  SortFixture f;
  const int kDocs = 1300;  // more than one cache fill
  std::vector<std::string> titles(kDocs + 1);
  for (int n = 1; n <= kDocs; ++n) {
    // Distinct titles in an order unrelated to the ids, plus a run of equal
    // ones.
    titles[n] = n % 100 == 0 ? "equal" : "t" + std::to_string((n * 7919) % 10007);
    ASSERT_TRUE(f.AddDoc(n, titles[n], 45000 + (n * 37) % 1000, 1024 * (n % 50)));
    if (n == 900) {
      ASSERT_TRUE(f.Save());
    }
  }
  ASSERT_GT(f.indx->Store().GetLiveDocCount(f.conn.get()), kDocs / 2);
  Ids shuffled;
  for (int n = kDocs; n >= 1; --n) shuffled.push_back(n);
  std::rotate(shuffled.begin(), shuffled.begin() + 417, shuffled.end());

  f.SetResult(shuffled);
  Ids got = f.SortBy(kColumnTitle, false);
  Ids want(shuffled);
  // Equal titles keep the result's order although the records were read in
  // id order.
  std::stable_sort(want.begin(), want.end(),
                   [&](int32_t a, int32_t b) { return titles[a] < titles[b]; });
  EXPECT_EQ(got, want);

  f.SetResult(shuffled);
  got = f.SortBy(kColumnSize, true);
  ASSERT_EQ(got.size(), static_cast<size_t>(kDocs));
  for (size_t i = 1; i < got.size(); ++i) ASSERT_GE(got[i - 1] % 50, got[i] % 50) << "at " << i;

  // A small result takes the row-by-row path and gives the same order.
  Ids part(shuffled.begin(), shuffled.begin() + 200);
  f.SetResult(part);
  got = f.SortBy(kColumnTitle, true);
  Ids want_part(part);
  std::stable_sort(want_part.begin(), want_part.end(),
                   [&](int32_t a, int32_t b) { return titles[a] > titles[b]; });
  EXPECT_EQ(got, want_part);
}

TEST(ResultSort, KindsAndTextComparison) {
  EXPECT_EQ(SortKinds(6), TSortKind::Date);
  for (int id : {5, 10, 15}) EXPECT_EQ(SortKinds(id), TSortKind::Number) << id;
  for (int id : {1, 2, 3, 4, 7, 8, 9, 11, 12, 13, 14, 16, 17, 18, 19, 20, 21})
    EXPECT_EQ(SortKinds(id), TSortKind::Text) << id;
  for (int id : {0, -1, 22}) EXPECT_EQ(SortKinds(id), TSortKind::None) << id;

  EXPECT_EQ(CompareKeyText("abc", "ABC"), 0);
  EXPECT_LT(CompareKeyText("ab", "abc"), 0);
  EXPECT_GT(CompareKeyText("b", "Abc"), 0);
  EXPECT_LT(CompareKeyText("", "a"), 0);
  EXPECT_GT(CompareKeyText("\xC3\xA9", "z"), 0);
  EXPECT_LT(CompareKeyText("_x", "Abc"), 0);
  EXPECT_GT(CompareKeyText("Z", "[x"), 0);
  EXPECT_GT(CompareKeyTextDesc("ab", "abc"), 0);
  EXPECT_EQ(CompareKeyTextDesc("x", "X"), 0);
}
