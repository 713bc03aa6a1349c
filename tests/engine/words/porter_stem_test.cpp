#include "engine/words/porter_stem.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

struct StemCase {
  const char* word;
  const char* stem;
};

// Each pair traced by hand through the five steps.
const StemCase kStems[] = {
    // Step 1a: plurals.
    {"caresses", "caress"},
    {"ponies", "poni"},
    {"ties", "ti"},
    {"caress", "caress"},
    {"cats", "cat"},
    // Step 1b: -eed, -ed, -ing, then the repairs of the stem.
    {"feed", "feed"},
    {"agreed", "agre"},
    {"plastered", "plaster"},
    {"bled", "bled"},
    {"motoring", "motor"},
    {"sing", "sing"},
    {"conflated", "conflat"},
    {"troubled", "troubl"},
    {"sized", "size"},
    {"hopping", "hop"},
    {"tanned", "tan"},
    {"falling", "fall"},
    {"hissing", "hiss"},
    {"fizzed", "fizz"},
    {"failing", "fail"},
    {"filing", "file"},
    {"running", "run"},
    // Step 1c: y to i.
    {"happy", "happi"},
    {"sky", "sky"},
    // Step 2.
    {"relational", "relat"},
    {"conditional", "condit"},
    {"rational", "ration"},
    {"valenci", "valenc"},
    {"digitizer", "digit"},
    {"conformabli", "conform"},
    {"radicalli", "radic"},
    {"differentli", "differ"},
    {"vileli", "vile"},
    {"analogousli", "analog"},
    {"vietnamization", "vietnam"},
    {"predication", "predic"},
    {"operator", "oper"},
    {"feudalism", "feudal"},
    {"decisiveness", "decis"},
    {"hopefulness", "hope"},
    {"callousness", "callous"},
    {"formaliti", "formal"},
    {"sensitiviti", "sensit"},
    {"sensibiliti", "sensibl"},
    {"archaeologi", "archaeolog"},
    {"generalizations", "gener"},
    // Step 3.
    {"triplicate", "triplic"},
    {"formative", "form"},
    {"formalize", "formal"},
    {"electriciti", "electr"},
    {"electrical", "electr"},
    {"hopeful", "hope"},
    {"goodness", "good"},
    // Step 4.
    {"revival", "reviv"},
    {"allowance", "allow"},
    {"inference", "infer"},
    {"airliner", "airlin"},
    {"gyroscopic", "gyroscop"},
    {"adjustable", "adjust"},
    {"defensible", "defens"},
    {"irritant", "irrit"},
    {"replacement", "replac"},
    {"adjustment", "adjust"},
    {"dependent", "depend"},
    {"adoption", "adopt"},
    {"homologou", "homolog"},
    {"communism", "commun"},
    {"activate", "activ"},
    {"angulariti", "angular"},
    {"homologous", "homolog"},
    {"effective", "effect"},
    {"bowdlerize", "bowdler"},
    // Step 5.
    {"probate", "probat"},
    {"rate", "rate"},
    {"cease", "ceas"},
    {"controll", "control"},
    {"roll", "roll"},
};

TEST(PorterStem, StemsTheWordsOfEachStep) {
  for (const StemCase& c : kStems) EXPECT_EQ(PorterStem(c.word), c.stem) << c.word;
}

// Where this stemmer departs from the published algorithm.
const StemCase kDepartures[] = {
    // A suffix as long as the whole word never matches.
    {"ies", "ie"},    // "ies" is not taken, the final s is
    {"sses", "sse"},  // "sses" is not taken, the final s is
    {"eed", "e"},     // "eed" is not taken, "ed" after the vowel e is
    {"ing", "ing"},   // "ing" is not taken, and nothing else matches
    // Words of one or two bytes are returned unchanged.
    {"", ""},
    {"a", "a"},
    {"is", "is"},
    {"ss", "ss"},
    {"ys", "ys"},
    // A y after a y is a vowel: xyy keeps its double y (no double
    // consonant to undo) and its last y, after a vowel, becomes i.
    {"xyyed", "xyi"},
    // A y after a plain vowel is a consonant: "key" has the measure 1 that
    // step 3 needs to take "ness"; a final y after a vowel becomes i.
    {"keyness", "key"},
    {"toy", "toi"},
    {"played", "plai"},
    // Step 2 takes "bli" and "logi".
    {"apologi", "apolog"},
};

TEST(PorterStem, DepartsFromThePublishedAlgorithmAsDocumented) {
  for (const StemCase& c : kDepartures) EXPECT_EQ(PorterStem(c.word), c.stem) << c.word;
}

// Bytes outside a-z are consonants: digits, upper-case letters and the bytes
// of UTF-8 sequences never make a vowel, and nothing outside the word is read.
const StemCase kOtherBytes[] = {
    {"mp3s", "mp3"},                  // only the plural s goes
    {"x3ing", "x3ing"},               // no vowel before "ing"
    {"a3ing", "a3"},                  // a vowel before "ing"
    {"RUNNING", "RUNNING"},           // upper case is not lower-cased here
    {"na\xC3\xAFve", "na\xC3\xAFv"},  // naïve: the UTF-8 bytes are consonants
};

TEST(PorterStem, TreatsBytesOutsideAToZAsConsonants) {
  for (const StemCase& c : kOtherBytes) EXPECT_EQ(PorterStem(c.word), c.stem) << c.word;
}

TEST(PorterStem, InPlaceFormStemsWithinTheGivenLengthOnly) {
  // The stem is written over the word's own bytes; the bytes after the given
  // length are neither read nor written.
  std::string buffer = "hopefulness|tail";
  const size_t n = PorterStemInPlace(buffer.data(), 11);
  EXPECT_EQ(buffer.substr(0, n), "hope");
  EXPECT_EQ(buffer.substr(11), "|tail");
}

}  // namespace

namespace {

TEST(PorterStem, EveryShortWordStaysInsideItsBytes) {
  // All words of up to 5 bytes over letters that drive the rules (and one
  // byte outside a-z), each in a buffer of exactly its own size so that the
  // address sanitizer sees any read before or after it.
  const std::string alphabet = "aeilsyntgdbz\x80";
  std::vector<size_t> digits;
  for (size_t length = 0; length <= 5; ++length) {
    digits.assign(length, 0);
    while (true) {
      auto buffer = std::make_unique<char[]>(length == 0 ? 1 : length);
      for (size_t i = 0; i < length; ++i) buffer[i] = alphabet[digits[i]];
      const std::string before(buffer.get(), length);
      const size_t n = PorterStemInPlace(buffer.get(), length);
      ASSERT_LE(n, length) << before;
      if (length <= 2) {
        ASSERT_EQ(std::string(buffer.get(), n), before);
      }
      size_t pos = 0;
      while (pos < length && ++digits[pos] == alphabet.size()) digits[pos++] = 0;
      if (pos == length) break;
    }
  }
}

}  // namespace
