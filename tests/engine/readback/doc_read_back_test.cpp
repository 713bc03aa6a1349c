// Stored-document read-back on a search connection: records, snippets and
// whole texts of saved and unsaved documents with their hits, the header
// cache, damaged entries, and reading while the indexing side inserts,
// saves and merges.
#include "engine/readback/doc_read_back.h"

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "engine/common/indx_fields.h"
#include "engine/search/indx_search.h"
#include "engine/words/text_filters.h"
#include "platform/little_endian.h"
#include "platform/utf8.h"
#include "test_support/store_door.h"

namespace {

// Filler words with Word at byte At, Size bytes in all.
std::string TextWith(const std::string& Word, size_t At, size_t Size) {
  std::string t;
  while (t.size() < At) t += "filler ";
  t.resize(At);
  t.back() = ' ';
  t += Word + " ";
  while (t.size() < Size) t += "filler ";
  t.resize(Size);
  return t;
}

struct ReadBackFixture {
  ReadBackFixture() { conn = fx.indx->GetOrOpenConnection("", "user", nullptr, nullptr); }

  // Query terms given by their normal forms.
  void SetTerms(std::initializer_list<const char*> Words) {
    platform::RecursiveLockGuard g(conn->Lock);
    conn->Terms.clear();
    for (const char* w : Words) {
      conn->Terms.push_back(std::make_unique<TQueryTerm>());
      conn->Terms.back()->Text = w;
    }
  }
  // The result: one item per document id, with the given positions.
  void SetResult(const std::vector<std::pair<int32_t, std::vector<uint16_t>>>& Items) {
    platform::RecursiveLockGuard g(conn->Lock);
    ASSERT_TRUE(conn->Result.SetSize(static_cast<int32_t>(Items.size()) + 1, 1000, false));
    for (const auto& [id, pos] : Items) {
      conn->Result.Add(TFindDocItem{id, 0, 0, 1}, false);
      if (!pos.empty()) {
        conn->Result.SetPositions(conn->Result.Count() - 1, pos.data(), 0,
                                  static_cast<int32_t>(pos.size()));
      }
    }
  }
  // Turns the debug log on, into the test's folder.
  void LogOn() {
    fx.conf.Log.SetFolder(fx.dir.str());
    fx.conf.Log.SetEnabled(true);
  }
  std::string LogText() { return ReadWholeFile(fx.conf.Log.FileName()); }

  IndxFixture fx;
  std::shared_ptr<TIndx_Search> conn;
};

struct Hit {
  int32_t pos;
  int len;
  int color;
  bool operator==(const Hit&) const = default;
};
std::ostream& operator<<(std::ostream& os, const Hit& h) {
  return os << "{" << h.pos << "," << h.len << "," << h.color << "}";
}
std::vector<Hit> HitsOf(const THitList& l) {
  std::vector<Hit> out;
  for (const THitRec& r : l.Recs) out.push_back({r.Pos, r.Len, r.Color});
  return out;
}

uint16_t Block(size_t ZeroBasedByte) {
  return BodyBlockPosition(ZeroBasedByte + 1, icDocuments);
}

// Overwrites Count bytes of a file at Offset.
void Patch(const std::string& File, uint64_t Offset, const std::string& Bytes) {
  std::fstream f(File, std::ios::in | std::ios::out | std::ios::binary);
  f.seekp(static_cast<std::streamoff>(Offset));
  f.write(Bytes.data(), static_cast<std::streamsize>(Bytes.size()));
}

}  // namespace

TEST(DocReadBack, FullTextOfSavedAndUnsavedDocumentsWithHitsPerTerm) {
  ReadBackFixture t;
  const std::string saved = TextWith("needle", 4000, 7000);
  ASSERT_TRUE(t.fx.Insert(1, saved));
  ASSERT_TRUE(t.fx.Save());
  const std::string unsaved = "a short needle text with threads";
  ASSERT_TRUE(t.fx.Insert(2, unsaved));
  t.SetTerms({"needl", "thread"});
  // Item 1 lists both terms; item 0 only the first.
  t.SetResult({{1, {0, Block(4000), Block(4000)}}, {2, {0, 1, 1, 1}}});

  TDocView view;
  ASSERT_TRUE(New_Search_READDOCFULL(t.fx.indx->SearchSide(), t.conn.get(), 0, view));
  EXPECT_EQ(view.DocRec.DocId, 1);
  EXPECT_EQ(view.Text, t.fx.StoredText(1));
  EXPECT_EQ(view.Text.substr(0, saved.size()), saved);
  EXPECT_EQ(HitsOf(view.Hits), (std::vector<Hit>{{4001, 6, 1}}));
  EXPECT_EQ(view.Hits.HitsAllocated, 600);  // grow step of 100 records

  ASSERT_TRUE(New_Search_READDOCFULL(t.fx.indx->SearchSide(), t.conn.get(), 1, view));
  EXPECT_EQ(view.DocRec.DocId, 2);
  EXPECT_EQ(view.Text, unsaved + " ");
  EXPECT_EQ(HitsOf(view.Hits), (std::vector<Hit>{{9, 6, 1}, {26, 7, 2}}));

  // Positions outside the result, and no connection.
  EXPECT_FALSE(New_Search_READDOCFULL(t.fx.indx->SearchSide(), t.conn.get(), 2, view));
  EXPECT_EQ(view.DocRec.Title, kDocUnavailableTitle);
  EXPECT_TRUE(view.Text.empty());
  EXPECT_FALSE(New_Search_READDOCFULL(t.fx.indx->SearchSide(), t.conn.get(), -1, view));
  EXPECT_FALSE(New_Search_READDOCFULL(t.fx.indx->SearchSide(), nullptr, 0, view));
}

TEST(DocReadBack, SnippetOfSavedAndUnsavedDocuments) {
  ReadBackFixture t;
  ASSERT_TRUE(t.fx.Insert(1, TextWith("needle", 4000, 7000)));
  ASSERT_TRUE(t.fx.Save());
  ASSERT_TRUE(t.fx.Insert(2, "tiny needle"));
  ASSERT_TRUE(t.fx.Insert(3, TextWith("threads", 600, 2000)));
  t.SetTerms({"needl", "thread"});
  t.SetResult({{1, {0, Block(4000), Block(4000)}},
               {2, {0, 1, 1}},
               {3, {1, Block(600), Block(600)}},
               {2, {}}});

  TDocView view;
  ASSERT_TRUE(New_Search_READDOCFRAGMENT_Bool(t.fx.indx->SearchSide(), t.conn.get(), 0, view));
  EXPECT_EQ(view.DocRec.DocId, 1);
  EXPECT_EQ(view.Text.size(), 250u);
  const int32_t local = 4000 - view.SnippetStart + 1;
  EXPECT_EQ(HitsOf(view.Hits), (std::vector<Hit>{{local, 6, 1}, {view.SnippetStart, 0, 0}}));
  EXPECT_EQ(view.Text.substr(static_cast<size_t>(local - 1), 6), "needle");
  EXPECT_EQ(view.Text, t.fx.StoredText(1).substr(static_cast<size_t>(view.SnippetStart), 250));

  // Unsaved, shorter than a snippet: the whole text from 0.
  ASSERT_TRUE(New_Search_READDOCFRAGMENT_Bool(t.fx.indx->SearchSide(), t.conn.get(), 1, view));
  EXPECT_EQ(view.DocRec.DocId, 2);
  EXPECT_EQ(view.Text, "tiny needle ");
  EXPECT_EQ(view.SnippetStart, 0);
  EXPECT_EQ(HitsOf(view.Hits), (std::vector<Hit>{{6, 6, 1}, {0, 0, 0}}));

  // Unsaved, a second term's colour.
  ASSERT_TRUE(New_Search_READDOCFRAGMENT_Bool(t.fx.indx->SearchSide(), t.conn.get(), 2, view));
  ASSERT_EQ(view.Hits.Recs.size(), 2u);
  EXPECT_EQ(view.Hits.Recs[0].Color, 2);
  EXPECT_EQ(view.Text.substr(static_cast<size_t>(view.Hits.Recs[0].Pos - 1), 7), "threads");

  // Without positions: the start of the text, no hits, no marker.
  ASSERT_TRUE(New_Search_READDOCFRAGMENT_Bool(t.fx.indx->SearchSide(), t.conn.get(), 3, view));
  EXPECT_EQ(view.Text, "tiny needle ");
  EXPECT_TRUE(view.Hits.Recs.empty());

  EXPECT_FALSE(New_Search_READDOCFRAGMENT_Bool(t.fx.indx->SearchSide(), t.conn.get(), 4, view));
  EXPECT_EQ(view.DocRec.Title, kDocUnavailableTitle);

  // Saved while the connection stays open: the next reads find the records
  // and texts in the files that grew, and memory is empty.
  ASSERT_TRUE(t.fx.Save());
  ASSERT_EQ(t.fx.indx->Store().GetMemory().DocCount(), 0);
  ASSERT_TRUE(New_Search_READDOCFRAGMENT_Bool(t.fx.indx->SearchSide(), t.conn.get(), 1, view));
  EXPECT_EQ(view.DocRec.DocId, 2);
  EXPECT_EQ(view.Text, "tiny needle ");
  EXPECT_EQ(HitsOf(view.Hits), (std::vector<Hit>{{6, 6, 1}, {0, 0, 0}}));
  ASSERT_TRUE(New_Search_READDOCFRAGMENT_Bool(t.fx.indx->SearchSide(), t.conn.get(), 2, view));
  EXPECT_EQ(view.DocRec.DocId, 3);
  ASSERT_EQ(view.Hits.Recs.size(), 2u);
  EXPECT_EQ(view.Text.substr(static_cast<size_t>(view.Hits.Recs[0].Pos - 1), 7), "threads");
}

TEST(DocReadBack, WindowPastTheFragmentTableUsesTheLastFragment) {
  // 3,500 bytes: one fragment of 3,000 and a last one of the rest. Block 200
  // computes to fragment 7, which the table does not have.
  ReadBackFixture t;
  ASSERT_TRUE(t.fx.Insert(1, TextWith("needle", 10, 3500)));
  t.SetTerms({"needl"});
  t.SetResult({{1, {0, 200, 200}}});
  TDocView view;
  ASSERT_TRUE(New_Search_READDOCFRAGMENT_Bool(t.fx.indx->SearchSide(), t.conn.get(), 0, view));
  const std::string stored = t.fx.StoredText(1);
  EXPECT_EQ(view.SnippetStart, static_cast<int32_t>(stored.size()) - 250);
  EXPECT_EQ(view.Text, stored.substr(stored.size() - 250));
}

TEST(DocReadBack, MultiByteTextKeepsByteHitsAndWholeCharacters) {
  // 11-byte words: the 3,000-byte fragment boundary falls inside a character.
  ReadBackFixture t;
  std::string text;
  while (text.size() < 3300) text += "кошка ";
  text += "needle ";
  while (text.size() < 7000) text += "кошка ";
  const size_t at = text.find("needle");
  ASSERT_TRUE(t.fx.Insert(1, text));
  ASSERT_TRUE(t.fx.Save());
  t.SetTerms({"needl", "кошк"});
  t.SetResult({{1, {0, Block(at), Block(at)}}, {1, {1, 31, 31}}});
  TDocView view;
  ASSERT_TRUE(New_Search_READDOCFRAGMENT_Bool(t.fx.indx->SearchSide(), t.conn.get(), 0, view));
  EXPECT_TRUE(platform::IsValidUtf8(view.Text));
  ASSERT_EQ(view.Hits.Recs.size(), 2u);
  EXPECT_EQ(view.Text.substr(static_cast<size_t>(view.Hits.Recs[0].Pos - 1), 6), "needle");
  // A window at the start of the second fragment: the split character at
  // the cut becomes a blank, every hit covers a whole word.
  ASSERT_TRUE(New_Search_READDOCFRAGMENT_Bool(t.fx.indx->SearchSide(), t.conn.get(), 1, view));
  EXPECT_EQ(view.SnippetStart, 3000);
  EXPECT_TRUE(platform::IsValidUtf8(view.Text));
  ASSERT_GT(view.Hits.Recs.size(), 2u);
  for (size_t i = 0; i + 1 < view.Hits.Recs.size(); ++i) {
    EXPECT_EQ(view.Hits.Recs[i].Len, 10);
    EXPECT_EQ(view.Hits.Recs[i].Color, 2);
    EXPECT_EQ(view.Text.substr(static_cast<size_t>(view.Hits.Recs[i].Pos - 1), 10), "кошка");
  }
  ASSERT_TRUE(New_Search_READDOCFULL(t.fx.indx->SearchSide(), t.conn.get(), 0, view));
  EXPECT_EQ(view.Text, text);
  ASSERT_EQ(view.Hits.Recs.size(), 1u);
  EXPECT_EQ(view.Hits.Recs[0].Pos, static_cast<int32_t>(at) + 1);
}

TEST(DocReadBack, SingleFragmentsFromFileAndMemory) {
  ReadBackFixture t;
  ASSERT_TRUE(t.fx.Insert(1, TextWith("needle", 4000, 7000)));
  ASSERT_TRUE(t.fx.Save());
  ASSERT_TRUE(t.fx.Insert(2, TextWith("needle", 100, 4000)));
  for (int32_t id : {1, 2}) {
    TIndxDocRec rec;
    ASSERT_TRUE(t.fx.indx->Store().ReadDocRecord(id, rec));
    size_t len = 0;
    ASSERT_TRUE(ReadBinFragment(t.fx.indx->SearchSide(), *t.conn, rec, 2, len)) << id;
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(t.conn->Bins.Buf3.data()), len),
              t.fx.StoredText(id).substr(3000, 3000))
        << id;
    const uint32_t count = rec.CoordBytes / 4;
    ASSERT_TRUE(ReadBinFragment(t.fx.indx->SearchSide(), *t.conn, rec, count, len));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(t.conn->Bins.Buf3.data()), len),
              t.fx.StoredText(id).substr((count - 1) * 3000))
        << id;
    EXPECT_FALSE(ReadBinFragment(t.fx.indx->SearchSide(), *t.conn, rec, count + 1, len));
    EXPECT_FALSE(ReadBinFragment(t.fx.indx->SearchSide(), *t.conn, rec, 0, len));
  }
}

TEST(DocReadBack, HeaderOfSavedAndUnsavedDocuments) {
  ReadBackFixture t;
  ASSERT_TRUE(t.fx.Insert(1, "first"));
  ASSERT_TRUE(t.fx.Save());
  ASSERT_TRUE(t.fx.Insert(2, "second"));
  TDocHeaderCache cache;
  TDocView view;
  for (bool use_cache : {false, true}) {
    ASSERT_TRUE(
        New_Search_READDOCHEADER(t.fx.indx->SearchSide(), t.conn.get(), 1, view, use_cache, cache));
    EXPECT_EQ(view.DocRec.Name, "/home/u/docs/file1.txt");
    ASSERT_TRUE(
        New_Search_READDOCHEADER(t.fx.indx->SearchSide(), t.conn.get(), 2, view, use_cache, cache));
    EXPECT_EQ(view.DocRec.Name, "/home/u/docs/file2.txt");
    EXPECT_FALSE(
        New_Search_READDOCHEADER(t.fx.indx->SearchSide(), t.conn.get(), 3, view, use_cache, cache));
    EXPECT_EQ(view.DocRec.Title, kDocUnavailableTitle);
    EXPECT_FALSE(
        New_Search_READDOCHEADER(t.fx.indx->SearchSide(), t.conn.get(), 0, view, use_cache, cache));
  }
}

TEST(DocReadBack, HeaderCacheServesOnlyRecordsItRead) {
  ReadBackFixture t;
  for (int n = 1; n <= 5; ++n) ASSERT_TRUE(t.fx.Insert(n, "doc " + std::to_string(n)));
  ASSERT_TRUE(t.fx.Save());
  TDocHeaderCache cache;
  cache.Capacity = 10;
  TDocView view;
  // Near the end of the file only the records left are read.
  ASSERT_TRUE(
      New_Search_READDOCHEADER(t.fx.indx->SearchSide(), t.conn.get(), 4, view, true, cache));
  EXPECT_EQ(cache.FirstId, 4);
  EXPECT_EQ(cache.Count, 2);
  // The next id comes from the same fill.
  ASSERT_TRUE(
      New_Search_READDOCHEADER(t.fx.indx->SearchSide(), t.conn.get(), 5, view, true, cache));
  EXPECT_EQ(view.DocRec.DocId, 5);
  EXPECT_EQ(cache.FirstId, 4);

  for (int n = 6; n <= 8; ++n) ASSERT_TRUE(t.fx.Insert(n, "doc " + std::to_string(n)));
  ASSERT_TRUE(t.fx.Save());
  // Ids 6 to 8 lie inside FirstId .. FirstId + Capacity - 1 but were never
  // read: the cache is filled again from 6.
  ASSERT_TRUE(
      New_Search_READDOCHEADER(t.fx.indx->SearchSide(), t.conn.get(), 7, view, true, cache));
  EXPECT_EQ(view.DocRec.DocId, 7);
  EXPECT_EQ(view.DocRec.Name, "/home/u/docs/file7.txt");
  EXPECT_EQ(cache.FirstId, 7);
  EXPECT_EQ(cache.Count, 2);
  // Going back refills from the lower id.
  ASSERT_TRUE(
      New_Search_READDOCHEADER(t.fx.indx->SearchSide(), t.conn.get(), 1, view, true, cache));
  EXPECT_EQ(view.DocRec.DocId, 1);
  EXPECT_EQ(cache.Count, 8);
  // A shrunk buffer is never read past.
  cache.Buffer.resize(kDocRecSize);
  ASSERT_TRUE(
      New_Search_READDOCHEADER(t.fx.indx->SearchSide(), t.conn.get(), 3, view, true, cache));
  EXPECT_EQ(view.DocRec.DocId, 3);
}

TEST(DocReadBack, DamagedEntriesGiveFalseWithALogLine) {
  ReadBackFixture t;
  ASSERT_TRUE(t.fx.Insert(1, TextWith("needle", 4000, 7000)));
  ASSERT_TRUE(t.fx.Insert(2, TextWith("needle", 100, 500)));
  ASSERT_TRUE(t.fx.Save());
  t.SetTerms({"needl"});
  t.SetResult({{1, {0, Block(4000), Block(4000)}}, {1, {0, 1, 1}}, {2, {}}});
  TIndxDocRec rec;
  ASSERT_TRUE(t.fx.indx->Store().ReadDocRecord(1, rec));
  const std::string b = t.fx.dir.str() + "1_b";
  {
    // The start of the second fragment overwritten.
    const std::string table = ReadWholeFile(b).substr(rec.BinOffset, rec.CoordBytes);
    const uint32_t second = platform::le::Get32(reinterpret_cast<const uint8_t*>(table.data()) + 4);
    Patch(b, rec.BinOffset + rec.CoordBytes + second, std::string(8, '\xff'));
  }
  // Document 2 claims 2 GB of fragments: nothing is allocated for them.
  uint8_t big[4];
  platform::le::Put32(big, 0x7FFFFFF0u);
  Patch(t.fx.dir.str() + "1_d", kDocRecSize + kDocRecFragmentBytesOffset,
        std::string(reinterpret_cast<const char*>(big), 4));
  t.LogOn();

  TDocView view;
  EXPECT_FALSE(New_Search_READDOCFRAGMENT_Bool(t.fx.indx->SearchSide(), t.conn.get(), 0, view));
  EXPECT_TRUE(view.Text.empty());
  EXPECT_TRUE(view.Hits.Recs.empty());
  EXPECT_EQ(view.DocRec.Title, kDocUnavailableTitle);
  EXPECT_NE(t.LogText().find("Exception TINDX.New_Search_READDOCFRAGMENT_Bool 3"),
            std::string::npos);
  // A fragment that does not inflate is damage: the index needs a rebuild.
  EXPECT_NE(t.LogText().find("Damaged index file \"" + b +
                             "\": text of record 1: fragment 2 does not inflate"),
            std::string::npos);
  EXPECT_TRUE(t.fx.indx->Store().IndexDamaged());
  // The first fragment is sound: its snippet still reads.
  ASSERT_TRUE(New_Search_READDOCFRAGMENT_Bool(t.fx.indx->SearchSide(), t.conn.get(), 1, view));
  EXPECT_EQ(view.Text.size(), 250u);

  EXPECT_FALSE(New_Search_READDOCFULL(t.fx.indx->SearchSide(), t.conn.get(), 0, view));
  EXPECT_TRUE(view.Text.empty());
  EXPECT_NE(t.LogText().find("Exception TINDX.New_Search_READDOCFULL 6"), std::string::npos);

  // The record itself fails its check against "_b", before any read of its
  // entry.
  EXPECT_FALSE(New_Search_READDOCFULL(t.fx.indx->SearchSide(), t.conn.get(), 2, view));
  EXPECT_NE(t.LogText().find("Exception TINDX.New_Search_READDOCFULL 1"), std::string::npos);
  EXPECT_NE(t.LogText().find("Damaged index file \"" + b + "\": text of record 2"),
            std::string::npos);
  EXPECT_TRUE(t.fx.indx->Store().IndexDamaged());
  EXPECT_FALSE(New_Search_READDOCFRAGMENT_Bool(t.fx.indx->SearchSide(), t.conn.get(), 2, view));
  EXPECT_NE(t.LogText().find("Exception TINDX.New_Search_READDOCFRAGMENT_Bool 4"),
            std::string::npos);
  EXPECT_EQ(view.DocRec.Title, kDocUnavailableTitle);
  EXPECT_LT(t.conn->Bins.Buf2.size(), 1000000u);
}

TEST(DocReadBack, ClosedConnectionReadsNothing) {
  ReadBackFixture t;
  ASSERT_TRUE(t.fx.Insert(1, "some text"));
  ASSERT_TRUE(t.fx.Save());
  t.SetResult({{1, {}}});
  ASSERT_TRUE(t.fx.indx->CloseSearchConnection(std::string(), t.conn, nullptr));
  TDocView view;
  TDocHeaderCache cache;
  EXPECT_FALSE(
      New_Search_READDOCHEADER(t.fx.indx->SearchSide(), t.conn.get(), 1, view, false, cache));
  EXPECT_FALSE(New_Search_READDOCFULL(t.fx.indx->SearchSide(), t.conn.get(), 0, view));
  EXPECT_FALSE(New_Search_READDOCFRAGMENT_Bool(t.fx.indx->SearchSide(), t.conn.get(), 0, view));
}

TEST(DocReadBack, HighlightFieldUsesTheColumnsTerms) {
  ReadBackFixture t;
  t.SetTerms({"report", "run"});
  TColumnTerms column;
  THitList hits;
  EXPECT_FALSE(
      HighlightField(t.fx.indx->SearchSide(), t.conn.get(), "running report", hits, column));
  EXPECT_TRUE(hits.Recs.empty());
  column.Count = 1;
  column.Terms[0] = 1;
  ASSERT_TRUE(
      HighlightField(t.fx.indx->SearchSide(), t.conn.get(), "running report", hits, column));
  EXPECT_EQ(HitsOf(hits), (std::vector<Hit>{{1, 7, 2}}));
}

TEST(DocReadBack, RowColumnTermsJoinBodyAndColumnTerms) {
  ReadBackFixture t;
  t.SetTerms({"run", "report", "run", "title"});
  TColumnMapTable ids{};
  TColumnHitLists lists{};
  ids[icDocuments - 1] = {2, 1, 3};  // title, folder
  lists[0] = {3, 1, 2, 3};           // title lists terms 1, 2, 3; 2 repeats body term 0
  lists[2] = {1, 3};
  lists[5] = {1, 1};  // date: not a column of a document row here
  t.SetResult({{1, {0, 5, 9}}, {1, {}}});
  std::array<TColumnTerms, kDocViewColumns> out{};
  auto list = [&](size_t c) {
    return std::vector<uint16_t>(out[c].Terms.begin(), out[c].Terms.begin() + out[c].Count);
  };
  BuildRowColumnTerms(t.fx.indx->SearchSide(), t.conn.get(), 0, icDocuments, ids, lists, out);
  EXPECT_EQ(list(0), (std::vector<uint16_t>{0, 1, 3}));
  EXPECT_EQ(list(2), (std::vector<uint16_t>{0, 3}));
  EXPECT_TRUE(list(5).empty());

  // Without body terms every column gets the connection's list.
  out = {};
  BuildRowColumnTerms(t.fx.indx->SearchSide(), t.conn.get(), 1, icDocuments, ids, lists, out);
  EXPECT_EQ(list(0), (std::vector<uint16_t>{1, 2, 3}));
  EXPECT_EQ(list(5), (std::vector<uint16_t>{1}));
}

// A search thread reads records, snippets and whole texts in a loop while
// the indexing side inserts documents and saves them (merging the word
// lists and joining segments, which swap files under the connection). Every
// read of a document that exists gives that document, whole.
TEST(DocReadBack, ReadingWhileTheIndexInsertsAndSaves) {
  ReadBackFixture t;
  constexpr int kDocs = 240;
  auto text_of = [](int n) { return GeneratedText(n, 500) + " "; };
  std::atomic<int> published{0};
  std::atomic<bool> done{false};
  std::atomic<long> reads{0};
  std::vector<std::string> failures;

  std::thread reader([&] {
    TDocHeaderCache cache;
    cache.Capacity = 16;
    TDocView view;
    unsigned seed = 7;
    while (!done.load()) {
      const int top = published.load();
      if (top == 0) {
        std::this_thread::yield();
        continue;
      }
      seed = seed * 1103515245u + 12345u;
      const int id = 1 + static_cast<int>((seed >> 8) % static_cast<unsigned>(top));
      const std::string name = "/home/u/docs/file" + std::to_string(id) + ".txt";
      const std::string text = text_of(id);
      {
        platform::RecursiveLockGuard g(t.conn->Lock);
        t.conn->Result.SetSize(1, TFINDDOCS::kNoPositions, false);
        t.conn->Result.Add(TFindDocItem{id, 0, 0, 1}, false);
      }
      auto check = [&](bool ok, const char* what) {
        if (!ok || view.DocRec.DocId != id || view.DocRec.Name != name)
          failures.push_back(std::string(what) + " of " + std::to_string(id));
      };
      check(New_Search_READDOCHEADER(t.fx.indx->SearchSide(), t.conn.get(), id, view,
                                     (seed & 1) != 0, cache),
            "header");
      check(New_Search_READDOCFULL(t.fx.indx->SearchSide(), t.conn.get(), 0, view), "full");
      if (view.Text != text) failures.push_back("text of " + std::to_string(id));
      check(New_Search_READDOCFRAGMENT_Bool(t.fx.indx->SearchSide(), t.conn.get(), 0, view),
            "snippet");
      std::string want;
      FilterText(std::string_view(text).substr(0, 250), false, false, want);
      if (view.Text != want) failures.push_back("snippet text of " + std::to_string(id));
      ++reads;
      if (failures.size() > 20) break;
    }
  });

  // The indexing side; a failed step stops it (the reader is still joined).
  auto index_all = [&] {
    for (int n = 1; n <= kDocs; ++n) {
      if (!t.fx.Insert(n, GeneratedText(n, 500))) return false;
      published.store(n);
      if (n % 20 == 0 && !t.fx.Save()) return false;
    }
    return true;
  };
  EXPECT_TRUE(index_all());
  // Give the reader a last look at the saved state.
  const long before = reads.load();
  while (reads.load() < before + 20 && failures.empty()) std::this_thread::yield();
  done.store(true);
  reader.join();
  EXPECT_TRUE(failures.empty()) << failures.size() << " failures, first: " << failures[0];
  EXPECT_GT(reads.load(), 20);
}

// The readers mark their use of the connection: while a close waits for
// the thread serving it (its files still open), a reader on another thread
// is refused, and the serving thread itself still reads.
TEST(DocReadBack, ReadersAreRefusedAConnectionBeingClosed) {
  ReadBackFixture t;
  ASSERT_TRUE(t.fx.Insert(1, TextWith("needle", 10, 4000)));
  ASSERT_TRUE(t.fx.Save());
  t.SetResult({{1, {}}});
  TDocView view;
  TDocHeaderCache cache;
  ASSERT_TRUE(
      New_Search_READDOCHEADER(t.fx.indx->SearchSide(), t.conn.get(), 1, view, false, cache));
  const TIndxDocRec rec = view.DocRec;
  std::atomic<bool> serving{false}, closing{false};
  bool own_reads = false;
  std::thread server([&] {
    TSearchConnUse use(t.conn);
    serving = true;
    while (!closing) std::this_thread::yield();
    TDocView view;
    own_reads = New_Search_READDOCFULL(t.fx.indx->SearchSide(), t.conn.get(), 0, view) &&
                New_Search_READDOCFRAGMENT_Bool(t.fx.indx->SearchSide(), t.conn.get(), 0, view);
  });
  while (!serving) std::this_thread::yield();
  std::thread closer([&] { t.fx.indx->CloseSearchConnection("", t.conn, nullptr); });
  while (!t.conn->IsClosed()) std::this_thread::yield();
  size_t length = 0;
  EXPECT_FALSE(
      New_Search_READDOCHEADER(t.fx.indx->SearchSide(), t.conn.get(), 1, view, false, cache));
  EXPECT_FALSE(New_Search_READDOCFULL(t.fx.indx->SearchSide(), t.conn.get(), 0, view));
  EXPECT_FALSE(New_Search_READDOCFRAGMENT_Bool(t.fx.indx->SearchSide(), t.conn.get(), 0, view));
  EXPECT_FALSE(ReadBinFragment(t.fx.indx->SearchSide(), *t.conn, rec, 1, length));
  closing = true;
  server.join();
  closer.join();
  EXPECT_TRUE(own_reads);
}
