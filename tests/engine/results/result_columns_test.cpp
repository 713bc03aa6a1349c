// The result column table, the column maps of single-category and mixed
// results, and the connection's per-column hit lists.
#include "engine/results/result_columns.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/common/indx_fields.h"
#include "engine/readback/doc_fields.h"
#include "engine/results/result_display.h"
#include "engine/search/indx_search.h"
#include "test_support/store_door.h"

namespace {

// These tests check the fixed column sets, the tables that map a category's cells onto the shown
// columns, and the lists of query terms to mark in a column. MakeResultColumns fills two tables
// with one line per category, category 1 at index 0. An id line starts with its count, followed by
// that many field ids. A map line leaves slot 0 aside, and slot k holds the 1-based cell for shown
// column k, or 0 if the category has none. BuildConnectionHitLists then works from the
// connection's terms and the display's category.
std::vector<int32_t> Ids(const TColumnMapTable& t, int category) {
  const auto& line = t[static_cast<size_t>(category - 1)];
  return std::vector<int32_t>(line.begin(), line.begin() + 1 + line[0]);
}
// The line carries no count, so the caller gives the number of shown columns. Slot 0 is skipped,
// which puts shown column 1 at index 0 of the returned vector.
std::vector<int32_t> Map(const TColumnMapTable& t, int category, int columns) {
  const auto& line = t[static_cast<size_t>(category - 1)];
  return std::vector<int32_t>(line.begin() + 1, line.begin() + 1 + columns);
}

}  // namespace

TEST(ResultColumns, TableMatchesTheFieldCountsAndWidths) {
  for (int c = 0; c < kResultCategories; ++c) {
    const TResultColumnSet& set = ResultColumns(c);
    EXPECT_EQ(set.Count, ResultColumnCount(c)) << c;
    for (int k = 0; k < set.Count; ++k) {
      EXPECT_NE(set.Titles[static_cast<size_t>(k)], nullptr);
      // Widths are looked up by field id. Relevance has width 0 below, so this loop would fail if
      // a set listed it.
      EXPECT_GT(ResultColumnWidth(set.FieldIds[static_cast<size_t>(k)]), 0) << c << " " << k;
    }
  }
  EXPECT_EQ(ResultColumns(3).Count, 8);
  EXPECT_STREQ(ResultColumns(3).Titles[5], "Duration");
  // A column's title is not derived from its field id: the sixth column of category 3 is titled
  // "Duration" and carries the date id.
  EXPECT_EQ(ResultColumns(3).FieldIds[5], kColumnDate);
  EXPECT_STREQ(ResultColumns(8).Titles[5], "Mobile Phone");
  // A category outside the table gives an empty set, so a caller looping up to Count does nothing.
  EXPECT_EQ(ResultColumns(-1).Count, 0);
  EXPECT_EQ(ResultColumns(10).Count, 0);
  EXPECT_EQ(ResultColumnWidth(kColumnTitle), 250);
  EXPECT_EQ(ResultColumnWidth(kColumnHomePhone), 115);
  EXPECT_EQ(ResultColumnWidth(kColumnRelevance), 0);
}

TEST(ResultColumns, MixedResultMapsEachCategoryOntoTheMixedColumns) {
  TColumnMapTable ids, map;
  // -7 is neither a count, an id nor a cell number here, so slots that were never written stay
  // recognisable.
  for (auto& l : ids) l.fill(-7);
  for (auto& l : map) l.fill(-7);
  MakeResultColumns(0, ids, map);
  // Mixed columns: 1 Title/Subject, 7 From, 6 Date, 4 Filename, 3 Folder.
  struct Case {
    int category;
    std::vector<int32_t> ids, map;
  };
  // Take category 2 with ids 1, 7, 6, 3. Title, From and Date are its cells 1, 2 and 3; it has no
  // Filename, so that slot is 0; Folder is cell 4. This gives {1, 2, 3, 0, 4}.
  const std::vector<Case> cases = {
      {1, {4, 1, 6, 4, 3}, {1, 0, 2, 3, 4}}, {2, {4, 1, 7, 6, 3}, {1, 2, 3, 0, 4}},
      {3, {4, 1, 6, 4, 3}, {1, 0, 2, 3, 4}}, {7, {2, 1, 6}, {1, 0, 2, 0, 0}},
      {8, {2, 1, 7}, {1, 2, 0, 0, 0}},       {9, {4, 1, 6, 4, 3}, {1, 0, 2, 3, 4}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Ids(ids, c.category), c.ids) << c.category;
    EXPECT_EQ(Map(map, c.category, 5), c.map) << c.category;
    // The slot after the last mixed column is cleared too.
    EXPECT_EQ(map[static_cast<size_t>(c.category - 1)][6], 0) << c.category;
  }
}

TEST(ResultColumns, SingleCategoryResultTouchesOnlyItsLine) {
  TColumnMapTable ids, map;
  for (auto& l : ids) l.fill(-7);
  for (auto& l : map) l.fill(-7);
  MakeResultColumns(3, ids, map);
  EXPECT_EQ(Ids(ids, 3), (std::vector<int32_t>{8, 1, 12, 13, 14, 15, 6, 4, 3}));
  // A single-category result shows its own columns in their own order, so the map is simply 1 to
  // 8.
  EXPECT_EQ(Map(map, 3, 8), (std::vector<int32_t>{1, 2, 3, 4, 5, 6, 7, 8}));
  EXPECT_EQ(map[2][0], 0);
  for (int c = 1; c <= 9; ++c) {
    if (c == 3) continue;
    EXPECT_EQ(ids[static_cast<size_t>(c - 1)][0], -7) << c;
    EXPECT_EQ(map[static_cast<size_t>(c - 1)][1], -7) << c;
  }
  // No category: nothing changes.
  const TColumnMapTable before = ids;
  // Both calls name a category outside the table. They must return before writing, since a line
  // index taken from them would fall outside it.
  MakeResultColumns(10, ids, map);
  MakeResultColumns(-1, ids, map);
  EXPECT_EQ(ids, before);
}

TEST(ResultColumns, ConnectionHitListsTakeEachColumnsTextFieldTermsOnce) {
  IndxFixture fx;
  auto conn = fx.indx->GetOrOpenConnection("", "user", nullptr, nullptr);
  ASSERT_TRUE(conn);
  struct T {
    const char* text;
    int field;
    uint8_t negated;
  };
  const std::vector<T> terms = {
      {"report", fldSubject, 0},     // 0: title
      {"apple", fldBody, 0},         // 1: body, no column
      {"bob", fldSender, 0},         // 2: from
      {"report", fldAudioTitle, 0},  // 3: title, same text as 0
      {"jazz", fldAudioGenre, 0},    // 4: genre (not a mixed column)
      {"secret", fldSubject, 1},     // 5: only negated
      {"2", fldFileExt, 0},          // 6: not a text field
      {"inbox", fldMFolder, 0},      // 7: folder
      {"notes", fldFileName, 0},     // 8: folder and file name
  };
  // The lock is held to the end of the test, covering both the filling of Terms and the two builds
  // that read it.
  platform::RecursiveLockGuard g(conn->Lock);
  for (const T& t : terms) {
    conn->Terms.push_back(std::make_unique<TQueryTerm>());
    conn->Terms.back()->Text = t.text;
    conn->Terms.back()->Field = t.field;
    conn->Terms.back()->NegatedOnly = t.negated;
  }
  TResultDisplay display;
  // A hit list has its length in slot 0 and term indexes after it, so entries beyond that length
  // are ignored.
  auto list = [&](int id) {
    const auto& l = display.HitLists[static_cast<size_t>(id - 1)];
    return std::vector<uint16_t>(l.begin() + 1, l.begin() + 1 + l[0]);
  };
  // This leaves a list of three terms in a column that the mixed result does not show. The build
  // has to reset such columns as well, or old terms would still be marked.
  display.HitLists[kColumnGenre - 1] = {3, 9, 9, 9};  // stale, must go
  display.Category = 0;
  BuildConnectionHitLists(conn->Terms, display);
  // Term 3 has the same text as term 0, so listing it would mark the same words twice. Term 5 is
  // left out because it is only negated.
  EXPECT_EQ(list(kColumnTitle), (std::vector<uint16_t>{0}));
  EXPECT_EQ(list(kColumnFrom), (std::vector<uint16_t>{2}));
  // Term 8 comes before term 7, so the list is not in term order, and the comparison is strict
  // about that. Term 8 also appears under the file name: one term may serve two columns.
  EXPECT_EQ(list(kColumnFolder), (std::vector<uint16_t>{8, 7}));
  EXPECT_EQ(list(kColumnFileName), (std::vector<uint16_t>{8}));
  EXPECT_TRUE(list(kColumnGenre).empty());
  EXPECT_TRUE(list(kColumnDate).empty());

  display.Category = icMusic;
  BuildConnectionHitLists(conn->Terms, display);
  EXPECT_EQ(list(kColumnGenre), (std::vector<uint16_t>{4}));
  // The first build had put term 2 here. Music has no From column, so rebuilding for the new
  // category empties the list.
  EXPECT_TRUE(list(kColumnFrom).empty());
  EXPECT_EQ(list(kColumnTitle), (std::vector<uint16_t>{0}));
}
