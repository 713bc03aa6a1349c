// TXLSRead over hand-built records: opening compound and bare files, the
// cell records of each kind, formula results, date formats, 8-bit text in
// BIFF8 (Latin-1) and in BIFF5 and BIFF2 (the CODEPAGE, else Windows-1252),
// sheets and their skipping, FILEPASS, progress, and damaged records and
// streams, which lose the record in hand and nothing else.
#include "readers/excel/xls_read.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

#include "test_support/biff_builder.h"
#include "test_support/compound_file.h"
#include "test_support/temp_dir.h"
#include "test_support/xls_events.h"

namespace {

using Lines = std::vector<std::string>;
using Records = std::vector<std::pair<uint16_t, std::string>>;

class XlsReadTest : public ::testing::Test {
 protected:
  // A compound file holding the given streams; its path.
  std::string Compound(const std::vector<std::pair<std::string, std::string>>& streams) {
    const std::string path = tmp_.str() + "book" + std::to_string(++files_) + ".xls";
    EXPECT_TRUE(WriteCompoundFile(path, streams));
    return path;
  }
  std::string Bare(const std::string& bytes) {
    const std::string path = tmp_.str() + "bare" + std::to_string(++files_) + ".xls";
    std::ofstream(path, std::ios::binary)
        .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return path;
  }
  // A BIFF8 workbook of one sheet "S" with these cell records.
  std::string Biff8(const Records& cells, const Records& globals = {}) {
    return Compound({{"Workbook", BiffWorkbook(0x0600, globals, {{u"S", cells}})}});
  }
  Lines Read(const std::string& path, XlsEventOptions options = {}) {
    XlsEvents events(options);
    Lines lines = events.Read(path);
    // The sheet line is checked where it matters.
    lines.erase(std::remove_if(lines.begin(), lines.end(),
                               [](const std::string& l) { return l.rfind("Sheet ", 0) == 0; }),
                lines.end());
    return lines;
  }

  TempDir tmp_;
  int files_ = 0;
};

// ---------------------------------------------------------------- opening

TEST_F(XlsReadTest, TheFirstWorkbookStreamOfTheStorageIsRead) {
  const std::string book = BiffWorkbook(
      0x0500, {}, {{u"S", {{0x0204, BiffBuilder::Cell(0, 0).W(4).Raw("book").str()}}}});
  const std::string workbook =
      BiffWorkbook(0x0600, {}, {{u"S", {{0x0204, BiffBuilder::Label8(0, 0, u"workbook").str()}}}});
  XlsEvents events;
  // Both streams: "Book" comes first in the storage's order.
  EXPECT_EQ(events.Read(Compound({{"Workbook", workbook}, {"Book", book}})),
            (Lines{"Sheet S 0", "S 0,0 book"}));
  EXPECT_EQ(events.reader.Version, 5);
  EXPECT_EQ(events.Read(Compound({{"Other", "x"}, {"Workbook", workbook}})),
            (Lines{"Sheet S 0", "S 0,0 workbook"}));
  EXPECT_EQ(events.reader.Version, 6);
  EXPECT_EQ(events.reader.MaxRecord, 8224u);
}

TEST_F(XlsReadTest, FilesThatAreNoWorkbookReportNothing) {
  XlsEvents events;
  bool ok = true;
  // A compound file without a workbook stream: an error the caller logs.
  EXPECT_TRUE(events.Read(Compound({{"WordDocument", "text"}}), &ok).empty());
  EXPECT_FALSE(ok);
  EXPECT_EQ(events.reader.LastError(), "File is not a Excel Workbook");
  // No storage and no BOF first, a missing file, no name, a folder: nothing
  // to read, no error.
  for (const std::string& path : {Bare("plain text, no workbook"), Bare(std::string("\x09\x00", 2)),
                                  tmp_.str() + "missing.xls", std::string("  "), tmp_.str()}) {
    SCOPED_TRACE(path);
    EXPECT_TRUE(events.Read(path, &ok).empty());
    EXPECT_TRUE(ok);
  }
  // The reader is not left holding a file: the next workbook is read.
  EXPECT_EQ(events.Read(Biff8({{0x0204, BiffBuilder::Label8(0, 0, u"after").str()}})),
            (Lines{"Sheet S 0", "S 0,0 after"}));
}

// ---------------------------------------------------------------- cells

TEST_F(XlsReadTest, CellRecordsOfEveryKind) {
  const Records cells = {
      {0x0203, BiffBuilder::Number(0, 0, 1234.5).str()},
      {0x027E, BiffBuilder::Rk(0, 1, (40000u << 2) | 2).str()},                        // integer
      {0x027E, BiffBuilder::Rk(0, 2, (static_cast<uint32_t>(-1234) << 2) | 3).str()},  // -12.34
      {0x027E, BiffBuilder::Rk(0, 3, 0x3FF00000).str()},      // the double 1.0
      {0x027E, BiffBuilder::Rk(0, 4, 0x405EC000 | 1).str()},  // 123 / 100
      // MULRK: two cells from column 2 of row 1, then the last column.
      {0x00BD, BiffBody().W(1).W(2).W(15).L((5u << 2) | 2).W(15).L((6u << 2) | 2).W(3).str()},
      {0x0204, BiffBuilder::Label8(2, 0, u"Ωμέγα").str()},
      {0x0204, BiffBuilder::Label8(2, 1, u"caf\u00e9").str()},  // 8-bit Latin-1 in BIFF8
      {0x0205, BiffBuilder::BoolErr(3, 0, 1, false).str()},
      {0x0205, BiffBuilder::BoolErr(3, 1, 0, false).str()},
      {0x0205, BiffBuilder::BoolErr(3, 2, 0x2A, true).str()},
      {0x0205, BiffBuilder::BoolErr(3, 3, 0x63, true).str()},
      {0x0201, BiffBuilder::Cell(4, 0, 17).str()},
      {0x00BE, BiffBody().W(4).W(1).W(18).W(19).W(2).str()},
  };
  EXPECT_EQ(Read(Biff8(cells), {.blanks = true}),
            (Lines{"N 0,0 1234.5", "N 1,0 40000", "N 2,0 -12.34", "N 3,0 1", "N 4,0 1.23",
                   "N 2,1 5", "N 3,1 6", "S 0,2 Ωμέγα", "S 1,2 café", "B 0,3 TRUE", "B 1,3 FALSE",
                   "S 2,3 #N/A", "S 3,3 #???", "_ 0,4 17", "_ 1,4 18", "_ 2,4 19"}));
}

TEST_F(XlsReadTest, FormulaResultsOfEveryKind) {
  const std::string one = BiffBody().B(0x1E).W(1).str();  // the constant 1
  const Records cells = {
      {0x0006, BiffBuilder::Formula(0, 0, BiffBuilder::Result(2.5), one).str()},
      {0x0006, BiffBuilder::Formula(0, 1, BiffBuilder::Special(1, 1), one).str()},
      {0x0006, BiffBuilder::Formula(0, 2, BiffBuilder::Special(2, 0x07), one).str()},
      {0x0006, BiffBuilder::Formula(0, 3, BiffBuilder::Special(0), one).str()},
      {0x0207, BiffBody().Str16(u"τext").str()},
      {0x0006, BiffBuilder::Formula(0, 4, BiffBuilder::Special(3), one).str()},  // empty text
      // A text result whose STRING record never comes: nothing.
      {0x0006, BiffBuilder::Formula(0, 5, BiffBuilder::Special(0), one).str()},
      {0x0203, BiffBuilder::Number(0, 6, 9).str()},
      // A STRING record after no formula is no cell.
      {0x0207, BiffBody().Str16(u"stray").str()},
      // A shared formula's first cell: the shared-formula record stands
      // between the formula and its text.
      {0x0006,
       BiffBuilder::Formula(1, 0, BiffBuilder::Special(0), BiffBody().B(0x01).W(1).W(0).str())
           .str()},
      {0x04BC, BiffBody().W(1).W(2).B(0).B(0).W(0).W(3).Raw(one).str()},
      {0x0207, BiffBody().Str16(u"shared").str()},
  };
  EXPECT_EQ(Read(Biff8(cells)), (Lines{"N 0,0 2.5 =", "B 1,0 TRUE =", "S 2,0 #DIV/0! =",
                                       "S 3,0 τext =", "N 6,0 9", "S 0,1 shared ="}));
  // With formula texts: the shared formula's cells get theirs from its record.
  EXPECT_EQ(Read(Biff8(cells), {.formulas = true}),
            (Lines{"F 0,0 1", "N 0,0 2.5 =", "F 1,0 1", "B 1,0 TRUE =", "F 2,0 1",
                   "S 2,0 #DIV/0! =", "F 3,0 1", "S 3,0 τext =", "F 4,0 1", "F 5,0 1", "N 6,0 9",
                   "F 0,1 1", "F 0,2 1", "S 0,1 shared ="}));
}

TEST_F(XlsReadTest, DateFormatsTurnNumbersIntoDates) {
  // XF 0: General; XF 1: built-in 14 (a date); XF 2 and 3: the workbook's
  // own formats 164 (a date) and 165 (a number with decimals); XF 4: a
  // built-in index redefined as a number format.
  auto xf = [](uint16_t format) {
    return BiffBody().W(0).W(format).Raw(std::string(16, '\0')).str();
  };
  const Records globals = {{0x041E, BiffBody().W(164).Str16(u"dd/mm/yyyy hh:mm").str()},
                           {0x041E, BiffBody().W(165).Str16(u"0.00").str()},
                           {0x041E, BiffBody().W(20).Str16(u"#,##0").str()},
                           {0x00E0, xf(0)},
                           {0x00E0, xf(14)},
                           {0x00E0, xf(164)},
                           {0x00E0, xf(165)},
                           {0x00E0, xf(20)}};
  Records cells;
  for (uint16_t i = 0; i <= 5; ++i)
    cells.push_back({0x0203, BiffBuilder::Number(0, i, 45366, i).str()});
  EXPECT_EQ(Read(Biff8(cells, globals), {.dates = true}),
            (Lines{"N 0,0 45366", "D 1,0 45366", "D 2,0 45366", "N 3,0 45366", "N 4,0 45366",
                   "N 5,0 45366"}));
  // Without a date event every number is a number.
  EXPECT_EQ(Read(Biff8(cells, globals))[1], "N 1,0 45366");
}

// ---------------------------------------------------------------- 8-bit text

TEST_F(XlsReadTest, Biff5TextIsInTheWorkbooksCodePage) {
  const Records cells = {
      {0x0204, BiffBuilder::Cell(0, 0).W(6).Raw("\xcf\xf0\xe8\xe2\xe5\xf2").str()},
      {0x0203, BiffBuilder::Number(1, 0, 3).str()}};
  XlsEvents events;
  // CODEPAGE 1251: Cyrillic, in the sheet name too.
  std::string cyrillic = BiffWorkbook(0x0500, {{0x0042, BiffBody().W(1251).str()}},
                                      {{u"\u00cb\u00e8\u00f1\u00f2", cells}});
  EXPECT_EQ(events.Read(Compound({{"Book", cyrillic}})),
            (Lines{"Sheet Лист 0", "S 0,0 Привет", "N 0,1 3"}));
  // No CODEPAGE: Windows-1252.
  std::string western = BiffWorkbook(
      0x0500, {}, {{u"S", {{0x0204, BiffBuilder::Cell(0, 0).W(3).Raw("\x80\xe9\x9c").str()}}}});
  EXPECT_EQ(events.Read(Compound({{"Book", western}})), (Lines{"Sheet S 0", "S 0,0 €éœ"}));
}

// Gnumeric writes Excel 95 files with the CODEPAGE 1200: a text of ASCII
// alone as 8-bit bytes, every other text as UTF-16LE, each counted in bytes
// and with no flag byte (a first byte 0 is the low byte of a character such
// as U+4E00). Font names and number formats are written the same way.
TEST_F(XlsReadTest, Biff5TextOfCodePage1200IsUtf16) {
  auto utf16 = [](const std::u16string& text) { return BiffBody().Utf16(text).str(); };
  // Each byte of the UTF-16LE text as one unit: the builder writes BIFF5
  // sheet names a byte per unit.
  auto byteUnits = [&utf16](const std::u16string& text) {
    std::u16string units;
    for (char b : utf16(text)) units.push_back(static_cast<uint8_t>(b));
    return units;
  };
  auto xf = [](uint16_t format) {
    return BiffBody().W(0).W(format).Raw(std::string(12, '\0')).str();
  };
  auto font = [](const std::string& name) {
    return BiffBody()
        .W(200)
        .W(0)
        .W(8)
        .W(400)
        .W(0)
        .B(0)
        .B(0)
        .B(0)
        .B(0)
        .B(static_cast<uint8_t>(name.size()))
        .Raw(name)
        .str();
  };
  const Records globals = {{0x0042, BiffBody().W(1200).str()},
                           {0x0031, font("Sans")},
                           {0x0031, font(utf16(u"Schrift Ä"))},
                           {0x041E, BiffBody().W(164).B(20).Raw(utf16(u"dd.mm.yyyy")).str()},
                           {0x041E, BiffBody().W(165).B(10).Raw("yyyy-mm-dd").str()},
                           {0x041E, BiffBody().W(166).B(8).Raw(utf16(u"0.00")).str()},
                           {0x00E0, xf(0)},
                           {0x00E0, xf(164)},
                           {0x00E0, xf(165)},
                           {0x00E0, xf(166)}};
  const std::string tokens = BiffBody().B(0x17).B(12).Raw(utf16(u"Straße")).str();
  const Records cells = {
      {0x0204, BiffBuilder::Cell(0, 0).W(10).Raw(utf16(u"Grüße")).str()},
      {0x0204, BiffBuilder::Cell(0, 1).W(4).Raw(utf16(u"一丁")).str()},
      {0x0204, BiffBuilder::Cell(0, 2).W(3).Raw("abc").str()},
      {0x0204, BiffBuilder::Cell(0, 4).W(4).Raw("test").str()},
      {0x0204, BiffBuilder::Cell(0, 5).W(6).Raw("a\tbc\r\n").str()},
      {0x00D6, BiffBuilder::Cell(0, 3).W(12).Raw(utf16(u"Привет")).B(0).str()},
      {0x0006, BiffBuilder::Formula(1, 0, BiffBuilder::Special(0), tokens).str()},
      {0x0207, BiffBody().W(22).Raw(utf16(u"Straße Köln")).str()},
      {0x0203, BiffBuilder::Number(2, 0, 45366, 1).str()},
      {0x0203, BiffBuilder::Number(2, 1, 45366, 2).str()},
      {0x0203, BiffBuilder::Number(2, 2, 45366, 3).str()}};
  XlsEvents events({.formulas = true, .dates = true});
  const std::string book = BiffWorkbook(0x0500, globals, {{byteUnits(u"Übersicht"), cells}});
  EXPECT_EQ(events.Read(Compound({{"Book", book}})),
            (Lines{"Sheet Übersicht 0", "S 0,0 Grüße", "S 1,0 一丁", "S 2,0 abc", "S 4,0 test",
                   "S 5,0 a\tbc\r\n", "S 3,0 Привет", "F 0,1 \"Straße\"",
                   "S 0,1 Straße Köln =", "D 0,2 45366", "D 1,2 45366", "N 2,2 45366"}));
  ASSERT_GE(events.reader.Fonts.size(), 2u);
  EXPECT_EQ(events.reader.Fonts[0].Name, "Sans");
  EXPECT_EQ(events.reader.Fonts[1].Name, "Schrift Ä");
  ASSERT_EQ(events.reader.Formats.size(), 3u);
  EXPECT_EQ(events.reader.Formats[0].FormatText, "dd.mm.yyyy");
  EXPECT_EQ(events.reader.Formats[1].FormatText, "yyyy-mm-dd");
  EXPECT_EQ(events.reader.Formats[2].FormatText, "0.00");
}

TEST_F(XlsReadTest, BareBiff2FilesAreReadWithoutXf) {
  BiffBuilder b;
  b.Record(0x0009, BiffBody().W(2).W(0x10));
  b.Record(0x0042, BiffBody().W(1252));
  b.Record(0x0002, BiffBody().W(0).B(0).B(0).B(0).B(0).B(0).W(65535));
  b.Record(0x0003, BiffBody().W(0).B(1).B(0).B(0).B(0).B(0).D(-0.5));
  b.Record(0x0004, BiffBody().W(0).B(2).B(0).B(0).B(0).B(0).B(4).Raw("d\xe9j\xe0"));
  // A formula (the constant 7 plus the constant 8, result 15).
  b.Record(
      0x0006,
      BiffBody().W(1).B(0).B(0).B(0).B(0).B(0).D(15).B(0).B(7).B(0x1E).W(7).B(0x1E).W(8).B(0x03));
  b.Record(0x000A, std::string());
  b.Record(0x0003, BiffBody().W(2).B(0).B(0).B(0).B(0).B(0).D(1));
  const std::string path = Bare(b.Data());
  XlsEvents events;
  EXPECT_EQ(events.Read(path), (Lines{"N 0,0 65535", "N 1,0 -0.5", "S 2,0 déjà", "N 0,2 1"}));
  EXPECT_EQ(events.reader.Version, 1);
  // Formula cells of BIFF2 are reported to a caller of formula texts only.
  XlsEvents formulas({.formulas = true});
  EXPECT_EQ(formulas.Read(path), (Lines{"N 0,0 65535", "N 1,0 -0.5", "S 2,0 déjà", "F 0,1 7+8",
                                        "N 0,1 15 =", "N 0,2 1"}));
}

// ---------------------------------------------------------------- sheets

TEST_F(XlsReadTest, SheetsAreReadAsTheSheetEventSays) {
  const std::vector<BiffSheet> sheets = {
      {u"First", {{0x0204, BiffBuilder::Label8(0, 0, u"one").str()}}},
      {u"Chart", {}},
      {u"Third", {{0x0204, BiffBuilder::Label8(0, 0, u"three").str()}}},
  };
  std::string stream = BiffWorkbook(0x0600, {}, sheets);
  // The second sheet is a chart: its substream is passed over unread.
  const std::string worksheetBof =
      BiffBuilder().Record(0x0809, BiffBuilder::Bof(0x0600, 0x0010)).Data();
  const size_t second = stream.find(worksheetBof, stream.find(worksheetBof) + 1);
  ASSERT_NE(second, std::string::npos);
  stream.replace(second, worksheetBof.size(),
                 BiffBuilder()
                     .Record(0x0809, BiffBuilder::Bof(0x0600, 0x0020))
                     .Record(0x0204, BiffBuilder::Label8(5, 5, u"in the chart"))
                     .Data());
  const std::string path = Compound({{"Workbook", stream}});
  XlsEvents every;
  EXPECT_EQ(every.Read(path),
            (Lines{"Sheet First 0", "S 0,0 one", "Sheet Chart 1", "S 0,0 three"}));
  // Without a sheet event only the first worksheet is read.
  XlsEvents first({.sheet_event = false});
  EXPECT_EQ(first.Read(path), (Lines{"S 0,0 one"}));
  // A sheet event that reads none after the first.
  XlsEvents none({.every_sheet = false});
  EXPECT_EQ(none.Read(path), (Lines{"Sheet First 0", "S 0,0 one", "Sheet Chart 1"}));
}

TEST_F(XlsReadTest, ASheetPositionThatPointsBackEndsTheReading) {
  // Every BOUNDSHEET names the stream's start: skipping a sheet would read
  // the globals and the first sheet again and again.
  std::string stream = BiffWorkbook(0x0600, {},
                                    {{u"A", {{0x0204, BiffBuilder::Label8(0, 0, u"a").str()}}},
                                     {u"B", {{0x0204, BiffBuilder::Label8(0, 0, u"b").str()}}},
                                     {u"C", {{0x0204, BiffBuilder::Label8(0, 0, u"c").str()}}}});
  for (size_t at = stream.find(std::string("\x85\x00", 2)); at != std::string::npos;
       at = stream.find(std::string("\x85\x00", 2), at + 1))
    stream.replace(at + 4, 4, std::string(4, '\0'));
  XlsEvents events({.sheet_event = false});
  EXPECT_EQ(events.Read(Compound({{"Workbook", stream}})), (Lines{"S 0,0 a"}));
}

TEST_F(XlsReadTest, ASkippedSheetIsPassedOverByTheNextSheetsPosition) {
  const std::string path = Compound(
      {{"Workbook", BiffWorkbook(0x0600, {},
                                 {{u"A", {{0x0204, BiffBuilder::Label8(0, 0, u"a").str()}}},
                                  {u"B", {{0x0204, BiffBuilder::Label8(0, 0, u"b").str()}}},
                                  {u"C", {{0x0204, BiffBuilder::Label8(0, 0, u"c").str()}}}})}});
  XlsEvents events({.sheet_event = false});
  std::vector<int32_t> asked;
  events.reader.OnSheet = [&asked](const std::string&, int32_t i, bool& readIt) {
    asked.push_back(i);
    readIt = i != 1;
  };
  EXPECT_EQ(events.Read(path), (Lines{"S 0,0 a", "S 0,0 c"}));
  EXPECT_EQ(asked, (std::vector<int32_t>{0, 1, 2}));
}

TEST_F(XlsReadTest, NothingAfterFilepassIsReported) {
  const Records cells = {{0x0204, BiffBuilder::Label8(0, 0, u"before").str()},
                         {0x002F, BiffBody().W(1).Raw(std::string(52, '\x11')).str()},
                         {0x0204, BiffBuilder::Label8(1, 0, u"after").str()}};
  EXPECT_EQ(Read(Biff8(cells)), (Lines{"S 0,0 before"}));
}

TEST_F(XlsReadTest, ProgressIsReportedByHundredthsOfTheStream) {
  XlsEvents events;
  std::vector<int32_t> progress;
  events.reader.OnProgress = [&progress](int32_t p) { progress.push_back(p); };
  // Under 100 bytes: no intermediate progress, 100 at the end.
  BiffBuilder small;
  small.Record(0x0409, BiffBody().W(0).W(0x10)).Record(0x0203, BiffBuilder::Number(0, 0, 1));
  events.Read(Bare(small.Data()));
  EXPECT_EQ(progress, std::vector<int32_t>{100});
  progress.clear();
  Records cells;
  for (uint16_t i = 0; i < 200; ++i) cells.push_back({0x0203, BiffBuilder::Number(i, 0, i).str()});
  events.Read(Biff8(cells));
  ASSERT_GT(progress.size(), 50u);
  EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end() - 1));
  EXPECT_EQ(progress.back(), 100);
}

// ---------------------------------------------------------------- damage

TEST_F(XlsReadTest, DamagedRecordsLoseThemselvesOnly) {
  std::string tooLong =
      BiffBuilder::Cell(0, 0).W(500).B(0).Raw("short").str();  // count past the record
  std::string wideTooLong =
      BiffBuilder::Cell(0, 0).W(4).B(1).Raw("abcd").str();  // UTF-16: 8 bytes needed
  const Records cells = {
      {0x0204, tooLong},
      {0x0204, wideTooLong},
      {0x0203, BiffBody().W(1).W(0).W(15).Raw("1234").str()},                 // a NUMBER cut short
      {0x00BD, BiffBody().W(2).W(0).W(15).L((3u << 2) | 2).W(0).B(7).str()},  // a stray byte
      {0x0205, BiffBody().W(3).str()},
      {0x00FD, BiffBuilder::LabelSst(4, 0, 99).str()},  // no shared strings at all
      {0x0006, BiffBuilder::Formula(5, 0, BiffBuilder::Result(1), BiffBody().B(0x1E).str()).str()},
      {0x0204, BiffBuilder::Label8(6, 0, u"sound").str()},
  };
  // A formula whose tokens run past the record keeps its result, unless its
  // text is asked for: then the whole record is dropped.
  EXPECT_EQ(Read(Biff8(cells)), (Lines{"N 0,2 3", "N 0,5 1 =", "S 0,6 sound"}));
  EXPECT_EQ(Read(Biff8(cells), {.formulas = true}), (Lines{"N 0,2 3", "S 0,6 sound"}));
}

// BIFF8 DIMENSIONS rows are unsigned 32-bit values: the used area keeps
// them whole, the last row one below the record's value.
TEST_F(XlsReadTest, Biff8DimensionRowsAreUnsigned) {
  const struct {
    uint32_t first, last;
    int64_t first_row, last_row;
  } cases[] = {{0, 0, 0, -1},
               {3, 10, 3, 9},
               {0x80000000u, 0x80000000u, 0x80000000LL, 0x7FFFFFFFLL},
               {0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFLL, 0xFFFFFFFELL}};
  for (const auto& c : cases) {
    TXLSRead reader;
    reader.FileName = Biff8({{0x0200, BiffBody().L(c.first).L(c.last).W(1).W(4).W(0).str()}});
    ASSERT_TRUE(reader.Read(nullptr));
    EXPECT_EQ(reader.FirstRow, c.first_row) << c.first;
    EXPECT_EQ(reader.LastRow, c.last_row) << c.last;
    EXPECT_EQ(reader.FirstCol, 1);
    EXPECT_EQ(reader.LastCol, 3);
  }
}

TEST_F(XlsReadTest, OversizedAndCutRecordsAtTheStreamLevel) {
  // A record longer than the largest record body is passed over unread.
  BiffBuilder b;
  b.Record(0x0409, BiffBody().W(0).W(0x10));
  b.Record(0x0204, BiffBuilder::Cell(0, 0).W(3000).Raw(std::string(3000, 'x')));
  b.Record(0x0204, BiffBuilder::Cell(1, 0).W(2).Raw("ok"));
  // The last record's length runs past the end of the file.
  std::string bytes =
      b.Data() + BiffBuilder().Record(0x0204, BiffBuilder::Cell(2, 0).W(3).Raw("cut")).Data();
  bytes.resize(bytes.size() - 2);
  XlsEvents events;
  EXPECT_EQ(events.Read(Bare(bytes)), (Lines{"S 0,1 ok"}));
  // The same inside a compound file.
  std::string stream =
      BiffWorkbook(0x0600, {}, {{u"S", {{0x0204, BiffBuilder::Label8(0, 0, u"first").str()}}}});
  stream.resize(stream.size() - 4);  // drop the EOF header
  stream += BiffBuilder().Record(0x0204, BiffBuilder::Label8(1, 0, u"cut")).Data().substr(0, 7);
  EXPECT_EQ(events.Read(Compound({{"Workbook", stream}})), (Lines{"Sheet S 0", "S 0,0 first"}));
}

// ---------------------------------------------------------------- text routines

TEST(XlsTextRoutinesTest, RkNumbers) {
  struct Case {
    uint32_t rk;
    double value;
  };
  const Case cases[] = {
      {0x00000002, 0},          {(1u << 2) | 2, 1},
      {0xFFFFFFFE, -1},         {(536870911u << 2) | 2, 536870911},
      {0x80000002, -536870912}, {(12345u << 2) | 3, 123.45},
      {0x3FF00000, 1},          {0xBFF00000, -1},
      {0x3FF00001, 0.01},       {0x40240000, 10},
      {0x3FE00000, 0.5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rk);
    EXPECT_DOUBLE_EQ(TXLSRead::RKToDouble(c.rk), c.value);
  }
}

TEST(XlsTextRoutinesTest, ErrorTextsAndCellNames) {
  std::string text;
  const std::pair<uint8_t, const char*> errors[] = {
      {0x00, "#NULL!"}, {0x07, "#DIV/0!"}, {0x0F, "#VALUE!"}, {0x17, "#REF!"}, {0x1D, "#NAME?"},
      {0x24, "#NUM!"},  {0x2A, "#N/A"},    {0x01, "#???"},    {0xFF, "#???"}};
  for (const auto& [code, expected] : errors) {
    TXLSRead::ErrorText(code, text);
    EXPECT_EQ(text, expected);
  }
  struct Name {
    int32_t col, row;
    bool rowAbs, colAbs;
    const char* text;
  };
  const Name names[] = {{0, 0, false, false, "A1"},   {25, 9, false, false, "Z10"},
                        {26, 0, false, false, "AA1"}, {255, 65535, false, false, "IV65536"},
                        {2, 4, true, false, "C$5"},   {2, 4, false, true, "$C5"},
                        {27, 1, true, true, "$AB$2"}};
  for (const Name& n : names) {
    TXLSRead::CellName(n.col, n.row, n.rowAbs, n.colAbs, text);
    EXPECT_EQ(text, n.text);
  }
  TXLSRead reader;
  reader.BoolText(true, text);
  EXPECT_EQ(text, "TRUE");
  reader.BoolText(false, text);
  EXPECT_EQ(text, "FALSE");
}

}  // namespace
