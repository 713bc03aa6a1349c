#include "engine/readback/text_hits.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "engine/search/query_parser.h"
#include "engine/words/ispell.h"
#include "test_support/temp_dir.h"

namespace {

struct Hit {
  int32_t pos;
  int len;
  int color;
  bool operator==(const Hit&) const = default;
};

std::vector<Hit> Hits(const std::vector<THitTerm>& terms, std::string_view text) {
  static const TISPELL ispell;
  std::vector<uint16_t> idx;
  for (size_t k = 0; k < terms.size(); ++k) idx.push_back(static_cast<uint16_t>(k));
  THitList list;
  FindTextHits(ispell, terms, idx.data(), idx.size(), 1, text, list);
  std::vector<Hit> out;
  for (const THitRec& r : list.Recs) out.push_back({r.Pos, r.Len, r.Color});
  return out;
}

std::ostream& operator<<(std::ostream& os, const Hit& h) {
  return os << "{" << h.pos << "," << h.len << "," << h.color << "}";
}

}  // namespace

TEST(FindTextHits, MarksMatchingWordsByByteRange) {
  const THitTerm run{"run", 1, kWordKindLatin};
  const THitTerm the_stop{"the", 0, kWordKindLatin};
  const THitTerm runs_stop{"runs", 0, kWordKindLatin};
  const THitTerm cat{"кошк", 1, kWordKindOther};
  const THitTerm happi{"happi", 1, kWordKindLatin};
  struct Case {
    const char* name;
    std::vector<THitTerm> terms;
    std::string text;
    std::vector<Hit> want;
  };
  const Case cases[] = {
      {"stem matches inflections only", {run}, "runs running rung ran", {{1, 4, 1}, {6, 7, 1}}},
      {"text is lower-cased", {run}, "RUNNING.", {{1, 7, 1}}},
      {"stop word marks only equal words", {the_stop}, "the then The", {{1, 3, 1}, {10, 3, 1}}},
      {"two terms on one word keep the first colour", {run, runs_stop}, "runs", {{1, 4, 1}}},
      {"second term gets its own colour", {the_stop, run}, "the run", {{1, 3, 1}, {5, 3, 2}}},
      {"stem differing from the third byte on",
       {happi},
       "happy happiness hap",
       {{1, 5, 1}, {7, 9, 1}}},
      // Byte positions after multi-byte words; one extra vowel is accepted,
      // a three-character ending other than ого/ому is not.
      {"cyrillic ending rule", {cat}, "кошка кошками кошк", {{1, 10, 1}, {27, 8, 1}}},
      {"no term matches", {run}, "walk away", {}},
      {"empty text", {run}, "", {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Hits(c.terms, c.text), c.want) << c.name;
  }
}

// Words typed into the query and found by the index are marked in the text:
// the query parser's terms, through HitTermsFromQuery, meet the text with the
// same normal form, whatever the byte length of their letters.
TEST(FindTextHits, WordsWithLettersOfOtherLengthsAreMarkedAsTheIndexFindsThem) {
  struct Case {
    const char* query;
    const char* text;
    std::vector<Hit> want;
  };
  const Case cases[] = {
      // A Latin word whose stem ends in a two-byte letter.
      {"Straße", "Die Straße und die Straßen", {{5, 7, 1}}},
      {"Hauptstraße", "Hauptstraße 5", {{1, 12, 1}}},
      {"Größe", "die Größe", {{5, 7, 1}}},
      {"Fuß", "Fuß Füße", {{1, 4, 1}}},
      // The ligature "fi" (three bytes) opens the word.
      {"\uFB01le", "\uFB01les \uFB01le", {{1, 6, 1}, {8, 5, 1}}},
      // The dotted capital I has a lower case of another length: kept.
      {"İstanbul", "İstanbul'da", {{1, 9, 1}}},
      {"Москва", "в Москве", {{4, 12, 1}}},
      // Latin words typed in capitals beyond A-Z, and the other way round.
      {"ZÜRICH", "in Zürich", {{4, 7, 1}}},
      {"ødegård", "ØDEGÅRD", {{1, 9, 1}}},
      {"RENÉE", "Renée", {{1, 6, 1}}},
      // Final sigma, and a capital sigma that lower-cases to the other sigma.
      {"οδός", "Οδός ΟΔΌΣ", {{1, 8, 1}}},
  };
  const TISPELL ispell;
  for (const Case& c : cases) {
    TQueryTerms terms;
    TQueryParser parser(ispell, terms);
    ASSERT_TRUE(parser.Parse(c.query)) << c.query;
    const std::vector<THitTerm> hit_terms = HitTermsFromQuery(ispell, terms);
    std::vector<uint16_t> idx;
    for (size_t k = 0; k < hit_terms.size(); ++k) idx.push_back(static_cast<uint16_t>(k));
    THitList list;
    FindTextHits(ispell, hit_terms, idx.data(), idx.size(), 1, c.text, list);
    std::vector<Hit> got;
    for (const THitRec& r : list.Recs) got.push_back({r.Pos, r.Len, r.Color});
    EXPECT_EQ(got, c.want) << c.query;
  }
}

TEST(FindTextHits, IgnoresBadIndexesAndGrowsByStep) {
  const TISPELL ispell;
  const std::vector<THitTerm> terms{{"ab", 1, kWordKindLatin}};
  const uint16_t idx[] = {7, 0};
  THitList list;
  FindTextHits(ispell, terms, idx, 2, 100, "ab ab", list);
  ASSERT_EQ(list.Recs.size(), 2u);
  EXPECT_EQ(int32_t{list.Recs[1].Pos}, 4);
  EXPECT_EQ(list.HitsLen(), 12);
  EXPECT_EQ(list.HitsAllocated, 600);
}

TEST(HitTermsFromQuery, StopWordsAreExactAndKindFollowsTheLastByte) {
  TempDir dir;
  std::ofstream(dir.str() + "ispell.txt") << "en\n";
  std::ofstream(dir.str() + "stopwords.en") << "the\n";
  TISPELL ispell;
  ispell.Init(dir.str());
  TQueryTerms terms;
  for (const char* t : {"the", "Run", "кошк"}) {
    terms.push_back(std::make_unique<TQueryTerm>());
    terms.back()->Text = t;
  }
  const std::vector<THitTerm> h = HitTermsFromQuery(ispell, terms);
  ASSERT_EQ(h.size(), 3u);
  EXPECT_EQ(h[0].Exact, 0);
  EXPECT_EQ(h[1].Word, "run");
  EXPECT_EQ(h[1].Exact, 1);
  EXPECT_EQ(h[1].WordKind, kWordKindLatin);
  EXPECT_EQ(h[2].WordKind, kWordKindOther);
}
