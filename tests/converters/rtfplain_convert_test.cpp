// The RTF converter's output for hand-written edge cases and for documents
// written by a real word processor (golden files), through the library's
// export.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/named_event.h"
#include "rtfplain_binding.h"

namespace {

using rtfplain_test::Dashes;
using rtfplain_test::RtfPlain;

// Checks the text that the RTF library writes, byte for byte. Most tests hold tables of small RTF
// inputs with the expected text and pass them through RunCases to ConvertBytes, which writes the
// input to a new temporary folder, converts it and reads the result back. The remaining tests call
// Convert with paths of their own, to look at return values, file permissions and whole documents.
// The library is loaded when the fixture object is built, before SetUp checks it, and each
// conversion starts from a fresh input file.
class RtfConvert : public ::testing::Test {
 protected:
  // Fatal checks here keep the test body from running, which matters because Convert calls the
  // bound function without testing it for null.
  void SetUp() override {
    // No stop event exists in these tests: nothing stops a conversion.
    ASSERT_EQ(platform::NamedEvent::HolderCount("zelmar_indx_thread_state"), 0);
    ASSERT_TRUE(lib_.Loaded()) << lib_.Error();
  }
  RtfPlain lib_;
};

// The texts are std::string so that a case can be built from counted bytes or repeated characters;
// the name appears in the failure message.
struct Case {
  const char* name;
  std::string rtf;
  std::string text;
};

// Uses a non-fatal check, so one wrong case does not hide the results of those after it.
void RunCases(RtfPlain& lib, const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    EXPECT_EQ(lib.ConvertBytes(c.rtf), c.text) << c.name;
  }
}

// Raw line ends in the input are dropped, but a backslash before one makes a paragraph break, and
// CR LF after the backslash counts once. Likewise a raw tab is dropped as a control byte while the
// word \tab writes one. Byte 7f is kept.
TEST_F(RtfConvert, TextParagraphsAndControlWords) {
  // Raw literals pass backslashes through as they stand; ordinary ones are used where real control
  // bytes are needed. In \b0text more, the letters after the number are swallowed up to the blank,
  // and the blank itself ends the word, so "more" has no blank before it.
  RunCases(lib_,
           {
               {"paragraph break is CR LF", R"({\rtf1 Hello\par World})", "Hello\r\nWorld"},
               {"line ends and carriage returns of the input are ignored", "{\\rtf1 a\r\nb\rc\nd}",
                "abcd"},
               {"format word with 0: letters after the number are lost", R"(\b0text more)", "more"},
               {"bold forms give the same text", R"({\b a}{\b1 b}{\b5 c}{\b0 d})", "abcd"},
               {"unknown control words are ignored", R"(\foo bar \zzz9 baz)", "bar baz"},
               {"control word at the very end is dropped", R"(abc\par)", "abc"},
               {"escaped backslash and braces", R"(a\\b\{c\}d)", "a\\b{c}d"},
               {"escaped braces do not change nesting", R"({\b a\{}b)", "a{b"},
               {"escaped semicolon", R"(a\;b)", "a;b"},
               {"nested groups", R"({a{b{c}d}e})", "abcde"},
               {"a closing brace with no open group is ignored", R"(a}b}})", "ab"},
               {"groups left open at the end", R"({{{a)", "a"},
               {"control bytes of the input are dropped", std::string("a\x01\tb\x7f", 5), "ab\x7f"},
               {"quotes, bullet and dashes",
                R"(\lquote a\rquote \ldblquote b\rdblquote \bullet \endash \emdash )",
                "\u2018a\u2019\u201Cb\u201D\u2022\u2013\u2014"},
               {"a backslash before a line end breaks the paragraph", "Hello\\\r\nWorld\\\nend",
                "Hello\r\nWorld\r\nend"},
               {"tab, line and section breaks keep words apart", R"(a\tab b\line c\sect d\page e)",
                "a\tb\r\nc\r\nd\r\ne"},
               {"non-breaking space and hyphen; optional hyphen", R"(a\~b\_c hy\-phen)",
                "a\u00A0b\u2011c hyphen"},
               {"plain and alignment words write nothing", R"(\plain\ql\qr\qc\ulnone\ul\i x)", "x"},
               {"a huge parameter does not overflow",
                R"(\b99999999999999999999 x\b-99999999999999999999 y)", "xy"},
               {"an overlong control word is read and dropped",
                "\\" + std::string(5000, 'a') + " x", "x"},
           });
}

// Bytes are decoded with the code page of the current font, or else of the document, and written
// as UTF-8. The font belongs to the group: with \f1 as Cyrillic, byte e9 gives U+0439, inside {\f0
// ...} it gives U+00E9, and after the closing brace U+0439 again.
TEST_F(RtfConvert, HexEscapesAndCodePages) {
  // A digit missing at the end counts as 0: \'4 gives 4 x 16 = 64, which is "@". For \'zz the sum
  // is 595, and 595 - 512 = 83 is "S". In code page 932 a lead byte waits for its trail byte,
  // which may be another escape or a plain letter: 83 followed by "N" (4e) is one character. A
  // paragraph break in between turns the waiting byte into U+FFFD.
  RunCases(
      lib_,
      {
          {"hex escape in Windows-1252 by default", R"(caf\'e9)", "caf\u00e9"},
          {"hex letters out of range: 35 x 16 + 35 mod 256", R"(\'zz)", "S"},
          {"hex 0d writes a carriage return", R"(a\'0db)", "a\rb"},
          {"hex escape cut by the end of the input", R"(a\'4)", "a@"},
          {"hex escape with no digit at the end of the input", R"(a\')", "a"},
          {"literal 8-bit byte in the document code page", "caf\xe9", "caf\u00e9"},
          {"Windows-1252 special positions", R"(\'80\'85\'99)", "\u20ac\u2026\u2122"},
          {"ansicpg 1251", R"({\rtf1\ansi\ansicpg1251 \'cf\'f0\'e8\'e2\'e5\'f2})",
           "\u041f\u0440\u0438\u0432\u0435\u0442"},
          {"ansicpg 1250", R"(\ansicpg1250 \'b9\'9a)", "\u0105\u0161"},
          {"ansicpg 1253", R"(\ansicpg1253 \'e1\'e2)", "\u03b1\u03b2"},
          {"ansicpg 1254", R"(\ansicpg1254 \'f0)", "\u011f"},
          {"ansicpg 1255", R"(\ansicpg1255 \'f9)", "\u05e9"},
          {"ansicpg 1256", R"(\ansicpg1256 \'c7)", "\u0627"},
          {"ansicpg 1257", R"(\ansicpg1257 \'e0)", "\u0105"},
          {"ansicpg 1258", R"(\ansicpg1258 \'e0)", "\u00e0"},
          {"ansicpg 874", R"(\ansicpg874 \'a1)", "\u0e01"},
          {"ansicpg 932: two escapes make one character", R"(\ansicpg932 \'82\'a0\'93\'fa)",
           "\u3042\u65e5"},
          {"ansicpg 932: trail byte as a literal ASCII byte", R"(\ansicpg932 \'83N)", "\u30af"},
          {"ansicpg 936", R"(\ansicpg936 \'c4\'e3)", "\u4f60"},
          {"ansicpg 949", R"(\ansicpg949 \'c7\'d1)", "\ud55c"},
          {"ansicpg 950", R"(\ansicpg950 \'a4\'a4)", "\u4e2d"},
          {"an unfinished double-byte character before a paragraph", R"(\ansicpg932 \'82\par x)",
           "\ufffd\r\nx"},
          {"an unknown code page falls back to Windows-1252", R"(\ansicpg12345 \'e9)", "\u00e9"},
          {"font charsets choose the code page per font",
           R"({\rtf1\ansi{\fonttbl{\f0\fcharset0 Arial;}{\f1\fcharset204 Arial Cyr;}}\f1 \'e9{\f0 \'e9}\'e9})",
           "\u0439\u00e9\u0439"},
          {"the default font's charset is the document's",
           R"({\rtf1\ansi\deff1{\fonttbl{\f0\fcharset0 A;}{\f1\fcharset161 G;}}\'e1})", "\u03b1"},
          {"a font's \\cpg wins over its charset",
           R"({\rtf1{\fonttbl{\f0\fcharset0\cpg1250 A;}}\f0\'b9})", "\u0105"},
          {"font table entries without groups",
           R"({\rtf1{\fonttbl\f0\fcharset204 A;\f1\fcharset0 B;}\f0\'e9\f1\'e9})", "\u0439\u00e9"},
          {"a skipped group restores the font of its enclosing group",
           R"({\rtf1{\fonttbl{\f0\fcharset0 A;}{\f1\fcharset204 B;}}{\f1 {\*\x y}\'e9}\'e9})",
           "\u0439\u00e9"},
      });
}

TEST_F(RtfConvert, UnicodeEscapes) {
  // Negative values get 65536 added: -3913 becomes 61623, which is F0B7. The pair -10179 and -8704
  // becomes D83D and DE00, joined to U+1F600 although a fallback character stands between the
  // halves. A high half without its partner gives U+FFFD, and the text after it is kept.
  RunCases(
      lib_,
      {
          {"\\u with its fallback skipped", R"(\u233\'e9t\u233\'e9)", "\u00e9t\u00e9"},
          {"fallback as a literal character", R"(\u8364 ?x)", "\u20acx"},
          {"fallback glued to the number belongs to the word", R"(\u8364?\par x)", "\u20ac\r\nx"},
          {"uc0: nothing is skipped", R"(\uc0\u233 x)", "\u00e9x"},
          {"uc2 skips two hex escapes", R"({\uc2\u12354\'82\'a0x})", "\u3042x"},
          {"uc is restored at the group end", R"({\uc2 a}\u233\'e9x)", "a\u00e9x"},
          {"a control word counts as one fallback character", R"(\u233\foo x)", "\u00e9x"},
          {"a brace ends the fallback", R"({\u233}x)", "\u00e9x"},
          {"negative values are 16-bit", R"(\u-3913 ?)", "\uf0b7"},
          {"surrogate pair", R"(\u-10179 ?\u-8704 ?)", "\U0001F600"},
          {"lone surrogate", R"(\u-10179 ?x)", "\ufffdx"},
          {"out of range", R"(\u99999999999999 ?x)", "\ufffdx"},
      });
}

// Skipping a group still means reading it with care: nested braces are counted, escaped ones are
// not, and \bin data is passed over by its length. A miscount would either leak hidden text or
// swallow the body after the group.
TEST_F(RtfConvert, SkippedDestinations) {
  // In {\pict\bin5 }}{{}b}c the blank ends the word, the five bytes }}{{} are data, and the brace
  // after "b" closes the group, leaving "c". Counting the braces in the data would close it too
  // early. A negative length skips nothing. In \\} the backslash is the escaped character, so the
  // brace does close the group.
  RunCases(
      lib_,
      {
          {"skipped group then text", R"({\*\generator X;}Hello world)", "Hello world"},
          {"fonttbl, colortbl, stylesheet, info",
           R"({\rtf1{\fonttbl{\f0 Arial;}}{\colortbl;\red255\green0\blue0;}{\stylesheet{\s0 Normal;}})"
           R"({\info{\title T}{\author A}}Body})",
           "Body"},
          {"pict, header, footer, xe, tc, tcn, nonshppict",
           R"(a{\pict 0102}b{\header h}c{\footer f}d{\xe x}e{\tc t}f{\tcn t}g{\nonshppict p}h)",
           "abcdefgh"},
          {"nested groups inside a skipped group", R"(a{\*\x {b{c}}d}e)", "ae"},
          {"escaped braces inside a skipped group", R"(a{\*\x \} \{ \\}b)", "ab"},
          {"binary data inside a skipped group", "a{\\pict\\bin5 }}{{}b}c", "ac"},
          {"binary data in text is skipped", R"(a\bin3 xyzb)", "ab"},
          {"\\bin with a negative count", R"(a\bin-5 b)", "ab"},
          {"a skipped group that never closes consumes the rest", R"(a{\*\x b c)", "a"},
          {"a colour table that never closes consumes the rest", R"(a{\colortbl;\red1 b)", "a"},
          {"a colour table keeps the text after it",
           R"({\rtf1{\colortbl;\red255;}{\cf1 red}\cf7 x})", "redx"},
      });
}

// A table opens with a line end, a line of dashes precedes each row, and \pard writes the closing
// line. Two rows therefore give three lines of dashes. Input that stops before \pard gets no
// closing line, and \plain does not end the table.
TEST_F(RtfConvert, Tables) {
  const std::string d = Dashes();
  RunCases(lib_, {
                     {"one row", R"(\intbl A\cell B\cell\row\pard After)",
                      "\r\n" + d + "| A | B |\r\n" + d + "After"},
                     {"a second row does not start the table again",
                      R"(\intbl A\cell\row\intbl C\cell\row\pard After)",
                      "\r\n" + d + "| A |\r\n" + d + "| C |\r\n" + d + "After"},
                     {"a paragraph inside a cell becomes a blank",
                      R"(\intbl A\par B\cell\row\pard X)", "\r\n" + d + "| A B |\r\n" + d + "X"},
                     {"plain keeps the table", R"(\intbl A\plain\cell B\cell\row\pard X)",
                      "\r\n" + d + "| A | B |\r\n" + d + "X"},
                     {"a document that ends inside a table gets no closing line",
                      R"(\intbl A\cell\row )", "\r\n" + d + "| A |\r\n"},
                     {"a table ended by pard at the end of the input is closed",
                      R"(\intbl A\cell\row\pard )", "\r\n" + d + "| A |\r\n" + d},
                     {"escaped and unicode characters open the cell first",
                      R"(\intbl A\cell\u233\'e9\cell\ldblquote\cell\row\pard\'e9)",
                      "\r\n" + d + "| A | \u00e9 | \u201C |\r\n" + d + "\u00e9"},
                 });
}

TEST_F(RtfConvert, CtrlZEndsTheInput) {
  // The blank after \x1a is needed in the C++ literal: a hex escape takes as many hex digits as
  // follow, so "cd" directly behind it would be read as part of the number.
  EXPECT_EQ(lib_.ConvertBytes(std::string("ab\x1a cd", 6)), "ab");
  // The end mark counts inside a skipped group too; the brace and "tail" after it are never
  // reached.
  EXPECT_EQ(lib_.ConvertBytes(std::string("{\\*\\x \x1a}tail", 12)), "");
}

// A converter that recursed for each brace could run out of stack at this depth.
TEST_F(RtfConvert, DeepNestingIsBounded) {
  const int depth = 50000;
  // The code page is set in the innermost group, but byte e9 stands after the last closing brace.
  // It still comes out as Cyrillic, so \ansicpg holds for the document and is not undone at a
  // group's end, unlike the font.
  std::string rtf = std::string(depth, '{') + "\\ansicpg1251 x" + std::string(depth, '}') + "\\'e9";
  EXPECT_EQ(lib_.ConvertBytes(rtf), "x\u0439");
}

TEST_F(RtfConvert, MissingInputGivesAnEmptyOutputFile) {
  TempDir dir;
  // The output file is created although the result is 0, so the file's existence does not tell a
  // caller that the input was read.
  EXPECT_EQ(lib_.Convert(dir.str() + "missing.rtf", dir.str() + "out.txt"), 0);
  ASSERT_TRUE(std::filesystem::exists(dir.path() / "out.txt"));
  EXPECT_EQ(std::filesystem::file_size(dir.path() / "out.txt"), 0u);
}

TEST_F(RtfConvert, UnwritableOutputWritesNothingAndReturnsZero) {
  TempDir dir;
  rtfplain_test::WriteFile(dir.str() + "in.rtf", "{\\rtf1 Hello}");
  EXPECT_EQ(lib_.Convert(dir.str() + "in.rtf", dir.str() + "no/such/folder/out.txt"), 0);
  // Looks at the topmost missing folder, which would exist if the converter had created parents
  // for the output path.
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "no"));
  // A folder in place of the output file.
  std::filesystem::create_directory(dir.path() / "taken");
  EXPECT_EQ(lib_.Convert(dir.str() + "in.rtf", dir.str() + "taken"), 0);
  // The folder must survive the failed conversion and not be replaced by a file.
  EXPECT_TRUE(std::filesystem::is_directory(dir.path() / "taken"));
}

TEST_F(RtfConvert, OutputFileIsPrivateAndTruncated) {
  TempDir dir;
  // Longer than the new text on purpose: without truncation, 997 of these letters would follow
  // "new".
  rtfplain_test::WriteFile(dir.str() + "out.txt", std::string(1000, 'z'));
  rtfplain_test::WriteFile(dir.str() + "in.rtf", "{\\rtf1 new}");
  lib_.Convert(dir.str() + "in.rtf", dir.str() + "out.txt");
  EXPECT_EQ(rtfplain_test::ReadFile(dir.str() + "out.txt"), "new");
  // Permissions are checked on a file that the converter creates itself. The out.txt above was
  // made by the test's own stream, and a mode given to open applies to new files alone.
  TempDir fresh;
  lib_.Convert(dir.str() + "in.rtf", fresh.str() + "made.txt");
  auto perms = std::filesystem::status(fresh.path() / "made.txt").permissions();
  // Tests the group and other bits and leaves the owner's open, so the umask of the test run
  // cannot break the check on the owner's side.
  EXPECT_EQ(perms & (std::filesystem::perms::group_all | std::filesystem::perms::others_all),
            std::filesystem::perms::none);
}

// Documents written by LibreOffice Writer (tests/fixtures/rtf/README) and
// the text expected of each.
TEST_F(RtfConvert, WordProcessorDocumentsMatchTheirGoldenText) {
  const std::filesystem::path fixtures = std::filesystem::path(DESKSEEK_FIXTURES) / "rtf";
  int compared = 0;
  // The name gives both paths: "table" stands for table.rtf and table.expected.txt, so a new
  // document needs both files and a higher count at the end.
  for (const char* name :
       {"paragraphs", "formatting", "table", "accents", "list", "cp1251_wordpad", "cp932_hand"}) {
    std::filesystem::path rtf = fixtures / (std::string(name) + ".rtf");
    std::filesystem::path golden = fixtures / (std::string(name) + ".expected.txt");
    // ReadFile gives an empty string for a file it cannot open, so without these checks a missing
    // pair could compare as equal.
    ASSERT_TRUE(std::filesystem::exists(rtf)) << rtf;
    ASSERT_TRUE(std::filesystem::exists(golden)) << golden;
    // A new folder for each document, so a conversion that wrote nothing cannot be compared with
    // the text of the one before.
    TempDir dir;
    lib_.Convert(rtf.string(), dir.str() + "out.txt");
    // Both files are read in binary mode, so the golden files have to keep the CR LF line ends
    // that the converter writes.
    EXPECT_EQ(rtfplain_test::ReadFile(dir.str() + "out.txt"),
              rtfplain_test::ReadFile(golden.string()))
        << name;
    ++compared;
  }
  // Guards the list itself: a document dropped from it would otherwise go unnoticed.
  EXPECT_EQ(compared, 7);
}

}  // namespace
