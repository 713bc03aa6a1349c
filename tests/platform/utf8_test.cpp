/*
 * Each test feeds byte strings to the UTF-8 functions and compares the result with a table of
 * hand-encoded bytes. Decoding is checked first, forwards and backwards, and its case table serves
 * both directions. Word detection, lowering, cutting, conversion from Windows-1252 and validation
 * follow. One rule runs through the decoding and cutting cases: an invalid byte is a unit of
 * length one, so a scan moves on and picks up at the next byte.
 */
#include "platform/utf8.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using platform::CutAtCharBoundary;
using platform::CutPointAtCharBoundary;
using platform::DecodeUtf8At;
using platform::DecodeUtf8Before;
using platform::IsValidUtf8;
using platform::LowerKeepLength;
using platform::WordCharLenAt;

// The len field is the number of bytes the decoder consumes, which for a bad sequence is less than
// the size of bytes.
struct DecodeCase {
  const char* name;
  std::string bytes;
  char32_t code_point;
  size_t len;
};

// A rejected sequence gives U+FFFD with length 1, while a real U+FFFD has length 3, so only the
// length tells them apart. The overlong C0 AF would come out as 0x2F if its bits were simply
// joined, and ED A0 80 as the surrogate 0xD800. Where a letter follows a hex escape, the literal
// is split to keep the letter out of the escape.
const DecodeCase kDecodeCases[] = {
    {"ASCII", "A", 0x41, 1},
    {"two bytes", "\xC3\xA9", 0xE9, 2},
    {"three bytes", "\xE2\x82\xAC", 0x20AC, 3},
    {"four bytes", "\xF0\x9F\x98\x80", 0x1F600, 4},
    {"last scalar value", "\xF4\x8F\xBF\xBF", 0x10FFFF, 4},
    {"last before the surrogates", "\xED\x9F\xBF", 0xD7FF, 3},
    {"U+FFFD itself", "\xEF\xBF\xBD", 0xFFFD, 3},
    {"overlong 2-byte C0", "\xC0\xAF", 0xFFFD, 1},
    {"overlong 2-byte C1", "\xC1\xBF", 0xFFFD, 1},
    {"overlong 3-byte", "\xE0\x80\xAF", 0xFFFD, 1},
    {"overlong 4-byte", "\xF0\x80\x80\xAF", 0xFFFD, 1},
    {"high surrogate", "\xED\xA0\x80", 0xFFFD, 1},
    {"low surrogate", "\xED\xBF\xBF", 0xFFFD, 1},
    {"above U+10FFFF", "\xF4\x90\x80\x80", 0xFFFD, 1},
    {"lead byte F5", "\xF5\x80\x80\x80", 0xFFFD, 1},
    {"lone continuation byte", "\x80", 0xFFFD, 1},
    {"byte FF", "\xFF", 0xFFFD, 1},
    {"truncated 2-byte", "\xC3", 0xFFFD, 1},
    {"truncated 3-byte", "\xE2\x82", 0xFFFD, 1},
    {"truncated 4-byte", "\xF0\x9F\x98", 0xFFFD, 1},
    {"bad continuation",
     "\xE2\x82"
     "A",
     0xFFFD, 1},
    {"lead followed by a lead", "\xC3\xC3\xA9", 0xFFFD, 1},
};

TEST(Utf8, DecodeUtf8AtDecodesValidSequencesAndRejectsTheRestOneByteAtATime) {
  for (const DecodeCase& c : kDecodeCases) {
    // No case expects 99, so a length the decoder left unset fails the comparison.
    size_t len = 99;
    EXPECT_EQ(DecodeUtf8At(c.bytes, 0, len), c.code_point) << c.name;
    EXPECT_EQ(len, c.len) << c.name;
  }
  // In the middle of a string, and a sequence cut short by the string's end.
  const std::string text = "a\xC3\xA9\xE2\x82";
  size_t len;
  EXPECT_EQ(DecodeUtf8At(text, 1, len), 0xE9u);
  EXPECT_EQ(len, 2u);
  // Offset 3 holds E2, which needs two continuation bytes, but only 82 is left, so the lead byte
  // alone is consumed.
  EXPECT_EQ(DecodeUtf8At(text, 3, len), 0xFFFDu);
  EXPECT_EQ(len, 1u);
}

TEST(Utf8, DecodeUtf8BeforeSeesTheCharactersAForwardScanSees) {
  // Decoding backwards from the end of each valid case gives the same
  // character; an invalid tail is one byte.
  for (const DecodeCase& c : kDecodeCases) {
    // This keeps the valid cases and the invalid ones of a single byte. A case such as E2 82 has
    // size 2 but forward length 1, so its last byte is not the unit the forward scan reported.
    if (c.len != c.bytes.size()) continue;
    size_t len = 99;
    EXPECT_EQ(DecodeUtf8Before(c.bytes, c.bytes.size(), len), c.code_point) << c.name;
    EXPECT_EQ(len, c.len) << c.name;
  }
  struct Case {
    std::string bytes;
    char32_t code_point;
    size_t len;
  };
  // In D0 BE BE the lead byte takes just one continuation, so the last BE belongs to no character,
  // although a lead byte stands within reach.
  const Case cases[] = {
      {"\xD0\xB4\xD0\xBE", 0x043E, 2},   // до: the о
      {"\xD0\xBE\xBE", 0xFFFD, 1},       // a stray continuation after о
      {"x\x80\x80\x80\x80", 0xFFFD, 1},  // too many continuation bytes
      {"\xE2\x82", 0xFFFD, 1},           // truncated sequence at the end
      {"\xD0", 0xFFFD, 1},               // a lead byte at the end
  };
  for (const Case& c : cases) {
    size_t len = 99;
    EXPECT_EQ(DecodeUtf8Before(c.bytes, c.bytes.size(), len), c.code_point);
    EXPECT_EQ(len, c.len);
  }
  size_t len;
  EXPECT_EQ(DecodeUtf8Before("abc", 0, len), 0xFFFDu);  // nothing before
  // The position is an exclusive end: 2 yields the character at index 1.
  EXPECT_EQ(DecodeUtf8Before("abc", 2, len), U'b');
}

// A length of 0 means that no word character starts at the offset, whether the bytes are
// punctuation or malformed. The overlong C1 81 would be the letter 'A' if decoded loosely, so it
// shows that validity is checked before the letter test.
TEST(Utf8, WordCharLenAtKeepsLettersAndDigitsOfEveryScript) {
  struct Case {
    const char* name;
    std::string bytes;
    size_t len;
  };
  const Case cases[] = {
      {"ASCII lower", "a", 1},
      {"ASCII upper", "Z", 1},
      {"ASCII digit", "7", 1},
      {"blank", " ", 0},
      {"hyphen", "-", 0},
      {"underscore", "_", 0},
      {"control", "\t", 0},
      {"Latin with accent", "\xC3\xA9", 2},               // é
      {"Cyrillic", "\xD0\x94", 2},                        // Д
      {"Ukrainian", "\xD1\x97", 2},                       // ї
      {"CJK", "\xE4\xB8\xAD", 3},                         // 中
      {"Arabic-Indic digit", "\xD9\xA3", 2},              // ٣
      {"letter outside the BMP", "\xF0\x9D\x90\x80", 4},  // U+1D400
      {"no-break space", "\xC2\xA0", 0},
      {"left double quote", "\xE2\x80\x9C", 0},
      {"right double quote", "\xE2\x80\x9D", 0},
      {"euro sign", "\xE2\x82\xAC", 0},
      {"emoji", "\xF0\x9F\x98\x80", 0},
      {"invalid byte", "\xFF", 0},
      {"lone continuation", "\x80", 0},
      {"truncated Cyrillic", "\xD0", 0},
      {"overlong", "\xC1\x81", 0},
  };
  for (const Case& c : cases) EXPECT_EQ(WordCharLenAt(c.bytes, 0), c.len) << c.name;
}

// Equal length keeps byte offsets in the lowered text usable in the original. Lowering may still
// change the lead byte, as when D0 81 becomes D1 91. A character whose lower case has another
// length is left as it was.
TEST(Utf8, LowerKeepLengthLowersOnlyWhereTheLengthStays) {
  struct Case {
    const char* name;
    std::string in, out;
  };
  const Case cases[] = {
      {"ASCII", "ABC xyz 09", "abc xyz 09"},
      {"Latin-1", "\xC3\x80\xC3\x89", "\xC3\xA0\xC3\xA9"},                     // ÀÉ -> àé
      {"Cyrillic", "\xD0\x94\xD0\x9E\xD0\x9C", "\xD0\xB4\xD0\xBE\xD0\xBC"},    // ДОМ -> дом
      {"Cyrillic Ё and Ї", "\xD0\x81\xD0\x87", "\xD1\x91\xD1\x97"},            // ЁЇ -> ёї
      {"Greek", "\xCE\x91\xCE\x92\xCE\x93", "\xCE\xB1\xCE\xB2\xCE\xB3"},       // ΑΒΓ -> αβγ
      {"dotted capital I (lower case i is shorter)", "\xC4\xB0", "\xC4\xB0"},  // İ stays
      {"Kelvin sign (lower case k is shorter)", "\xE2\x84\xAA", "\xE2\x84\xAA"},
      {"capital sharp s (lower case is shorter)", "\xE1\xBA\x9E", "\xE1\xBA\x9E"},
      {"already lower", "\xD0\xB4\xD0\xBE\xD0\xBC", "\xD0\xB4\xD0\xBE\xD0\xBC"},
      {"invalid bytes kept",
       "\xFF"
       "A\xD0",
       "\xFF"
       "a\xD0"},
      {"empty", "", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(LowerKeepLength(c.in), c.out) << c.name;
    std::string in_place = c.in;
    // The in-place form gets only a pointer and a size, so it has no means of growing or shrinking
    // the string. It runs on a copy and must agree with the form that returns a new string.
    platform::LowerKeepLengthInPlace(in_place.data(), in_place.size());
    EXPECT_EQ(in_place, c.out) << c.name;
  }
}

TEST(Utf8, CutAtCharBoundaryNeverSplitsACharacter) {
  struct Case {
    std::string in;
    size_t max;
    std::string out;
  };
  const Case cases[] = {
      {"abc", 2, "ab"},
      {"ab", 5, "ab"},
      {"a\xC3\xA9", 2, "a"},  // aé: é would be split
      {"a\xC3\xA9", 3, "a\xC3\xA9"},
      {"\xE2\x82\xAC", 1, ""},  // €
      {"\xE2\x82\xAC", 2, ""},
      {"\xE2\x82\xAC"
       "x",
       3, "\xE2\x82\xAC"},
      {"\xF0\x9F\x98\x80", 3, ""},      // four-byte character
      {"\xFF\xFF\xFF", 2, "\xFF\xFF"},  // invalid bytes are single units
      {"", 0, ""},
  };
  for (const Case& c : cases) EXPECT_EQ(CutAtCharBoundary(c.in, c.max), c.out) << c.in;

  // Every cut of a mixed text is valid UTF-8 and as long as it can be.
  const std::string mixed = "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\xD0\xB4z";
  // The characters take 1, 2, 3, 4, 2 and 1 bytes, so the valid cuts are 0, 1, 3, 6, 10, 12 and
  // 13. The loop goes one past the size to cover a limit longer than the text.
  for (size_t max = 0; max <= mixed.size() + 1; ++max) {
    const size_t cut = CutPointAtCharBoundary(mixed, max);
    EXPECT_LE(cut, max);
    EXPECT_TRUE(IsValidUtf8(mixed.substr(0, cut))) << max;
    // With max 5 the cut is 3 and the next character has 3 bytes, ending at 6, beyond the limit.
    // At the end of the text there is no next character to measure.
    if (cut < mixed.size()) {
      size_t len;
      DecodeUtf8At(mixed, cut, len);
      EXPECT_GT(cut + len, max) << max;  // the next character would not fit
    }
  }
}

// Bytes from A0 up keep their value as the code point: E9 becomes U+00E9, encoded as C3 A9. Those
// from 80 to 9F mostly go to code points elsewhere, such as 80 to U+20AC.
TEST(Utf8, Cp1252ToUtf8MapsTheHighBytes) {
  struct Case {
    std::string in, out;
  };
  const Case cases[] = {
      {"\x80", "\xE2\x82\xAC"},                  // €
      {"\xE9", "\xC3\xA9"},                      // é
      {"\x9F", "\xC5\xB8"},                      // Ÿ
      {"\x93\x94", "\xE2\x80\x9C\xE2\x80\x9D"},  // typographic double quotes
      {"\x81", "\xC2\x81"},                      // undefined: the C1 control of the same value
      {"\xA0", "\xC2\xA0"},                      // no-break space
      {"\xFF", "\xC3\xBF"},                      // ÿ
      {"plain", "plain"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(platform::Cp1252ToUtf8(c.in), c.out);
    EXPECT_TRUE(IsValidUtf8(platform::Cp1252ToUtf8(c.in)));
  }
}

TEST(Utf8, IsValidUtf8AcceptsOnlyWellFormedText) {
  struct Case {
    const char* name;
    std::string bytes;
    bool valid;
  };
  const Case cases[] = {
      {"empty", "", true},
      {"ASCII", "hello", true},
      {"mixed", "d\xD0\xBE\xE4\xB8\xAD\xF0\x9F\x98\x80", true},
      {"U+FFFD itself", "\xEF\xBF\xBD", true},
      {"overlong", "a\xC0\xAF", false},
      {"surrogate", "\xED\xA0\x80", false},
      {"truncated at the end", "ok\xE2\x82", false},
      {"lone continuation", "\x80", false},
      {"Windows-1252 e acute", "caf\xE9", false},
  };
  for (const Case& c : cases) EXPECT_EQ(IsValidUtf8(c.bytes), c.valid) << c.name;
  // Invalid UTF-8 is taken as Windows-1252 and converted. Text that is already valid must come
  // back unchanged, or its C3 A9 would be encoded a second time as C3 83 C2 A9.
  EXPECT_EQ(platform::ToUtf8Guess("caf\xE9"), "caf\xC3\xA9");
  EXPECT_EQ(platform::ToUtf8Guess("caf\xC3\xA9"), "caf\xC3\xA9");
}

TEST(Utf8, IsValidUtf8SeesAFaultAtEveryPlaceInALongAsciiRun) {
  // ASCII is passed in blocks of eight: a fault at any offset from a block,
  // and a sequence running over a block's end, must still be seen.
  for (size_t at = 0; at < 20; ++at) {
    SCOPED_TRACE(at);
    const std::string before(at, 'a');
    // Eleven letters leave room for a full block of eight after the sequence. With at 7, the bytes
    // E2 82 AC start at index 7 and continue into the next block.
    const std::string after(11, 'b');
    EXPECT_FALSE(IsValidUtf8(before + "\xE9" + after));
    EXPECT_FALSE(IsValidUtf8(before + "\xE2\x82"));  // cut at the end
    EXPECT_FALSE(IsValidUtf8(before + "\xC3" + after));
    EXPECT_TRUE(IsValidUtf8(before + "\xE2\x82\xAC" + after));
    // The closing C3 A9 checks that validation still handles a sequence after it has returned to
    // plain ASCII.
    EXPECT_TRUE(IsValidUtf8(before + "\xF0\x9F\x98\x80" + after + "\xC3\xA9"));
  }
}

}  // namespace
