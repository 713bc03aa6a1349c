#include "engine/store/indx_stream.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <ostream>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "engine/common/replace_file.h"
#include "engine/search/indx_search.h"
#include "engine/search/query_term.h"
#include "test_support/store_door.h"
#include "test_support/temp_dir.h"

TEST(IndxStream, BinarySearchAndBlockSearch) {
  TempDir dir;
  std::vector<uint8_t> bytes;
  std::vector<TIndxWordRec> recs;
  for (int32_t id : {-50, -3, 4, 9, 100}) {
    TIndxWordRec r{id, 0, 0, 0, 1};
    recs.push_back(r);
    bytes.resize(bytes.size() + kWordRecSize);
    r.Encode(bytes.data() + bytes.size() - kWordRecSize);
  }
  ASSERT_TRUE(ReplaceFileWith(dir.str() + "w", bytes.data(), bytes.size()));
  TINDXSTREAM s(dir.str() + "w", 1, dir.str() + "c");
  int oor = 0;
  int32_t index = 0;
  uint32_t size = static_cast<uint32_t>(bytes.size());
  EXPECT_TRUE(s.BinarySearch(size, kWordRecSize, 9, oor, index, true, -1, -1));
  EXPECT_EQ(index, 4);
  EXPECT_FALSE(s.BinarySearch(size, kWordRecSize, 5, oor, index, true, -1, -1));
  EXPECT_EQ(index, 3);  // the last record with a smaller id
  EXPECT_FALSE(s.BinarySearch(size, kWordRecSize, -60, oor, index, true, -1, -1));
  EXPECT_EQ(oor, 1);
  EXPECT_FALSE(s.BinarySearch(size, kWordRecSize, 101, oor, index, true, -1, -1));
  EXPECT_EQ(oor, 2);
  EXPECT_FALSE(s.BinarySearch(0, kWordRecSize, 9, oor, index, true, -1, -1));  // empty pair

  EXPECT_TRUE(TINDXSTREAM::FindInBlock(recs.data(), 5, -3, index, -1, 1));
  EXPECT_EQ(index, 2);
  EXPECT_FALSE(TINDXSTREAM::FindInBlock(recs.data(), 5, 50, index, -1, 1));
  EXPECT_EQ(index, 4);
  EXPECT_FALSE(TINDXSTREAM::FindInBlock(recs.data(), 5, -100, index, -1, 1));
  EXPECT_EQ(index, 0);
}

namespace {

// A record file of the given ids in the given order (offsets and counts
// derived from the position, so a record read back can be checked whole).
TIndxWordRec RecordAt(int32_t Id, uint32_t Position) {
  return TIndxWordRec{Id, Position * 8, 8, static_cast<int32_t>(Position % 5),
                      static_cast<int32_t>(Position + 1)};
}

std::vector<uint8_t> RecordFile(const std::vector<int32_t>& Ids) {
  std::vector<uint8_t> bytes(Ids.size() * kWordRecSize);
  for (size_t i = 0; i < Ids.size(); ++i)
    RecordAt(Ids[i], static_cast<uint32_t>(i)).Encode(bytes.data() + i * kWordRecSize);
  return bytes;
}

struct TSearchOutcome {
  bool Found = false;
  int OutOfRange = -1;
  int32_t Index = -1;
  bool operator==(const TSearchOutcome&) const = default;
};

std::ostream& operator<<(std::ostream& os, const TSearchOutcome& o) {
  return os << "{found " << o.Found << ", out of range " << o.OutOfRange << ", index " << o.Index
            << "}";
}

// The binary search with one 4-byte read of the file per probe, the way the
// lookup reads the dictionary without anything remembered.
TSearchOutcome DirectSearch(TINDXSTREAM& S, uint32_t FileBytes, int32_t Key, bool CheckBounds,
                            int32_t UpperHint, int32_t Lower) {
  TSearchOutcome o{false, 0, 0};
  const int64_t n = FileBytes / kWordRecSize;
  if (n <= 0) return o;
  int64_t lo = (Lower < 2 || Lower >= n) ? 1 : Lower;
  int64_t hi = (lo < UpperHint && UpperHint < n) ? UpperHint : n;
  int32_t id = 0;
  if (CheckBounds) {
    if (S.ReadId(static_cast<uint32_t>(lo), id) != 4) return o;
    if (Key < id) return {false, 1, 0};
    if (S.ReadId(static_cast<uint32_t>(hi), id) != 4) return o;
    if (id < Key) return {false, 2, 0};
  }
  int64_t mid = lo;
  while (lo <= hi) {
    mid = (lo + hi) / 2;
    if (S.ReadId(static_cast<uint32_t>(mid), id) != 4) return o;
    if (id < Key) {
      lo = mid + 1;
    } else if (id == Key) {
      return {true, 0, static_cast<int32_t>(mid)};
    } else {
      hi = mid - 1;
    }
  }
  return {false, 0, static_cast<int32_t>(id < Key ? mid : mid - 1)};
}

TSearchOutcome Search(TINDXSTREAM& S, uint32_t FileBytes, int32_t Key, bool CheckBounds,
                      int32_t UpperHint, int32_t Lower) {
  TSearchOutcome o;
  o.Found = S.BinarySearch(FileBytes, kWordRecSize, Key, o.OutOfRange, o.Index, CheckBounds,
                           UpperHint, Lower);
  return o;
}

// Keys at, below and above the ids (about 200 of them, the first and last
// ones always), and the extremes.
std::vector<int32_t> KeysAround(const std::vector<int32_t>& Ids) {
  std::vector<int32_t> keys{INT32_MIN, INT32_MAX, 0};
  const size_t step = std::max<size_t>(1, Ids.size() / 200);
  for (size_t i = 0; i < Ids.size(); ++i) {
    if (i % step != 0 && i > 2 && i + 3 < Ids.size()) continue;
    for (int32_t d : {-1, 0, 1}) keys.push_back(Ids[i] + d);
  }
  return keys;
}

// Runs every key through the stream twice (the second time with whatever the
// first pass left remembered) with the sizes and hints of a lookup, and
// compares with the direct search; a found record must read back whole.
void ExpectSameAsDirect(TINDXSTREAM& S, const std::vector<int32_t>& Ids,
                        const std::vector<uint32_t>& Sizes, const std::string& What) {
  const int32_t n = static_cast<int32_t>(Ids.size());
  const std::pair<int32_t, int32_t> hints[] = {{-1, -1}, {2 * n / 3, n / 3}, {n - 1, 2}};
  for (int pass = 0; pass < 2; ++pass) {
    for (uint32_t bytes : Sizes) {
      for (bool bounds : {true, false}) {
        for (auto [upper, lower] : hints) {
          for (int32_t key : KeysAround(Ids)) {
            const TSearchOutcome want = DirectSearch(S, bytes, key, bounds, upper, lower);
            const TSearchOutcome got = Search(S, bytes, key, bounds, upper, lower);
            ASSERT_EQ(got, want) << What << ": pass " << pass << ", file bytes " << bytes
                                 << ", bounds " << bounds << ", hints " << upper << "/" << lower
                                 << ", key " << key;
            if (!got.Found || got.Index > n) continue;
            TIndxWordRec rec;
            ASSERT_TRUE(S.ReadRecord(static_cast<uint32_t>(got.Index), rec)) << What;
            const TIndxWordRec expected = RecordAt(Ids[static_cast<size_t>(got.Index - 1)],
                                                   static_cast<uint32_t>(got.Index - 1));
            EXPECT_EQ(rec.WordId, expected.WordId) << What;
            EXPECT_EQ(rec.Offset, expected.Offset) << What;
            EXPECT_EQ(rec.Length, expected.Length) << What;
            EXPECT_EQ(rec.PosCount, expected.PosCount) << What;
            EXPECT_EQ(rec.DocCount, expected.DocCount) << What;
          }
        }
      }
    }
  }
}

std::vector<int32_t> SortedIds(size_t Count, int32_t First, int32_t Step) {
  std::vector<int32_t> ids(Count);
  for (size_t i = 0; i < Count; ++i) ids[i] = First + static_cast<int32_t>(i) * Step;
  return ids;
}

}  // namespace

// Dictionaries around the sizes where the remembered ids and the final block
// change shape; sizes claiming more records than the file holds make probes
// fail; a damaged (unsorted) dictionary must still give the answers of the
// direct probes.
TEST(IndxStream, LookupsGiveTheAnswersOfDirectProbes) {
  TempDir dir;
  std::vector<std::pair<std::string, std::vector<int32_t>>> files;
  for (size_t n : {1, 2, 63, 64, 65, 66, 127, 128, 129, 130, 257, 1000, 4099})
    files.emplace_back(std::to_string(n) + " records",
                       SortedIds(n, -3 * static_cast<int32_t>(n), 7));
  std::vector<int32_t> shuffled = SortedIds(700, -1000, 3);
  std::mt19937 rng(5);
  std::shuffle(shuffled.begin(), shuffled.end(), rng);
  files.emplace_back("unsorted", shuffled);

  for (const auto& [what, ids] : files) {
    const std::vector<uint8_t> bytes = RecordFile(ids);
    ASSERT_TRUE(ReplaceFileWith(dir.str() + "w", bytes.data(), bytes.size()));
    TINDXSTREAM s(dir.str() + "w", 1, dir.str() + "c");
    ASSERT_EQ(s.RecordCount(), ids.size());
    const uint32_t size = static_cast<uint32_t>(bytes.size());
    ExpectSameAsDirect(s, ids, {size, size + 30 * kWordRecSize, 2 * size}, what);
  }
}

// The record file cut short while the stream is open: lookups over the new
// record count answer from what is left, a record past the cut no longer
// reads, and sizes of before the cut fail their reads as they did.
TEST(IndxStream, TruncatedDictionaryFailsItsReads) {
  TempDir dir;
  const std::vector<int32_t> ids = SortedIds(1000, -2000, 5);
  const std::vector<uint8_t> bytes = RecordFile(ids);
  const std::string w = dir.str() + "w";
  ASSERT_TRUE(ReplaceFileWith(w, bytes.data(), bytes.size()));
  TINDXSTREAM s(w, 1, dir.str() + "c");
  const uint32_t before = static_cast<uint32_t>(bytes.size());
  ExpectSameAsDirect(s, ids, {before}, "whole");

  // A record found and read, then the file is cut before it: it no longer
  // reads.
  TSearchOutcome found = Search(s, before, ids[990], true, -1, -1);
  ASSERT_TRUE(found.Found);
  TIndxWordRec rec;
  ASSERT_TRUE(s.ReadRecord(static_cast<uint32_t>(found.Index), rec));
  ASSERT_EQ(truncate(w.c_str(), 400 * kWordRecSize + 7), 0);
  EXPECT_FALSE(s.ReadRecord(static_cast<uint32_t>(found.Index), rec));
  EXPECT_EQ(rec.DocCount, 0);
  EXPECT_EQ(s.RecordCount(), 400u);

  const std::vector<int32_t> left(ids.begin(), ids.begin() + 400);
  ExpectSameAsDirect(s, left, {s.RecordCount() * kWordRecSize, before}, "cut");
  EXPECT_EQ(Search(s, s.RecordCount() * kWordRecSize, ids[990], true, -1, -1),
            (TSearchOutcome{false, 2, 0}));
  EXPECT_EQ(Search(s, before, ids[10], true, -1, -1), (TSearchOutcome{false, 0, 0}));
}

// A pair replaced, emptied, or filled from empty while the object lives: the
// lookups answer from the files of now, also when the new record file holds
// as many records as the old one.
TEST(IndxStream, SwapEmptyAndGrowthAreSeenByLookups) {
  TempDir dir;
  const std::string w = dir.str() + "w", c = dir.str() + "c";
  auto write_pair = [&](const std::string& rec_file, const std::string& post_file,
                        const std::vector<int32_t>& ids, uint8_t fill) {
    const std::vector<uint8_t> recs = RecordFile(ids);
    ASSERT_TRUE(ReplaceFileWith(rec_file, recs.data(), recs.size()));
    const std::vector<uint8_t> posts(ids.size() * 8, fill);
    ASSERT_TRUE(ReplaceFileWith(post_file, posts.data(), posts.size()));
  };
  auto lookup = [](TINDXSTREAM& s, int32_t key, std::vector<uint8_t>& postings) {
    const uint32_t n = s.RecordCount();
    int oor = 0;
    int32_t index = 0;
    TIndxWordRec rec;
    return n > 0 && s.BinarySearch(n * kWordRecSize, kWordRecSize, key, oor, index, true, -1, -1) &&
           s.ReadRecord(static_cast<uint32_t>(index), rec) && rec.WordId == key &&
           s.ReadPostings(rec, postings);
  };
  const std::vector<int32_t> even = SortedIds(300, 0, 2), odd = SortedIds(300, 1, 2);
  write_pair(w, c, even, 0xAA);
  TINDXSTREAM s(w, 0, c);
  std::vector<uint8_t> postings;
  for (int32_t id : even) ASSERT_TRUE(lookup(s, id, postings)) << id;
  EXPECT_EQ(postings, std::vector<uint8_t>(8, 0xAA));

  write_pair(dir.str() + "xx", dir.str() + "xx_d", odd, 0xBB);
  ASSERT_TRUE(s.SwapIn(dir.str() + "xx", dir.str() + "xx_d"));
  for (size_t i = 0; i < odd.size(); ++i) {
    EXPECT_TRUE(lookup(s, odd[i], postings)) << odd[i];
    EXPECT_FALSE(lookup(s, even[i], postings)) << even[i];
  }
  EXPECT_EQ(postings, std::vector<uint8_t>(8, 0xBB));

  ASSERT_TRUE(s.Empty());
  EXPECT_FALSE(lookup(s, odd[5], postings));

  // Filled through the open handles (as the first join copies into the join
  // pair): records and postings that were not there before are found.
  const std::vector<uint8_t> recs = RecordFile(even);
  ASSERT_EQ(s.RecStream->Write(recs.data(), static_cast<int32_t>(recs.size())),
            static_cast<int32_t>(recs.size()));
  EXPECT_FALSE(lookup(s, even[7], postings));  // postings file still empty
  const std::vector<uint8_t> posts(even.size() * 8, 0xCC);
  ASSERT_EQ(s.PostStream->Write(posts.data(), static_cast<int32_t>(posts.size())),
            static_cast<int32_t>(posts.size()));
  for (int32_t id : even) ASSERT_TRUE(lookup(s, id, postings)) << id;
  EXPECT_EQ(postings, std::vector<uint8_t>(8, 0xCC));

  // A record whose block lies past the postings file reads nothing.
  TIndxWordRec damaged{1, static_cast<uint32_t>(posts.size()) - 4, 8, 0, 1};
  EXPECT_FALSE(s.ReadPostings(damaged, postings));
  damaged.Length = 0xFFFFFFF0u;
  EXPECT_FALSE(s.ReadPostings(damaged, postings));
  EXPECT_TRUE(postings.empty());
}

// The engine's pairs (reused through swaps and emptying) and a search
// connection's (opened afresh around each swap) find the words of every
// merge and join right after it, with dictionaries large enough for the
// remembered ids.
TEST(IndxStream, LookupsAfterMergesAndJoinsSeeTheNewWords) {
  IndxFixture f;
  TINDX& x = *f.indx;
  // The documents the words name have records (in memory).
  ASSERT_TRUE(f.Insert(1, "first"));
  ASSERT_TRUE(f.Insert(2, "second"));
  ASSERT_TRUE(f.Insert(3, "third"));
  auto conn = x.GetOrOpenConnection("", "", nullptr, nullptr);
  ASSERT_TRUE(conn);
  constexpr int32_t kWords = 300;
  auto add = [&](int32_t first, int32_t doc) {
    for (int32_t k = 0; k < kWords; ++k)
      ASSERT_TRUE(x.Store().GetMemory().AddPosting(first + 3 * k, 0, doc));
  };
  auto merge = [&] {
    bool terminated = false;
    ASSERT_TRUE(x.WORDS_TO_FILE_FROM_MEM(nullptr, false, terminated, false, false));
  };
  auto join = [&] {
    double seconds = 0;
    bool aborted = false;
    x.NEW_INDX_JOIN(nullptr, seconds, aborted);
    ASSERT_FALSE(aborted);
  };
  auto expect_words = [&](int32_t first, const std::vector<int32_t>& docs, const char* stage) {
    for (int32_t k = 0; k < kWords; ++k) {
      const int32_t word = first + 3 * k;
      std::vector<int32_t> ids;
      x.Store().ReadWordDocIds(word, ids);
      ASSERT_EQ(ids, docs) << stage << ", engine, word " << word;
      TQueryTerm t;
      t.WordId = word;
      t.Field = 1;  // postings without positions, as added
      ids.clear();
      if (x.New_Search_WORD_DOCS(conn.get(), t, true))
        for (int32_t i = 0; i < t.Docs->Count(); ++i) ids.push_back(t.Docs->Item(i).DocId);
      x.ResetTerm(t);
      ASSERT_EQ(ids, docs) << stage << ", connection, word " << word;
    }
  };

  add(1000, 1);
  merge();
  expect_words(1000, {1}, "first merge");
  expect_words(1001, {}, "first merge");
  add(1001, 2);
  merge();
  expect_words(1000, {1}, "second merge");
  expect_words(1001, {2}, "second merge");
  join();  // the first join: a copy into the join pair
  ASSERT_EQ(x.Store().GetJoinCounters().historyjointcount, 2);
  expect_words(1000, {1}, "first join");
  expect_words(1001, {2}, "first join");
  add(1000, 3);
  add(1002, 3);
  merge();
  expect_words(1000, {1, 3}, "merge after the join");
  expect_words(1002, {3}, "merge after the join");
  join();  // a merge of both pairs
  expect_words(1000, {1, 3}, "second join");
  expect_words(1001, {2}, "second join");
  expect_words(1002, {3}, "second join");
  EXPECT_EQ(StorePeer(x).GetDictStream()->RecordCount(), 0u);
}
