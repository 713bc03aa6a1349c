// A term's documents from the main pair and memory through a search
// connection: order, positions, filters, and searches running while
// documents are inserted and saved.
#include "engine/search/word_lookup.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "engine/common/indx_conf_base.h"
#include "engine/search/indx_search.h"
#include "engine/search/query_eval.h"
#include "engine/search/query_term.h"
#include "test_support/store_door.h"

namespace {

struct LookupFixture : IndxFixture {
  std::shared_ptr<TIndx_Search> conn = indx->GetOrOpenConnection("", "", nullptr, nullptr);

  TQueryTerm Term(const std::string& word) {
    TQueryTerm t;
    t.WordId = WordId(word);
    return t;
  }
  std::vector<int32_t> Ids(const std::string& word, bool unfiltered = false) {
    TQueryTerm t = Term(word);
    std::vector<int32_t> out;
    if (!indx->New_Search_WORD_DOCS(conn.get(), t, unfiltered)) {
      EXPECT_EQ(t.Docs, nullptr);
      EXPECT_EQ(t.DocCount, 0);
      return out;
    }
    for (int32_t i = 0; i < t.Docs->Count(); ++i) out.push_back(t.Docs->Item(i).DocId);
    return out;
  }
  void Delete(int32_t id) {
    TIndxLockGuard lock(indx->Store(), TIndxLockKind::Full);
    ASSERT_TRUE(indx->Store().GetSearchDocs().AddDeletedId(id, true));
  }
};

using Ids = std::vector<int32_t>;

// Each item of a set as {id, weight, positions...}.
std::vector<std::vector<int32_t>> Items(const TFINDDOCS& r) {
  std::vector<std::vector<int32_t>> out;
  for (int32_t i = 0; i < r.Count(); ++i) {
    std::vector<int32_t> v{r.Item(i).DocId, r.Item(i).Weight};
    for (int32_t j = 0; j < r.Item(i).PosCount; ++j) v.push_back(r.GetPosition(i, j));
    out.push_back(v);
  }
  return out;
}

}  // namespace

TEST(WordLookup, FilesFirstThenMemoryWithPositionsAndCounts) {
  LookupFixture f;
  ASSERT_TRUE(f.Insert(1, "alpha bravo alpha"));
  ASSERT_TRUE(f.Insert(2, "bravo"));
  ASSERT_TRUE(f.Save());
  ASSERT_TRUE(f.Insert(3, "alpha charlie"));
  EXPECT_EQ(f.Ids("alpha"), (Ids{1, 3}));
  EXPECT_EQ(f.Ids("charlie"), (Ids{3}));   // only in memory
  EXPECT_EQ(f.Ids("bravo"), (Ids{1, 2}));  // only in the files
  EXPECT_EQ(f.Ids("zulu"), Ids{});

  TQueryTerm t = f.Term("alpha");
  ASSERT_TRUE(f.indx->New_Search_WORD_DOCS(f.conn.get(), t, false));
  EXPECT_EQ(t.DocCount, 2);
  EXPECT_EQ(t.PosCount, 3);
  ASSERT_EQ(t.Docs->Count(), 2);
  EXPECT_EQ(t.Docs->Item(0).PosCount, 2);
  EXPECT_EQ(t.Docs->Item(1).PosCount, 1);
  EXPECT_LE(t.Docs->GetPosition(0, 0), t.Docs->GetPosition(0, 1));
  EXPECT_EQ(t.Docs->Item(0).Weight, 1);
  int32_t index = -1;
  EXPECT_TRUE(t.Docs->Find(3, index));
  EXPECT_EQ(index, 1);

  f.indx->ResetTerm(t);
  EXPECT_EQ(t.Docs, nullptr);
  EXPECT_EQ(t.DocCount, 0);
}

TEST(WordLookup, DeletedDocumentsNeverCountWhetherOrNotLiveUpdatesAreFollowed) {
  LookupFixture f;
  for (int n = 1; n <= 2; ++n) ASSERT_TRUE(f.Insert(n, "alpha"));
  ASSERT_TRUE(f.Save());
  for (int n = 3; n <= 4; ++n) ASSERT_TRUE(f.Insert(n, "alpha"));
  f.Delete(2);
  f.Delete(4);
  f.indx->Store().SetLivePossible(true);
  EXPECT_EQ(f.Ids("alpha"), (Ids{1, 3}));
  f.indx->Store().SetLivePossible(false);
  EXPECT_EQ(f.Ids("alpha"), (Ids{1, 3}));
  EXPECT_EQ(f.Ids("alpha", true), (Ids{1, 2, 3, 4}));
}

TEST(WordLookup, DocumentBeingInsertedOnlyInTheSpecialSearch) {
  LookupFixture f;
  for (int n = 1; n <= 3; ++n) ASSERT_TRUE(f.Insert(n, "alpha"));
  f.indx->Store().SetInsertingDocId(3);
  EXPECT_EQ(f.Ids("alpha"), (Ids{1, 2}));
  TQueryTerm t = f.Term("alpha");
  ASSERT_TRUE(f.indx->New_Search_WORD_DOCS(f.conn.get(), t, true));
  EXPECT_EQ(t.Docs->Count(), 3);
  EXPECT_EQ(t.Docs->HashSize(), 0);  // the special search gets no hash
  f.indx->Store().SetInsertingDocId(0);
  // Only the document being inserted lists the word: nothing passes.
  ASSERT_TRUE(f.Insert(4, "solo"));
  f.indx->Store().SetInsertingDocId(4);
  EXPECT_EQ(f.Ids("solo"), Ids{});
  f.indx->Store().SetInsertingDocId(0);
}

TEST(WordLookup, DateRangeFiltersOnlyWhileActive) {
  LookupFixture f;
  for (int n = 1; n <= 4; ++n) ASSERT_TRUE(f.Insert(n, "alpha"));  // dated 45000 + n
  ASSERT_TRUE(f.Save());
  f.conn->DateRange = {45002.0, 45003.0, true};
  EXPECT_EQ(f.Ids("alpha"), (Ids{2, 3}));
  f.conn->DateRange.Active = false;
  EXPECT_EQ(f.Ids("alpha"), (Ids{1, 2, 3, 4}));
}

TEST(WordLookup, BlockWalkLogsDisorderStopsAtCapacityAndSortMerges) {
  // Entries with positions: {7: 1 position}, {3: 2 positions}, {9: 0}.
  std::vector<uint8_t> b;
  auto put32 = [&](int32_t v) {
    for (int i = 0; i < 4; ++i)
      b.push_back(static_cast<uint8_t>(static_cast<uint32_t>(v) >> (8 * i)));
  };
  auto put16 = [&](uint16_t v) {
    b.push_back(static_cast<uint8_t>(v));
    b.push_back(static_cast<uint8_t>(v >> 8));
  };
  put32(7), put32(1), put16(40);
  put32(3), put32(2), put16(5), put16(6);
  put32(9), put32(0);
  TWordLookupFilter filter;
  {
    auto set = std::make_unique<TFINDDOCS>();
    ASSERT_TRUE(set->SetSize(3, 3, true));
    TWordLookupState st;
    AppendPostingsBlock(b.data(), static_cast<uint32_t>(b.size()), true, filter, *set, st, nullptr);
    EXPECT_FALSE(st.Ordered);
    ASSERT_EQ(set->Count(), 3);
    SortFoundDocs(set, true, true);
    ASSERT_EQ(set->Count(), 3);
    EXPECT_EQ(set->Item(0).DocId, 3);
    EXPECT_EQ(set->Item(0).PosCount, 2);
    EXPECT_EQ(set->GetPosition(0, 1), 6);
    EXPECT_EQ(set->Item(1).DocId, 7);
    EXPECT_EQ(set->GetPosition(1, 0), 40);
    int32_t index = -1;
    EXPECT_TRUE(set->Find(9, index));
    EXPECT_EQ(index, 2);
  }
  {
    auto set = std::make_unique<TFINDDOCS>();
    ASSERT_TRUE(set->SetSize(1, 8, true));
    TWordLookupState st;
    AppendPostingsBlock(b.data(), static_cast<uint32_t>(b.size()), true, filter, *set, st, nullptr);
    EXPECT_TRUE(st.Full);
    EXPECT_EQ(set->Count(), 1);
  }
  {
    // A block cut inside an entry ends there.
    auto set = std::make_unique<TFINDDOCS>();
    ASSERT_TRUE(set->SetSize(3, 3, true));
    TWordLookupState st;
    AppendPostingsBlock(b.data(), 14, true, filter, *set, st, nullptr);
    EXPECT_EQ(set->Count(), 1);
  }
}

// A postings block longer than a read piece: entries cross the pieces'
// edges, and the entries of deleted documents are stepped over unread. The
// term's set and the one-term result both see every position of every
// document left.
TEST(WordLookup, ABlockLongerThanAReadPieceIsWalkedWhole) {
  LookupFixture f;
  // The word's postings stay in one block: a join during the saves would
  // split them between the join list and the main list.
  SetJoinCounter(*f.indx, &TINDX::TJoinCounters::JoinBase, 1e30);
  constexpr int kDocs = 250;
  auto alphas = [](int n) { return 300 + n; };
  for (int n = 1; n <= kDocs; ++n) {
    std::string text;
    for (int i = 0; i < alphas(n); ++i) text += "alpha ";
    ASSERT_TRUE(f.Insert(n, text + "bravo"));
  }
  ASSERT_TRUE(f.Save());
  for (int32_t id = 100; id <= 140; ++id) f.Delete(id);
  platform::RecursiveLockGuard g(f.conn->Lock);
  TIndxWordRec rec;
  {
    // The word's record is in the main list (with no join, nothing is in
    // the join list).
    bool found = false;
    for (TINDXSTREAM* pair : {f.conn->DictStream.get(), f.conn->JoinDictStream.get()}) {
      int out_of_range = 0;
      int32_t index = 0;
      if (found || !pair ||
          !pair->BinarySearch(pair->RecordCount() * kWordRecSize, kWordRecSize, f.WordId("alpha"),
                              out_of_range, index, true, -1, -1))
        continue;
      ASSERT_TRUE(pair->ReadRecord(static_cast<uint32_t>(index), rec));
      found = true;
    }
    ASSERT_TRUE(found);
  }
  ASSERT_GT(rec.Length, kPostingsPieceBytes);

  TQueryTerm t = f.Term("alpha");
  ASSERT_TRUE(f.indx->New_Search_WORD_DOCS(f.conn.get(), t, false));
  EXPECT_EQ(t.DocCount, kDocs);
  std::vector<int32_t> ids;
  for (int32_t i = 0; i < t.Docs->Count(); ++i) {
    const int32_t id = t.Docs->Item(i).DocId;
    ids.push_back(id);
    ASSERT_EQ(t.Docs->Item(i).PosCount, alphas(id)) << id;
    EXPECT_EQ(t.Docs->GetPosition(i, 0), 1) << id;
    EXPECT_EQ(t.Docs->GetPosition(i, alphas(id) - 1), (6 * (alphas(id) - 1) + 50) / 100 + 1) << id;
  }
  std::vector<int32_t> expected;
  for (int n = 1; n <= kDocs; ++n)
    if (n < 100 || n > 140) expected.push_back(n);
  EXPECT_EQ(ids, expected);

  // The one-term result holds the same documents, weighted as the
  // intersection weights the term's set.
  auto general = std::make_unique<TQueryTerm>(f.Term("alpha"));
  ASSERT_TRUE(f.indx->New_Search_WORD_DOCS(f.conn.get(), *general, false));
  f.conn->Terms.clear();
  f.conn->Terms.push_back(std::move(general));
  New_Search_SEARCH_AND_DOCS_Fast(f.indx->SearchSide(), *f.conn);
  const auto want = Items(f.conn->Result);
  ASSERT_EQ(want.size(), expected.size());
  TQueryTerm one = f.Term("alpha");
  ASSERT_EQ(New_Search_SINGLE_TERM(f.indx->SearchSide(), *f.conn, one), TSingleTermLookup::Found);
  EXPECT_EQ(Items(f.conn->Result), want);
  EXPECT_EQ(one.DocCount, kDocs);
  EXPECT_EQ(one.Docs, nullptr);
  // A word no document holds any longer, and one no source lists.
  for (int32_t id = 1; id <= kDocs; ++id)
    if (id < 100 || id > 140) f.Delete(id);
  TQueryTerm gone = f.Term("bravo");
  EXPECT_EQ(New_Search_SINGLE_TERM(f.indx->SearchSide(), *f.conn, gone),
            TSingleTermLookup::NothingFound);
  EXPECT_EQ(f.conn->Result.Count(), 0);
  TQueryTerm never = f.Term("zulu");
  EXPECT_EQ(New_Search_SINGLE_TERM(f.indx->SearchSide(), *f.conn, never),
            TSingleTermLookup::NothingFound);
}

// Searches on their own connections while the indexing side inserts and
// saves: every document holds "alpha", so each search must see exactly the
// documents 1..k that were complete at that moment, and k never goes back.
TEST(WordLookup, ParallelSearchesSeeAConsistentIndexWhileInserting) {
  LookupFixture f;
  const int kDocs = 120;
  std::atomic<bool> done{false};
  std::atomic<int> bad{0};
  std::atomic<long> searches{0};
  const int32_t alpha = f.WordId("alpha");
  auto searcher = [&] {
    auto conn = f.indx->GetOrOpenConnection("", "", nullptr, nullptr);
    TSearchConnUse use(conn);
    int32_t last = 0;
    while (!done.load()) {
      TQueryTerm t;
      t.WordId = alpha;
      int32_t k = 0;
      if (f.indx->New_Search_WORD_DOCS(conn.get(), t, false)) {
        k = t.Docs->Count();
        for (int32_t i = 0; i < k; ++i)
          if (t.Docs->Item(i).DocId != i + 1) ++bad;
      }
      if (k < last) ++bad;
      last = k;
      ++searches;
      std::this_thread::yield();
    }
  };
  std::vector<std::thread> threads;
  for (int i = 0; i < 3; ++i) threads.emplace_back(searcher);
  for (int n = 1; n <= kDocs; ++n) {
    ASSERT_TRUE(f.Insert(n, "alpha " + GeneratedText(n, 8)));
    if (n % 30 == 0) {
      ASSERT_TRUE(f.Save());
    }
  }
  done = true;
  for (auto& t : threads) t.join();
  EXPECT_EQ(bad.load(), 0);
  EXPECT_GT(searches.load(), 0);
  EXPECT_EQ(f.Ids("alpha").size(), static_cast<size_t>(kDocs));
}
