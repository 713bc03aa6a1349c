// TWordIdCache: every answer is the one TISPELL::GetWordId gives for the same
// word, field and settings, whether it comes from the table or not.
#include "engine/store/word_id_cache.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "test_support/temp_dir.h"

namespace {

// An ispell folder with an English stop-word list.
std::string StopWordFolder(const TempDir& dir, const std::string& words) {
  const std::filesystem::path folder = dir.path() / "ispell";
  std::filesystem::create_directories(folder);
  std::ofstream(folder / "ispell.txt") << "en\n";
  std::ofstream(folder / "stopwords.en") << words;
  return folder.string();
}

struct TDirect {
  int32_t Id;
  int Kind;
  bool Stop;
};

TDirect Direct(const TISPELL& ispell, std::string_view word, int field) {
  TDirect d{};
  int count;
  std::string normal;
  d.Id = ispell.GetWordId(word, field, d.Kind, count, d.Stop, normal);
  return d;
}

void ExpectSame(TWordIdCache& cache, const TISPELL& ispell, std::string_view word, int field) {
  const TDirect want = Direct(ispell, word, field);
  const TWordIdCache::TResult got = cache.GetWordId(ispell, word, field);
  EXPECT_EQ(got.Id, want.Id) << word << " field " << field;
  EXPECT_EQ(got.Kind, want.Kind) << word << " field " << field;
  EXPECT_EQ(got.Stop, want.Stop) << word << " field " << field;
}

}  // namespace

TEST(WordIdCache, AnswersAsGetWordIdForEveryKindOfWordAndField) {
  TempDir dir;
  TISPELL ispell;
  ispell.Init(StopWordFolder(dir, "the\nand\nrunning\nпри\n"));
  const std::vector<std::string> words = {"the",
                                          "The",
                                          "THE",
                                          "and",
                                          "running",
                                          "Running",
                                          "runs",
                                          "runners",
                                          "ran",
                                          "Привет",
                                          "ПРИВЕТ",
                                          "привет",
                                          "машинами",
                                          "при",
                                          "Ёлка",
                                          "abc123",
                                          "123abc",
                                          "2024",
                                          "Straße",
                                          "日本語",
                                          std::string(24, 'x'),  // the longest word kept
                                          std::string(25, 'x'),  // one byte too long: never kept
                                          std::string(23, 'y') + "s",  // 24 bytes, stemmed
                                          "абвгдеёжзийкл",             // 26 bytes of Cyrillic
                                          "x",
                                          "X",
                                          "xx"};
  const std::vector<int> fields = {0, 4, 19, 20, -1};
  TWordIdCache cache;
  cache.UseSettings(ispell);
  for (int pass = 0; pass < 3; ++pass) {
    for (int field : fields) {
      for (const std::string& w : words) ExpectSame(cache, ispell, w, field);
    }
  }
  EXPECT_GT(cache.Hits(), 0u);
  EXPECT_LT(cache.Hits(), cache.Lookups());
}

TEST(WordIdCache, WordsThatShareASlotEachKeepTheirOwnId) {
  // Far more distinct words than slots, twice over: words that meet in a
  // slot replace each other and never answer for one another.
  TISPELL ispell;
  TWordIdCache cache;
  cache.UseSettings(ispell);
  const int n = static_cast<int>(TWordIdCache::kSlots) * 3;
  for (int pass = 0; pass < 2; ++pass) {
    for (int i = 0; i < n; ++i) {
      const std::string w = "w" + std::to_string(i * 7919) + (i % 2 ? "ing" : "s");
      ASSERT_EQ(cache.GetWordId(ispell, w, i % 3).Id, Direct(ispell, w, i % 3).Id) << w;
    }
  }
  // Words of the same bytes in another field are other entries.
  EXPECT_NE(cache.GetWordId(ispell, "abc", 0).Id, cache.GetWordId(ispell, "abc", 4).Id);
  EXPECT_EQ(cache.GetWordId(ispell, "abc", 4).Id, Direct(ispell, "abc", 4).Id);
}

TEST(WordIdCache, EveryByteOfAKeptWordCounts) {
  // Words of every kept length that differ in one byte only, at each place:
  // the second of each pair, looked up right after the first (and again
  // after it), must never take the first one's entry.
  TISPELL ispell;
  TWordIdCache cache;
  cache.UseSettings(ispell);
  for (size_t n = 1; n <= TWordIdCache::kMaxWordBytes; ++n) {
    const std::string base(n, 'q');
    for (size_t at = 0; at < n; ++at) {
      std::string other = base;
      other[at] = 'z';
      for (const std::string& w : {base, other, base, other})
        ASSERT_EQ(cache.GetWordId(ispell, w, 0).Id, Direct(ispell, w, 0).Id)
            << "length " << n << ", byte " << at << ": " << w;
    }
  }
}

TEST(WordIdCache, NewSettingsEmptyTheTable) {
  TempDir plain_dir, stop_dir;
  TISPELL ispell;
  ispell.Init(StopWordFolder(plain_dir, "the\n"));
  TWordIdCache cache;
  cache.UseSettings(ispell);
  const int32_t stemmed = cache.GetWordId(ispell, "running", 0).Id;
  ASSERT_EQ(stemmed, Direct(ispell, "running", 0).Id);
  // "running" becomes a stop word: it keeps its whole form, another id.
  ispell.Init(StopWordFolder(stop_dir, "running\n"));
  ASSERT_NE(Direct(ispell, "running", 0).Id, stemmed);
  cache.UseSettings(ispell);
  ExpectSame(cache, ispell, "running", 0);
  EXPECT_TRUE(cache.GetWordId(ispell, "running", 0).Stop);

  // Another object, even with the same files, starts an empty table.
  TISPELL other;
  other.Init(StopWordFolder(plain_dir, "the\n"));
  cache.UseSettings(other);
  EXPECT_EQ(cache.Hits(), 0u);
  ExpectSame(cache, other, "running", 0);
  EXPECT_EQ(cache.Hits(), 0u);
}

TEST(WordIdCache, RowHintsBelongToTheWordOfTheirSlot) {
  TISPELL ispell;
  TWordIdCache cache;
  cache.UseSettings(ispell);
  const TWordIdCache::TResult a = cache.GetWordId(ispell, "alpha", 0);
  ASSERT_NE(a.Slot, TWordIdCache::kNoSlot);
  EXPECT_EQ(cache.RowHint(a.Slot, a.Id), -1);
  cache.SetRowHint(a.Slot, a.Id, 17);
  EXPECT_EQ(cache.RowHint(a.Slot, a.Id), 17);
  EXPECT_EQ(cache.RowHint(a.Slot, a.Id + 1), -1);
  cache.SetRowHint(a.Slot, a.Id + 1, 3);  // not the word of the slot: ignored
  EXPECT_EQ(cache.RowHint(a.Slot, a.Id), 17);
  // A long word has no slot, so no hint.
  const TWordIdCache::TResult long_word = cache.GetWordId(ispell, std::string(40, 'q'), 0);
  EXPECT_EQ(long_word.Slot, TWordIdCache::kNoSlot);
  EXPECT_EQ(cache.RowHint(long_word.Slot, long_word.Id), -1);
  cache.Clear();
  EXPECT_EQ(cache.RowHint(a.Slot, a.Id), -1);
}
