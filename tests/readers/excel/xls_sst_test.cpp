// The shared-string table of BIFF8 workbooks, hand-built: texts continued
// in CONTINUE records (changing from 8-bit to UTF-16 on the way), string
// headers at a record's end, formatting runs, phonetic (far-east) blocks
// passed over by their size, and tables that break off: the strings read
// so far stay, the records after the table are read as usual.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "test_support/biff_builder.h"
#include "test_support/compound_file.h"
#include "test_support/temp_dir.h"
#include "test_support/xls_events.h"

namespace {

using Lines = std::vector<std::string>;
using Records = std::vector<std::pair<uint16_t, std::string>>;

class XlsSstTest : public ::testing::Test {
 protected:
  // A workbook whose globals hold the given SST and CONTINUE records and
  // whose one sheet "S" shows shared strings 0 to cells - 1 in column A.
  Lines Read(const Records& table, uint32_t cells, XlsEvents* events = nullptr) {
    Records sheet;
    for (uint32_t i = 0; i < cells; ++i)
      sheet.push_back({0x00FD, BiffBuilder::LabelSst(static_cast<uint16_t>(i), 0, i).str()});
    sheet.push_back({0x0204, BiffBuilder::Label8(0, 1, u"after").str()});
    const std::string path = tmp_.str() + "sst" + std::to_string(++files_) + ".xls";
    EXPECT_TRUE(
        WriteCompoundFile(path, {{"Workbook", BiffWorkbook(0x0600, table, {{u"S", sheet}})}}));
    XlsEvents own;
    return (events ? events : &own)->Read(path);
  }
  static std::string Sst(uint32_t unique, const BiffBody& strings) {
    return BiffBody().L(unique).L(unique).Raw(strings.str()).str();
  }

  TempDir tmp_;
  int files_ = 0;
};

TEST_F(XlsSstTest, TextsContinueAcrossRecordsInEitherEncoding) {
  // "pqr" ends the SST record, so the next string's header opens the first
  // CONTINUE; "abc" goes on in UTF-16 ("Ωμέ"), "δε" in 8-bit ("fg"), and
  // "x" over two more records.
  BiffBody sst;
  sst.W(3).B(0).Raw("pqr");
  BiffBody a;
  a.W(6).B(0).Raw("abc");
  BiffBody b;
  b.B(1).Utf16(u"Ωμέ").W(4).B(1).Utf16(u"δε");
  BiffBody c;
  c.B(0).Raw("fg").W(2).B(1).Utf16(u"Ωμ").W(4).B(0).Raw("x");
  BiffBody d;
  d.B(1).Utf16(u"ψ");
  BiffBody e;
  e.B(0).Raw("zw");
  EXPECT_EQ(Read({{0x00FC, Sst(5, sst)},
                  {0x003C, a.str()},
                  {0x003C, b.str()},
                  {0x003C, c.str()},
                  {0x003C, d.str()},
                  {0x003C, e.str()}},
                 5),
            (Lines{"Sheet S 0", "S 0,0 pqr", "S 0,1 abcΩμέ", "S 0,2 δεfg", "S 0,3 Ωμ", "S 0,4 xψzw",
                   "S 1,0 after"}));
}

TEST_F(XlsSstTest, FormattingRunsGoWithTheirString) {
  BiffBody strings;
  strings.W(3).B(0x08).W(2).Raw("abc").W(0).W(5);  // the second run in the next record
  BiffBody more;
  more.W(1).W(6).W(2).B(0x09).W(1).Utf16(u"Ωμ").W(1).W(7);
  const Records table = {{0x00FC, Sst(2, strings)}, {0x003C, more.str()}};
  // Without a rich-string event the texts come as plain texts.
  EXPECT_EQ(Read(table, 2), (Lines{"Sheet S 0", "S 0,0 abc", "S 0,1 Ωμ", "S 1,0 after"}));
  XlsEvents events;
  std::vector<std::string> rich;
  events.reader.OnRichString = [&rich](int32_t, int32_t, int32_t, const std::string& text,
                                       const std::vector<TXLSRun>& runs) {
    std::string line = text;
    for (const TXLSRun& r : runs)
      line += " " + std::to_string(r.Pos) + ":" + std::to_string(r.Font);
    rich.push_back(line);
  };
  Read(table, 2, &events);
  EXPECT_EQ(rich, (std::vector<std::string>{"abc 0:5 1:6", "Ωμ 1:7"}));
}

TEST_F(XlsSstTest, PhoneticBlocksArePassedOverByTheirSize) {
  // The phonetic bytes look like string headers: read as strings they would
  // garble the rest of the table.
  const std::string phonetic = std::string("\x03\x00\x00XYZ\x02\x00\x01", 9) + "Q";
  BiffBody strings;
  strings.W(2).B(0x04).L(static_cast<uint32_t>(phonetic.size())).Raw("de").Raw(phonetic);
  strings.W(3).B(0x00).Raw("xyz");
  // Runs, UTF-16 and a phonetic block that runs into the next record.
  strings.W(1).B(0x0D).W(1).L(6).Utf16(u"Ω").W(0).W(7).Raw(std::string("\x01\x00\x02\x00", 4));
  BiffBody more;
  more.Raw(std::string("\x03\x00", 2)).W(4).B(0).Raw("last");
  EXPECT_EQ(Read({{0x00FC, Sst(4, strings)}, {0x003C, more.str()}}, 4),
            (Lines{"Sheet S 0", "S 0,0 de", "S 0,1 xyz", "S 0,2 Ω", "S 0,3 last", "S 1,0 after"}));
}

TEST_F(XlsSstTest, ABrokenTableKeepsTheStringsReadSoFar) {
  BiffBody two;
  two.W(3).B(0).Raw("one").W(3).B(0).Raw("two");
  // The count promises a million strings: the table ends with the record,
  // the cells of the missing strings are dropped, the sheet is read.
  EXPECT_EQ(Read({{0x00FC, Sst(1000000, two)}}, 3),
            (Lines{"Sheet S 0", "S 0,0 one", "S 0,1 two", "S 1,0 after"}));
  // A text running past its record with no CONTINUE after it: the record
  // after the table (here the BOUNDSHEET) is still read.
  BiffBody cut;
  cut.W(3).B(0).Raw("one").W(50).B(0).Raw("tw");
  EXPECT_EQ(Read({{0x00FC, Sst(2, cut)}}, 2), (Lines{"Sheet S 0", "S 0,0 one", "S 1,0 after"}));
  // Flags the table does not know, and a CONTINUE whose encoding byte is
  // neither 8-bit nor UTF-16.
  BiffBody badFlags;
  badFlags.W(3).B(0).Raw("one").W(3).B(0x02).Raw("two");
  EXPECT_EQ(Read({{0x00FC, Sst(2, badFlags)}}, 2),
            (Lines{"Sheet S 0", "S 0,0 one", "S 1,0 after"}));
  BiffBody split;
  split.W(3).B(0).Raw("one").W(4).B(0).Raw("tw");
  EXPECT_EQ(Read({{0x00FC, Sst(2, split)}, {0x003C, BiffBody().B(5).Raw("o!").str()}}, 2),
            (Lines{"Sheet S 0", "S 0,0 one", "S 1,0 after"}));
  // A UTF-16 text that asks for more bytes than the stream holds.
  BiffBody huge;
  huge.W(3).B(0).Raw("one").W(0xFFFF).B(1).Utf16(u"ab");
  EXPECT_EQ(Read({{0x00FC, Sst(2, huge)}}, 2), (Lines{"Sheet S 0", "S 0,0 one", "S 1,0 after"}));
}

}  // namespace
