// Workbooks written by LibreOffice (tests/fixtures/excel): every sheet's
// texts, numbers, dates, Booleans, errors and formula results, the formula
// texts, and a shared-string table that runs over CONTINUE records; an Excel
// 95 workbook written by Gnumeric, whose texts are UTF-16.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "test_support/xls_events.h"

namespace {

const std::string kFixtures = std::string(DESKSEEK_FIXTURES) + "/excel/";

std::string Joined(const std::vector<std::string>& lines) {
  std::string out;
  for (const std::string& l : lines) out += l + "\n";
  return out;
}

bool Has(const std::vector<std::string>& lines, const std::string& line) {
  return std::find(lines.begin(), lines.end(), line) != lines.end();
}

TEST(XlsWorkbookTest, EverySheetOfALibreOfficeWorkbookGivesItsCells) {
  XlsEvents events({.formulas = true, .dates = true});
  bool ok = false;
  const std::vector<std::string> lines = events.Read(kFixtures + "cell_kinds.xls", &ok);
  ASSERT_TRUE(ok);
  EXPECT_EQ(events.reader.Version, 6);
  const std::vector<std::string> expected = {
      // Numbers: plain and RK numbers, the general form at its limits, a
      // date cell (its XF has a date format), computed fractions.
      "Sheet Numbers 0", "S 0,0 numberword", "N 1,0 1234.5", "N 2,0 7", "N 3,0 -42", "N 0,1 0.125",
      "N 1,1 123456789012", "N 2,1 1E20", "N 3,1 1.5E-7", "D 0,2 45366", "N 1,2 0.25",
      "N 2,2 0.333333333333333 =", "N 3,2 0.3 =",
      // Formulas: texts and results of every kind.
      "Sheet Formulas 1", "N 0,0 21", "F 1,0 A1*2", "N 1,0 42 =", "F 2,0 SUM(A1:B1)",
      "N 2,0 63 =", "F 3,0 Numbers!B1+1",
      "N 3,0 1235.5 =", "S 0,1 #DIV/0! =", "B 1,1 TRUE =", "S 2,1 kiwifruit =", "S 3,1 bigger =",
      // Shared formulas: the first cell's text result comes after the
      // shared-formula record.
      "N 1,2 9 =", "S 2,2 3th =", "N 1,7 24 =", "S 2,7 8th =", "Sheet Empty 2",
      // LibreOffice stores Boolean constants as numbers in a Boolean format.
      "Sheet Words 3", "S 0,0 artichoke", "S 1,0 Crème brûlée", "S 2,0 Ελληνικά", "N 0,1 1",
      "S 1,1 abc", "N 2,1 0"};
  for (const std::string& line : expected)
    EXPECT_TRUE(Has(lines, line)) << line << "\n" << Joined(lines);
  // Each text result of the shared text formulas, once.
  for (int row = 2; row <= 7; ++row) {
    const std::string line = "S 2," + std::to_string(row) + " " + std::to_string(row + 1) + "th =";
    EXPECT_EQ(std::count(lines.begin(), lines.end(), line), 1) << line;
  }
  EXPECT_EQ(events.reader.Sheets.size(), 4u);
}

TEST(XlsWorkbookTest, WithoutTheSheetEventOnlyTheFirstSheetIsRead) {
  XlsEvents events({.sheet_event = false});
  const std::vector<std::string> lines = events.Read(kFixtures + "cell_kinds.xls");
  EXPECT_TRUE(Has(lines, "S 0,0 numberword")) << Joined(lines);
  EXPECT_FALSE(Has(lines, "N 0,0 21")) << Joined(lines);
  EXPECT_FALSE(Has(lines, "S 0,0 artichoke")) << Joined(lines);
  // Dates arrive as numbers when no date event is set.
  EXPECT_TRUE(Has(lines, "N 0,2 45366")) << Joined(lines);
}

TEST(XlsWorkbookTest, SharedStringsRunningOverContinueRecordsAreReadWhole) {
  XlsEvents events;
  const std::vector<std::string> lines = events.Read(kFixtures + "shared_strings.xls");
  ASSERT_EQ(lines.size(), 1u + 202u) << Joined(lines);
  EXPECT_EQ(lines[0], "Sheet shared_strings 0");
  EXPECT_EQ(lines[1], "S 0,0 sstword000 latin plain");
  EXPECT_EQ(lines[2], "S 0,1 sstword001 café crème");
  EXPECT_EQ(lines[3], "S 0,2 sstword002 Ωμέγα ελληνικά");
  EXPECT_EQ(lines[200], "S 0,199 sstword199 café crème");
  // 8-bit text continued as 8-bit text in the next record.
  std::string ab;
  for (int i = 0; i < 2500; ++i) ab += "ab";
  EXPECT_EQ(lines[201], "S 0,200 longstart " + ab + " longend");
  // UTF-16 text continued as UTF-16 text.
  EXPECT_EQ(lines[202], "S 0,201 mixedstart " + std::string(4000, 'x') + " Ζήτα longmixedend");
}

TEST(XlsWorkbookTest, GnumericsExcel95TextsOfTheCodePage1200AreRead) {
  XlsEvents events({.formulas = true, .dates = true});
  bool ok = false;
  const std::vector<std::string> lines = events.Read(kFixtures + "gnumeric_biff5.xls", &ok);
  ASSERT_TRUE(ok);
  EXPECT_EQ(events.reader.Version, 5);
  EXPECT_EQ(events.reader.CodePage, 1200);
  for (const char* line : {"Sheet Übersicht 0", "S 0,0 Grüße aus Zürich", "S 1,0 Ελληνικά Привет",
                           "F 0,1 \"Straße \"&\"Köln\"", "S 0,1 Straße Köln =", "N 0,2 3.5",
                           "S 0,3 一覧表", "D 1,3 45366"})
    EXPECT_TRUE(Has(lines, line)) << line << "\n" << Joined(lines);
  // Font names and number formats: the built-in ones in ASCII, the
  // workbook's own in UTF-16.
  std::vector<std::string> fonts, formats;
  for (const TXLSFont& f : events.reader.Fonts) fonts.push_back(f.Name);
  for (const TExcelMask& m : events.reader.Formats) formats.push_back(m.FormatText);
  EXPECT_TRUE(Has(fonts, "Sans")) << Joined(fonts);
  EXPECT_TRUE(Has(fonts, "Schrift Ä")) << Joined(fonts);
  EXPECT_TRUE(Has(formats, "dd.mm.yyyy")) << Joined(formats);
  EXPECT_TRUE(Has(formats, "0.00\" Größe €\"")) << Joined(formats);
  EXPECT_TRUE(Has(formats, "$#,##0_);($#,##0)")) << Joined(formats);
}

}  // namespace
