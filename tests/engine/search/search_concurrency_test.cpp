// Whole searches on several threads, each on connections of its own, while
// the indexing side inserts documents, saves them (merging the memory words
// into the dictionary and swapping files under the connections) and joins
// segments. Every result must be one the index could have given at some
// moment of the search: documents that exist and hold the query's words, in
// a proper order, and never fewer than those known to be in the index when
// the search began.
#include "engine/search/search_start.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "engine/search/indx_search.h"
#include "test_support/search_door.h"
#include "test_support/store_door.h"

namespace {

constexpr int kDocs = 240;
constexpr int kSavedAtStart = 20;
constexpr int kSaveEvery = 15;
constexpr int kJoinEvery = 45;
constexpr int kSearchThreads = 3;

const char* const kWords[] = {"alpha", "bravo", "charlie", "delta", "echo", "foxtrot"};

// The shared words document n holds (bit k for kWords[k]).
unsigned WordsOf(int n) {
  std::istringstream in(GeneratedText(n));
  unsigned bits = 0;
  std::string w;
  while (in >> w)
    for (unsigned k = 0; k < std::size(kWords); ++k)
      if (w == kWords[k]) bits |= 1u << k;
  return bits;
}

struct TQueryCase {
  std::string Text;
  int32_t Sort;
  // Whether a document with these shared words (or document n itself for a
  // unique word) belongs in the result.
  bool (*Matches)(unsigned Words);
};

constexpr unsigned Bit(int k) {
  return 1u << k;
}

const TQueryCase kQueries[] = {
    {"alpha", kSearchSortByWeight, [](unsigned w) { return (w & Bit(0)) != 0; }},
    {"alpha bravo", 0, [](unsigned w) { return (w & (Bit(0) | Bit(1))) == (Bit(0) | Bit(1)); }},
    {"charlie | delta", kSearchSortByWeight,
     [](unsigned w) { return (w & (Bit(2) | Bit(3))) != 0; }},
    {"echo -foxtrot", 0, [](unsigned w) { return (w & Bit(4)) && !(w & Bit(5)); }},
    {"-alpha", kSearchSortByDate, [](unsigned w) { return (w & Bit(0)) == 0; }},
    {"", 0, [](unsigned) { return true; }},  // the empty query: every document
};

struct TSharedState {
  std::vector<unsigned> Words;   // per document id
  std::atomic<int> Inserted{0};  // documents 1..Inserted are complete
  std::atomic<int> Started{0};   // the last document whose insertion began
  std::atomic<bool> Done{false};
  std::atomic<long> Searches{0};
  std::mutex FailLock;
  std::vector<std::string> Failures;

  void Fail(const std::string& what) {
    std::lock_guard<std::mutex> g(FailLock);
    if (Failures.size() < 50) Failures.push_back(what);
  }
  bool TooManyFailures() {
    std::lock_guard<std::mutex> g(FailLock);
    return Failures.size() >= 20;
  }
};

// One searching client: its own connection id, kept from search to search
// (a search that finds nothing closes the connection; the next one opens a
// new connection).
class TSearcher {
 public:
  TSearcher(TINDX& Indx, TSharedState& State, unsigned Seed)
      : indx_(Indx), st_(State), seed_(Seed) {}

  void Run() {
    while (!st_.Done.load() && !st_.TooManyFailures()) {
      seed_ = seed_ * 1103515245u + 12345u;
      const unsigned pick = (seed_ >> 8) % (std::size(kQueries) + 2);
      if (pick < std::size(kQueries)) {
        SearchQuery(pick);
      } else {
        SearchUniqueWord();
      }
      ++st_.Searches;
    }
  }

 private:
  struct TOutcome {
    int Result = 0;
    std::vector<int32_t> Ids, Weights;
  };

  TOutcome Search(const std::string& Text, int32_t Sort) {
    DoorSearchOptions options;
    options.Id = id_;
    options.UserName = "user";
    options.SortOrder = Sort;
    options.OnNewConnection = [&](const std::string& id) { id_ = id; };
    options.OnConnection = [&](TIndx_Search* conn) {
      if (!conn) id_.clear();
    };
    DoorSearchResult found = DoorSearch(indx_, Text, Text.empty() ? 0 : kRawQueryKind, options);
    TOutcome o;
    o.Result = found.Result;
    if (o.Result == ssrResultReady) {
      o.Ids = std::move(found.Ids);
      o.Weights = std::move(found.Weights);
    }
    return o;
  }

  // Every listed document exists, is complete by now and has its record.
  void CheckDocuments(const std::string& Label, const std::vector<int32_t>& Ids) {
    const int inserted = st_.Inserted.load();
    // The document inserted last may have been completed after the search
    // but before this side recorded it: it counts as complete once the
    // index no longer marks it as the one being inserted.
    const int started = st_.Started.load();
    const bool last_complete = indx_.Store().GetInsertingDocId() != started;
    for (int32_t id : Ids) {
      if (id < 1 || (id > inserted && !(id == started && last_complete))) {
        st_.Fail(Label + ": document " + std::to_string(id) + " is not (yet) in the index");
        return;
      }
      TIndxDocRec rec;
      if (!indx_.Store().ReadDocRecord(id, rec) || rec.DocId != id ||
          rec.Name != "/home/u/docs/file" + std::to_string(id) + ".txt") {
        st_.Fail(Label + ": no record of document " + std::to_string(id));
        return;
      }
    }
  }

  void SearchQuery(unsigned Which) {
    const TQueryCase& q = kQueries[Which];
    const std::string label = "\"" + q.Text + "\"";
    const int known = st_.Inserted.load();
    TOutcome o = Search(q.Text, q.Sort);
    if (o.Result != ssrResultReady && o.Result != ssrNothingFound) {
      st_.Fail(label + ": search result " + std::to_string(o.Result));
      return;
    }
    CheckDocuments(label, o.Ids);

    std::vector<int32_t> sorted = o.Ids;
    std::sort(sorted.begin(), sorted.end());
    if (std::adjacent_find(sorted.begin(), sorted.end()) != sorted.end())
      st_.Fail(label + ": a document listed twice");
    if (q.Sort == 0 && sorted != o.Ids) st_.Fail(label + ": ids out of order without a sort");
    if (q.Sort == kSearchSortByWeight &&
        !std::is_sorted(o.Weights.begin(), o.Weights.end(), std::greater<int32_t>()))
      st_.Fail(label + ": weights out of order");
    if (q.Sort == kSearchSortByDate &&
        !std::is_sorted(o.Ids.begin(), o.Ids.end(), std::greater<int32_t>()) &&
        !std::is_sorted(o.Ids.begin(), o.Ids.end()))
      st_.Fail(label + ": dates out of order");  // document n is dated 45000 + n

    for (int32_t id : sorted)
      if (id >= 1 && id <= static_cast<int32_t>(st_.Words.size()) - 1 &&
          !q.Matches(st_.Words[id])) {
        st_.Fail(label + ": document " + std::to_string(id) + " does not match");
        break;
      }
    for (int n = 1; n <= known; ++n)
      if (q.Matches(st_.Words[n]) && !std::binary_search(sorted.begin(), sorted.end(), n)) {
        st_.Fail(label + ": complete document " + std::to_string(n) + " missing");
        break;
      }
    // Documents are only ever added: a word's result never shrinks.
    size_t& last = last_count_[Which];
    if (o.Ids.size() < last)
      st_.Fail(label + ": " + std::to_string(o.Ids.size()) + " documents after " +
               std::to_string(last));
    last = std::max(last, o.Ids.size());
  }

  void SearchUniqueWord() {
    const int known = st_.Inserted.load();
    seed_ = seed_ * 1103515245u + 12345u;
    const int n = 1 + static_cast<int>((seed_ >> 8) % static_cast<unsigned>(known));
    const std::string word = "uniq" + std::to_string(n) + "q";
    TOutcome o = Search(word, kSearchSortByWeight);
    if (o.Result != ssrResultReady || o.Ids != std::vector<int32_t>{n})
      st_.Fail(word + ": result " + std::to_string(o.Result) + " with " +
               std::to_string(o.Ids.size()) + " documents");
    CheckDocuments(word, o.Ids);
  }

  TINDX& indx_;
  TSharedState& st_;
  unsigned seed_;
  std::string id_;
  std::map<unsigned, size_t> last_count_;
};

}  // namespace

TEST(SearchConcurrency, SearchesStayConsistentWhileTheIndexGrows) {
  IndxFixture f;
  TSharedState st;
  st.Words.push_back(0);
  for (int n = 1; n <= kDocs; ++n) st.Words.push_back(WordsOf(n));

  // A saved start, so that every search has something to find.
  for (int n = 1; n <= kSavedAtStart; ++n) ASSERT_TRUE(f.Insert(n, GeneratedText(n)));
  ASSERT_TRUE(f.Save());
  ASSERT_EQ(f.indx->Store().GetLastDocId(), kSavedAtStart);
  st.Inserted.store(kSavedAtStart);
  st.Started.store(kSavedAtStart);

  std::vector<std::unique_ptr<TSearcher>> searchers;
  std::vector<std::thread> threads;
  for (int i = 0; i < kSearchThreads; ++i) {
    searchers.push_back(std::make_unique<TSearcher>(*f.indx, st, 17u + 31u * i));
    threads.emplace_back([s = searchers.back().get()] { s->Run(); });
  }

  // The indexing side; a failed step stops it (the searchers are still
  // joined).
  auto index_all = [&]() -> std::string {
    for (int n = kSavedAtStart + 1; n <= kDocs; ++n) {
      st.Started.store(n);
      if (!f.Insert(n, GeneratedText(n))) return "insert " + std::to_string(n);
      if (f.indx->Store().GetLastDocId() != n) return "id of " + std::to_string(n);
      st.Inserted.store(n);
      if (n % kSaveEvery == 0 && !f.Save()) return "save at " + std::to_string(n);
      if (n % kJoinEvery == 0) {
        double seconds = 0;
        bool aborted = false;
        f.indx->NEW_INDX_JOIN(nullptr, seconds, aborted);
        if (aborted) return "join at " + std::to_string(n);
      }
    }
    return "";
  };
  const std::string failed_step = index_all();
  // A last round of searches over the final state.
  const long before = st.Searches.load();
  while (st.Searches.load() < before + 3 * kSearchThreads && !st.TooManyFailures())
    std::this_thread::yield();
  st.Done.store(true);
  for (std::thread& t : threads) t.join();

  EXPECT_EQ(failed_step, "");
  EXPECT_GT(f.indx->Store().GetJoinCounters().historyjointcount, 0);
  EXPECT_GT(st.Searches.load(), 10 * kSearchThreads);
  EXPECT_TRUE(st.Failures.empty())
      << st.Failures.size() << " failures, first: " << st.Failures.front();
}
