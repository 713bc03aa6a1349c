#include "engine/words/ispell.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "engine/common/crc_32.h"
#include "test_support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

void WriteFile(const fs::path& path, const std::string& content) {
  std::ofstream out(path, std::ios::binary);
  out << content;
}

// An "ispell" folder inside a fresh temporary folder, filled by the test.
class IspellFolder {
 public:
  IspellFolder() { fs::create_directory(path()); }
  fs::path path() const { return dir_.path() / "ispell"; }
  std::string str() const { return path().string(); }  // no trailing "/"
  void Write(const std::string& name, const std::string& content) const {
    WriteFile(path() / name, content);
  }

 private:
  TempDir dir_;
};

struct WordResult {
  int32_t id;
  int kind;
  int count;
  bool stop;
  std::string normal_form;
};

WordResult WordId(const TISPELL& ispell, std::string_view word, int field = 0) {
  WordResult r{};
  r.id = ispell.GetWordId(word, field, r.kind, r.count, r.stop, r.normal_form);
  return r;
}

int32_t Crc(std::string_view text) {
  return static_cast<int32_t>(StringCrc32(text));
}

// --- Without stop words -----------------------------------------------------

TEST(TISPELL, LatinWordsOfOneStemShareTheBodyIdAndTheFieldIdHasTheTag) {
  TISPELL ispell;
  const WordResult lower = WordId(ispell, "running");
  const WordResult upper = WordId(ispell, "Running");
  EXPECT_EQ(lower.id, Crc("run"));
  EXPECT_EQ(upper.id, lower.id);
  EXPECT_EQ(upper.normal_form, "run");
  EXPECT_EQ(upper.kind, kWordKindLatin);
  EXPECT_EQ(upper.count, 1);
  EXPECT_FALSE(upper.stop);

  EXPECT_EQ(WordId(ispell, "Running", 4).id, Crc("subj1983:run"));
  EXPECT_EQ(WordId(ispell, "running", 19).id, Crc("mfolder1983:run"));
}

TEST(TISPELL, KindFollowsTheLastByteAndEveryKindIsLowerCasedInFull) {
  struct Case {
    const char* word;
    int kind;
    const char* normal_form;
  };
  const Case cases[] = {
      {"mp3", kWordKindOther, "mp3"},  // a final digit: the ending cut leaves it alone
      {"MP3", kWordKindOther, "mp3"},
      {"caf\xC3\xA9", kWordKindOther, "caf\xC3\xA9"},  // café: é is not A-Z
      {"CAF\xC3\x89", kWordKindOther, "caf\xC3\xA9"},  // CAFÉ: lower-cased in full
      // ÄRGER ends in R, a Latin word: its Ä is lowered as well.
      {"\xC3\x84RGER", kWordKindLatin, "\xC3\xA4rger"},
      {"Zz", kWordKindLatin, "zz"},  // two letters: not stemmed
      {"", kWordKindOther, ""},
  };
  TISPELL ispell;
  for (const Case& c : cases) {
    const WordResult r = WordId(ispell, c.word);
    EXPECT_EQ(r.kind, c.kind) << c.word;
    EXPECT_EQ(r.normal_form, c.normal_form) << c.word;
    EXPECT_EQ(r.id, Crc(c.normal_form)) << c.word;
  }
}

// A Latin word typed in capitals meets the word written with small letters
// on one id in every field, whichever of its letters lie beyond A-Z, and
// whether the word is all ASCII or not.
TEST(TISPELL, LatinCapitalsBeyondAToZShareTheIdOfTheirSmallLetters) {
  struct Case {
    const char* capitals;
    const char* small;
  };
  const Case cases[] = {
      {"ZÜRICH", "zürich"},
      {"Zürich", "zürich"},
      {"ØDEGÅRD", "ødegård"},
      {"RENÉE", "renée"},
      {"ÉLODIE", "élodie"},  // the first letter
      {"ŁAŃCUT", "łańcut"},
      {"STÆRK", "stærk"},
      {"RUNNING", "running"},  // ASCII alone
      // The capital sharp s (ẞ, three bytes) lowers to ß (two): it stays as
      // it is, as everywhere the text is lowered.
      {"STRAẞE", "straẞe"},
  };
  TISPELL ispell;
  for (const Case& c : cases) {
    for (int field : {0, 4}) {
      const WordResult up = WordId(ispell, c.capitals, field);
      const WordResult low = WordId(ispell, c.small, field);
      EXPECT_EQ(up.kind, kWordKindLatin) << c.capitals;
      EXPECT_EQ(up.normal_form, low.normal_form) << c.capitals;
      EXPECT_EQ(up.id, low.id) << c.capitals << " field " << field;
      EXPECT_NE(up.id, 0) << c.capitals;
    }
  }
  // Letters are lowered, never folded: zurich is another word than zürich.
  EXPECT_NE(WordId(ispell, "ZURICH").id, WordId(ispell, "zürich").id);
}

TEST(TISPELL, CyrillicWordsLoseTheirEndingInUtf8) {
  TISPELL ispell;
  EXPECT_EQ(WordId(ispell, "дома").normal_form, "дом");
  EXPECT_EQ(WordId(ispell, "домом").normal_form, "дом");
  EXPECT_EQ(WordId(ispell, "ДОМОМ").normal_form, "дом");
  EXPECT_EQ(WordId(ispell, "его").normal_form, "его");
  EXPECT_EQ(WordId(ispell, "Дома").id, Crc("дом"));
  EXPECT_EQ(WordId(ispell, "Дома", 4).id, Crc("subj1983:дом"));
  EXPECT_EQ(WordId(ispell, "дома").kind, kWordKindOther);
}

TEST(TISPELL, CutCyrillicEndingCountsCharacters) {
  struct Case {
    const char* word;
    const char* cut;
  };
  const Case cases[] = {
      {"дома", "дом"},                              // vowel after a consonant: one character
      {"домом", "дом"},                             // м after a vowel: two
      {"рукой", "рук"},                             // й after a vowel: two
      {"твоя", "тв"},                               // vowel after a vowel: two
      {"мрії", "мр"},                               // Ukrainian і and ї are vowels
      {"большого", "больш"},                        // ого
      {"хорошего", "хорошег"},                      // его is not cut whole: only its final vowel
      {"новому", "нов"},                            // ому
      {"його", "й"},                                // ого in a word of four characters
      {"книги", "книг"},       {"объём", "объём"},  // ё is not a vowel
      {"стол", "стол"},                             // no rule applies
      {"его", "его"},                               // three characters: unchanged
      {"дом", "дом"},          {"", ""},
      {"mp3", "mp3"},          {"abcde", "abcde"},  // Latin vowels are not Cyrillic vowels
  };
  for (const Case& c : cases) EXPECT_EQ(TISPELL::CutCyrillicEnding(c.word), c.cut) << c.word;
}

TEST(TISPELL, GetNormalFormLowerCasesInFullUnlessToldTheWordIsLowered) {
  TISPELL ispell;
  int count = 0;
  bool stop = true;
  std::string form;
  ispell.GetNormalForm("\xC3\x84RGER", false, kWordKindLatin, count, stop, form);
  EXPECT_EQ(form, "\xC3\xA4rger");  // ärger
  EXPECT_EQ(count, 1);
  EXPECT_FALSE(stop);
  ispell.GetNormalForm("Running", true, kWordKindLatin, count, stop, form);
  EXPECT_EQ(form, "Run");  // taken as lower-case as it is: R stays
  ispell.GetNormalForm("ДОМА", false, kWordKindOther, count, stop, form);
  EXPECT_EQ(form, "дом");
}

TEST(TISPELL, MissingOrEmptyFolderGivesNoStopWords) {
  TempDir dir;
  TISPELL missing;
  missing.Init((dir.path() / "ispell").string());
  EXPECT_EQ(missing.Folder(), (dir.path() / "ispell").string() + "/");
  EXPECT_EQ(missing.LanguageCount(), 0);
  EXPECT_EQ(missing.StopIdCount(), 0u);
  EXPECT_EQ(WordId(missing, "the").normal_form, "the");
  EXPECT_EQ(WordId(missing, "running").normal_form, "run");

  IspellFolder empty;
  TISPELL ispell;
  ispell.Init(empty.str() + "/");
  EXPECT_EQ(ispell.Folder(), empty.str() + "/");
  EXPECT_EQ(ispell.StopSlotCount(), 0u);
  EXPECT_FALSE(ispell.IsStopWord("the"));
  EXPECT_EQ(WordId(ispell, "hopefulness").normal_form, "hope");
}

// --- Stop words ---------------------------------------------------------------

TEST(TISPELL, StopWordsKeepTheirFormAndStemsEqualToOneAreMarked) {
  IspellFolder folder;
  folder.Write("ispell.txt", "en\n");
  folder.Write("stopwords.en", "the\nbe\nof\nfür\n");
  TISPELL ispell;
  ispell.Init(folder.str());

  const WordResult the = WordId(ispell, "The");
  EXPECT_TRUE(the.stop);
  EXPECT_EQ(the.normal_form, "the");
  EXPECT_EQ(the.id, Crc("the"));
  // A stop word keeps its form lowered in full: FÜR is the stop word für.
  const WordResult fuer = WordId(ispell, "FÜR");
  EXPECT_TRUE(fuer.stop);
  EXPECT_EQ(fuer.normal_form, "für");
  EXPECT_EQ(fuer.id, Crc("für"));
  EXPECT_EQ(WordId(ispell, "the", 4).id, Crc("subj1983:the"));

  // being stems to be, a stop word: its id must differ from the stop word's.
  const WordResult being = WordId(ispell, "being");
  EXPECT_FALSE(being.stop);
  EXPECT_EQ(being.normal_form, std::string("be\x01"));
  EXPECT_EQ(being.id, Crc(std::string("be\x01")));
  EXPECT_NE(being.id, WordId(ispell, "be").id);

  EXPECT_EQ(WordId(ispell, "running").normal_form, "run");
}

TEST(TISPELL, StopWordLinesAreTrimmedLowerCasedAndCutAtATab) {
  IspellFolder folder;
  folder.Write("ispell.txt", "en\r\n");
  folder.Write("stopwords.en",
               "  The  \r\n"         // trimmed; CR LF line end
               "and\tconjunction\n"  // cut before the tab
               "\xC3\x9C"
               "BER\n"                                       // ÜBER: lower-cased in full
               "0123456789012345678901234567890123456789\n"  // only 32 bytes count
               "last-without-line-end");
  TISPELL ispell;
  ispell.Init(folder.str());
  EXPECT_EQ(ispell.StopIdCount(), 5u);
  EXPECT_TRUE(ispell.IsStopWord("the"));
  EXPECT_TRUE(ispell.IsStopWord("THE"));
  EXPECT_TRUE(ispell.IsStopWord("and"));
  EXPECT_FALSE(ispell.IsStopWord("conjunction"));
  EXPECT_FALSE(ispell.IsStopWord("and\tconjunction"));
  EXPECT_TRUE(
      ispell.IsStopWord("\xC3\xBC"
                        "ber"));  // über
  EXPECT_TRUE(ispell.IsStopWord("01234567890123456789012345678901"));
  EXPECT_TRUE(ispell.IsStopWord("01234567890123456789012345678901-other-tail"));
  EXPECT_FALSE(ispell.IsStopWord("0123456789012345678901234567890"));
  EXPECT_TRUE(ispell.IsStopWord("last-without-line-end"));
}

TEST(TISPELL, StopWordCutAt32BytesNeverSplitsACharacter) {
  // 31 ASCII bytes and then a two-byte character: the cut keeps 31 bytes,
  // for the stop word and for the word looked up alike.
  const std::string line = std::string(31, 'x') +
                           "\xC3\xA9"
                           "tail";
  IspellFolder folder;
  folder.Write("ispell.txt", "en\n");
  folder.Write("stopwords.en", line + "\n");
  TISPELL ispell;
  ispell.Init(folder.str());
  EXPECT_TRUE(ispell.IsStopWord(std::string(31, 'x')));
  EXPECT_TRUE(ispell.IsStopWord(line));
  EXPECT_FALSE(ispell.IsStopWord(std::string(31, 'x') + "\xC3"));
}

TEST(TISPELL, EmptyLineGivesTheIdOfTheEmptyString) {
  IspellFolder folder;
  folder.Write("ispell.txt", "en\n");
  folder.Write("stopwords.en", "a\n\nb\n");
  TISPELL ispell;
  ispell.Init(folder.str());
  EXPECT_EQ(ispell.StopIdCount(), 3u);
  EXPECT_EQ(ispell.MinStopId(), std::min({0, Crc("a"), Crc("b")}));
  EXPECT_TRUE(ispell.IsStopWord(""));
}

TEST(TISPELL, LanguageListTakesFiveCodesOfThreeCharacters) {
  IspellFolder folder;
  folder.Write("ispell.txt", "english\r\nRUS\n\nde\n\xD0\xB4\xD0\xBE\xD0\xBC\nfr\n");
  folder.Write("stopwords.eng", "alpha\n");
  folder.Write("stopwords.rus", "beta\n");
  folder.Write("stopwords.", "gamma\n");
  folder.Write("stopwords.de", "delta\n");
  folder.Write("stopwords.\xD0\xB4", "epsilon\n");
  folder.Write("stopwords.fr", "zeta\n");  // the sixth line is not read
  TISPELL ispell;
  ispell.Init(folder.str());
  ASSERT_EQ(ispell.LanguageCount(), 5);
  EXPECT_EQ(ispell.Language(0), "eng");
  EXPECT_EQ(ispell.Language(1), "rus");
  EXPECT_EQ(ispell.Language(2), "");
  EXPECT_EQ(ispell.Language(3), "de");
  EXPECT_EQ(ispell.Language(4), "\xD0\xB4");  // "дом" cut to 3 bytes keeps д whole
  for (const char* word : {"alpha", "beta", "gamma", "delta", "epsilon"})
    EXPECT_TRUE(ispell.IsStopWord(word)) << word;
  EXPECT_FALSE(ispell.IsStopWord("zeta"));
}

TEST(TISPELL, MissingStopWordFileIsSkipped) {
  IspellFolder folder;
  folder.Write("ispell.txt", "xx\nen\n");
  folder.Write("stopwords.en", "the\n");
  TISPELL ispell;
  ispell.Init(folder.str());
  EXPECT_EQ(ispell.LanguageCount(), 2);
  EXPECT_TRUE(ispell.IsStopWord("the"));
}

TEST(TISPELL, ReadErrorDiscardsEveryIdReadSoFar) {
  IspellFolder folder;
  folder.Write("ispell.txt", "en\nxx\nde\n");
  folder.Write("stopwords.en", "the\nof\n");
  fs::create_directory(folder.path() / "stopwords.xx");  // opens, but cannot be read
  folder.Write("stopwords.de", "und\n");
  TISPELL ispell;
  ispell.Init(folder.str());
  EXPECT_FALSE(ispell.IsStopWord("the"));
  EXPECT_FALSE(ispell.IsStopWord("of"));
  EXPECT_TRUE(ispell.IsStopWord("und"));
  EXPECT_EQ(ispell.StopIdCount(), 1u);
  EXPECT_EQ(ispell.StopSlotCount(), 10u);
}

TEST(TISPELL, UnreadableLanguageListGivesNothing) {
  IspellFolder folder;
  fs::create_directory(folder.path() / "ispell.txt");
  folder.Write("stopwords.", "the\n");
  TISPELL ispell;
  ispell.Init(folder.str());
  EXPECT_EQ(ispell.LanguageCount(), 0);
  EXPECT_FALSE(ispell.IsStopWord("the"));
}

std::string NumberedWords(const std::string& prefix, int count) {
  std::string text;
  for (int i = 0; i < count; ++i) text += prefix + std::to_string(i) + "\n";
  return text;
}

TEST(TISPELL, At999IdsReadingStopsForGood) {
  IspellFolder folder;
  folder.Write("ispell.txt", "en\nde\n");
  folder.Write("stopwords.en", NumberedWords("w", 1200));
  folder.Write("stopwords.de", "und\n");
  TISPELL ispell;
  ispell.Init(folder.str());
  EXPECT_EQ(ispell.StopIdCount(), 999u);
  EXPECT_EQ(ispell.StopSlotCount(), 9990u);
  EXPECT_TRUE(ispell.IsStopWord("w0"));
  EXPECT_TRUE(ispell.IsStopWord("w998"));
  EXPECT_FALSE(ispell.IsStopWord("w999"));
  EXPECT_FALSE(ispell.IsStopWord("w1199"));
  EXPECT_FALSE(ispell.IsStopWord("und"));
}

TEST(TISPELL, LimitCountsTheIdsOfAllFiles) {
  IspellFolder folder;
  folder.Write("ispell.txt", "en\nde\nfr\n");
  folder.Write("stopwords.en", NumberedWords("e", 600));
  folder.Write("stopwords.de", NumberedWords("d", 600));
  folder.Write("stopwords.fr", "le\n");
  TISPELL ispell;
  ispell.Init(folder.str());
  EXPECT_EQ(ispell.StopIdCount(), 999u);
  EXPECT_TRUE(ispell.IsStopWord("d398"));
  EXPECT_FALSE(ispell.IsStopWord("d399"));
  EXPECT_FALSE(ispell.IsStopWord("le"));
}

TEST(TISPELL, DuplicateLinesCountForTheSlotsButAreStoredOnce) {
  IspellFolder folder;
  folder.Write("ispell.txt", "en\nde\n");
  folder.Write("stopwords.en", "a\na\nb\n");
  folder.Write("stopwords.de", "a\n");
  TISPELL ispell;
  ispell.Init(folder.str());
  EXPECT_EQ(ispell.StopSlotCount(), 40u);
  EXPECT_EQ(ispell.StopIdCount(), 2u);
}

// --- Open addressing ------------------------------------------------------------

size_t HomeSlot(int32_t id, size_t slots) {
  return (static_cast<uint32_t>(id) + 0x80000000u) % slots;
}

TEST(TISPELL, LookupsFindIdsAwayFromTheirHomeSlotAcrossTheTableEnd) {
  // Three stop words give 30 slots. Words whose ids have their home in the
  // last slot (29) or the first (0), sorted by id.
  constexpr size_t kSlots = 30;
  std::map<int32_t, std::string> last, first;
  for (int i = 0; i < 20000; ++i) {
    const std::string word = "s" + std::to_string(i);
    const int32_t id = Crc(word);
    const size_t home = HomeSlot(id, kSlots);
    if (home == kSlots - 1) last[id] = word;
    if (home == 0) first[id] = word;
  }
  ASSERT_GT(last.size(), 10u);
  ASSERT_GT(first.size(), 10u);
  // a and b share the last slot (a < b: b wraps to slot 0); c, homed in slot
  // 0 and larger than both, goes on to slot 1.
  const auto a = last.begin();
  const auto b = std::next(a, static_cast<long>(last.size() / 2));
  const auto c = std::prev(first.end());
  ASSERT_LT(b->first, c->first);
  // Words outside the table whose ids lie between the smallest and the
  // largest stop-word id, so that the probing decides.
  const auto same_home_as_a = std::next(a);                  // probes 29, 0, 1, 2 (empty)
  const auto below_b = first.upper_bound(a->first);          // home 0 holds b, larger
  const auto between_b_and_c = first.upper_bound(b->first);  // probes 0, 1, 2 (empty)
  ASSERT_LT(below_b->first, b->first);
  ASSERT_LT(between_b_and_c->first, c->first);

  IspellFolder folder;
  folder.Write("ispell.txt", "en\n");
  folder.Write("stopwords.en", c->second + "\n" + a->second + "\n" + b->second + "\n");
  TISPELL ispell;
  ispell.Init(folder.str());
  ASSERT_EQ(ispell.StopSlotCount(), kSlots);
  EXPECT_EQ(ispell.StopSlot(29), a->first);
  EXPECT_EQ(ispell.StopSlot(0), b->first);
  EXPECT_EQ(ispell.StopSlot(1), c->first);
  EXPECT_EQ(ispell.StopSlot(2), -1);
  EXPECT_EQ(ispell.MinStopId(), a->first);
  EXPECT_EQ(ispell.MaxStopId(), c->first);

  EXPECT_TRUE(ispell.IsStopWord(a->second));
  EXPECT_TRUE(ispell.IsStopWord(b->second));
  EXPECT_TRUE(ispell.IsStopWord(c->second));
  EXPECT_FALSE(ispell.IsStopWord(same_home_as_a->second));
  EXPECT_FALSE(ispell.IsStopWord(below_b->second));
  EXPECT_FALSE(ispell.IsStopWord(between_b_and_c->second));
}

// --- The hit finder's ending rule ---------------------------------------------

TEST(TISPELL, EndingMatchesAcceptsShortCyrillicEndings) {
  struct Case {
    const char* text;   // the text around the word
    const char* query;  // the query word's normal form
    const char* span;   // the text word matched so far, the tested character last
    int kind;
    bool accepted;
  };
  const Case cases[] = {
      {"на дома", "дом", "дома", kWordKindOther, true},          // one extra vowel
      {"на домх", "дом", "домх", kWordKindOther, false},         // one extra consonant
      {"на домом", "дом", "домом", kWordKindOther, true},        // two extra, ends in м
      {"на домой", "дом", "домой", kWordKindOther, true},        // ends in й
      {"на домаг", "дом", "домаг", kWordKindOther, true},        // ends in г
      {"на домах", "дом", "домах", kWordKindOther, false},       // ends in х
      {"доброго дня", "добр", "доброго", kWordKindOther, true},  // ого
      {"доброму", "добр", "доброму", kWordKindOther, true},      // ому
      {"добрыми", "добр", "добрыми", kWordKindOther, false},     // three, not ого
      {"домаого", "дом", "домаого", kWordKindOther, false},  // four extra, even ending in ого
      {"дом", "дом", "дом", kWordKindOther, true},           // no extra character
      {"houses", "hous", "houses", kWordKindLatin, true},    // kind 1: always
  };
  for (const Case& c : cases) {
    const std::string_view text = c.text;
    const size_t start = text.find(c.span) + 1;
    const size_t matched = std::string_view(c.span).size();
    const size_t query_length = std::string_view(c.query).size();
    EXPECT_EQ(TISPELL::EndingMatches(c.query, c.kind, matched, start, query_length, text),
              c.accepted)
        << c.span;
  }
}

TEST(TISPELL, EndingMatchesRefusesASpanOutsideTheText) {
  const std::string text = "дома";
  EXPECT_FALSE(TISPELL::EndingMatches("дом", kWordKindOther, 10, 1, 6, text));
  EXPECT_FALSE(TISPELL::EndingMatches("дом", kWordKindOther, 8, 0, 6, text));
  EXPECT_TRUE(TISPELL::EndingMatches("дом", kWordKindOther, 8, 1, 6, text));
}

// --- Threads -------------------------------------------------------------------

TEST(TISPELL, ConcurrentCallersGetTheSameIds) {
  IspellFolder folder;
  folder.Write("ispell.txt", "en\n");
  folder.Write("stopwords.en", "the\nbe\n");
  TISPELL ispell;
  ispell.Init(folder.str());
  const std::vector<std::string> words = {"The", "running",     "being",   "дома",
                                          "mp3", "Hopefulness", "доброго", "x"};
  std::vector<int32_t> expected;
  for (const std::string& w : words) expected.push_back(WordId(ispell, w, 4).id);

  std::vector<int> mismatches(4, 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      std::string form;
      int kind, count;
      bool stop;
      for (int round = 0; round < 2000; ++round)
        for (size_t i = 0; i < words.size(); ++i)
          if (ispell.GetWordId(words[i], 4, kind, count, stop, form) != expected[i])
            ++mismatches[t];
    });
  }
  for (std::thread& th : threads) th.join();
  for (int m : mismatches) EXPECT_EQ(m, 0);
}

TEST(TISPELL, FieldOutsideTheTableGivesNoTerm) {
  TISPELL ispell;
  EXPECT_EQ(WordId(ispell, "running", 20).id, 0);
  EXPECT_EQ(WordId(ispell, "running", -1).id, 0);
}

}  // namespace
