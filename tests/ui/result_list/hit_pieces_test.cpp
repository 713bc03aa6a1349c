// The layout of cell and snippet text in the result list, with a font of
// 10 pixels per byte: cuts with "...", hits highlighted up to a cut and the
// "..." carrying a hit's colour, a hit left for a later line, folder paths
// shortened around their last element, snippets broken at blanks or hard
// and ended with "..." after three lines.
#include "ui/result_list/hit_pieces.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

class FixedMeasure : public TTextMeasure {
 public:
  int Width(std::string_view Text) const override { return static_cast<int>(Text.size()) * 10; }
  size_t FitBytes(std::string_view Text, int MaxWidth) const override {
    if (MaxWidth <= 0) return 0;
    return std::min(Text.size(), static_cast<size_t>(MaxWidth / 10));
  }
};

THitRec Hit(int32_t Pos, uint8_t Len, uint8_t Color) {
  return THitRec{Pos, Len, Color};
}

std::string Show(const TTextPieces& Pieces) {
  std::string s;
  for (const TTextPiece& p : Pieces) {
    if (p.Highlight) {
      s += "[" + std::to_string(p.Color) + ":" + p.Text + "]";
    } else {
      s += p.Text;
    }
  }
  return s;
}

const FixedMeasure kMeasure;

TEST(FitTextTest, WholeTextWhenItFitsElseTheBytesBeforeTheEllipsis) {
  // Width + margin = 95: nine bytes fit whole; with "..." (30) six remain.
  EXPECT_EQ(FitText(kMeasure, "123456789", 100, -5).Fit, 9u);
  EXPECT_FALSE(FitText(kMeasure, "123456789", 100, -5).Truncated);
  const TFitResult cut = FitText(kMeasure, "1234567890", 100, -5);
  EXPECT_TRUE(cut.Truncated);
  EXPECT_EQ(cut.Fit, 6u);
}

// Cells of width 100 (margin -5): "abcdefghijkl" shows "abcdef...".
struct HitCase {
  const char* name;
  std::vector<THitRec> hits;
  const char* shown;
};

class CellHitsTest : public ::testing::TestWithParam<HitCase> {};

TEST_P(CellHitsTest, HitsAreHighlightedUpToTheCut) {
  const HitCase& c = GetParam();
  const TTextPieces pieces =
      CellTextPieces(kMeasure, "abcdefghijkl", 100, -5, THitSpan{c.hits.data(), c.hits.size()});
  EXPECT_EQ(Show(pieces), c.shown) << c.name;
}

TEST(CellTextTest, ACutCellEndsItsTextBeforeTheBlanksAtTheCut) {
  // Six bytes fit before "...": "Clerk " and "Cl  " lose their blanks, a
  // cell that fits whole keeps them.
  EXPECT_EQ(Show(CellTextPieces(kMeasure, "Clerk <c@example.com>", 100, -5, THitSpan{})),
            "Clerk...");
  EXPECT_EQ(Show(CellTextPieces(kMeasure, "Cl    <c@example.com>", 100, -5, THitSpan{})), "Cl...");
  EXPECT_EQ(Show(CellTextPieces(kMeasure, "Clerk  ", 100, -5, THitSpan{})), "Clerk  ");
}

INSTANTIATE_TEST_SUITE_P(
    Table, CellHitsTest,
    ::testing::Values(HitCase{"no hits", {}, "abcdef..."},
                      HitCase{"hit inside", {Hit(2, 2, 1)}, "a[1:bc]def..."},
                      HitCase{"two colours", {Hit(1, 1, 1), Hit(4, 2, 2)}, "[1:a]bc[2:de]f..."},
                      HitCase{"hit runs past the cut", {Hit(5, 4, 3)}, "abcd[3:ef...]"},
                      HitCase{"hit ends at the last shown byte", {Hit(5, 2, 1)}, "abcd[1:ef]..."},
                      HitCase{"hit after the cut", {Hit(9, 2, 1)}, "abcdef..."},
                      HitCase{"hit at the very start", {Hit(1, 6, 4)}, "[4:abcdef]..."}),
    [](const ::testing::TestParamInfo<HitCase>& i) {
      std::string n = i.param.name;
      for (char& ch : n)
        if (ch == ' ') ch = '_';
      return n;
    });

TEST(HitLineTest, AHitBeyondTheShownPartStaysForTheNextLine) {
  const std::vector<THitRec> hits = {Hit(2, 1, 1), Hit(8, 2, 2)};
  size_t cursor = 0;
  TTextPieces first;
  HitLinePieces("abcde", 1, 5, false, THitSpan{hits.data(), hits.size()}, cursor, first);
  EXPECT_EQ(Show(first), "a[1:b]cde");
  EXPECT_EQ(cursor, 1u);
  TTextPieces second;
  HitLinePieces("fghij", 6, 5, false, THitSpan{hits.data(), hits.size()}, cursor, second);
  EXPECT_EQ(Show(second), "fg[2:hi]j");
  EXPECT_EQ(cursor, 2u);
}

TEST(HitLineTest, AnUnavailableCellShowsItsMarkerWithoutHits) {
  EXPECT_EQ(Show(CellTextPieces(kMeasure, "[N/A]", 100, -5, {})), "[N/A]");
}

TEST(ElidePathTest, HeadEllipsisAndTailOrTheEndAlone) {
  // Width + margin = 195; "..." takes 30, so 16 bytes remain.
  const std::string path = "/home/user/documents/reports/final.txt";  // 38 bytes
  const TElideResult e = ElidePath(kMeasure, path, 200, -5);
  ASSERT_TRUE(e.Elide);
  EXPECT_EQ(e.TailStart, path.rfind('/') + 1);
  // The tail "/final.txt" (10) leaves 6 bytes of head.
  EXPECT_EQ(e.HeadLen, 6);
  EXPECT_EQ(Show(PathPieces(kMeasure, path, 200, -5, {})), "/home/.../final.txt");

  // A tail wider than the room: "..." and the last bytes that fit.
  const std::string long_tail = "/data/a_very_long_file_name_indeed.txt";
  const TElideResult t = ElidePath(kMeasure, long_tail, 200, -5);
  EXPECT_EQ(t.HeadLen, -1);
  EXPECT_EQ(Show(PathPieces(kMeasure, long_tail, 200, -5, {})),
            "..." + long_tail.substr(long_tail.size() - 16));

  EXPECT_FALSE(ElidePath(kMeasure, "/a/b.txt", 200, -5).Elide);
}

TEST(ElidePathTest, HitsKeepTheirPlacesInHeadAndTailButNotInTheLeftOutMiddle) {
  const std::string path = "/home/user/documents/reports/final.txt";
  // "home" (2..5), "documents" (12..20, left out), "final" (30..34).
  const std::vector<THitRec> hits = {Hit(2, 4, 1), Hit(12, 9, 2), Hit(30, 5, 3)};
  EXPECT_EQ(Show(PathPieces(kMeasure, path, 200, -5, THitSpan{hits.data(), hits.size()})),
            "/[1:home]/.../[3:final].txt");
}

TEST(SnippetLinesTest, BreaksAfterTheLastBlankAndEndsTheThirdLineWithAnEllipsis) {
  // Width + margin = 95: a line that does not fit whole keeps room for
  // "...", so it holds up to 6 bytes.
  const std::string text = "one two three four five six seven eight nine ten";
  const std::vector<TTextPieces> lines = SnippetLines(kMeasure, text, 100, -5, 3, {});
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(Show(lines[0]), "one ");
  EXPECT_EQ(Show(lines[1]), "two ");
  EXPECT_EQ(Show(lines[2]), "three ...");
}

TEST(SnippetLinesTest, BreaksHardWithoutABlankAndAShortTextIsOneLine) {
  const std::vector<TTextPieces> hard = SnippetLines(kMeasure, "abcdefghijklmnop", 100, -5, 3, {});
  ASSERT_EQ(hard.size(), 3u);
  EXPECT_EQ(Show(hard[0]), "abcdef");
  EXPECT_EQ(Show(hard[1]), "ghijkl");
  EXPECT_EQ(Show(hard[2]), "mnop");
  const std::vector<TTextPieces> one = SnippetLines(kMeasure, "short", 100, -5, 3, {});
  ASSERT_EQ(one.size(), 1u);
  EXPECT_EQ(Show(one[0]), "short");
}

TEST(SnippetLinesTest, OneHitCursorRunsOverAllLines) {
  const std::string text = "alpha beta gamma delta";
  // "beta" at 7, "delta" at 18.
  const std::vector<THitRec> hits = {Hit(7, 4, 1), Hit(18, 5, 2)};
  const std::vector<TTextPieces> lines =
      SnippetLines(kMeasure, text, 150, -5, 3, THitSpan{hits.data(), hits.size()});
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(Show(lines[0]), "alpha [1:beta] ");
  EXPECT_EQ(Show(lines[1]), "gamma [2:delta]");
}

TEST(SnippetLinesTest, AnAreaNarrowerThanOneCharacterStillEnds) {
  const std::vector<TTextPieces> lines = SnippetLines(kMeasure, "abcdef", 0, -5, 3, {});
  EXPECT_EQ(lines.size(), 3u);
}

}  // namespace
