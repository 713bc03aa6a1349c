// The formula decoder: token streams of BIFF8 and BIFF5 to formula text
// (operators, constants, references, shared-formula references, 3-D
// references, functions with fixed and variable arguments, array constants),
// the errors that drop a formula, and the function table.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "readers/excel/excel_functions.h"
#include "readers/excel/xls_read.h"
#include "test_support/biff_builder.h"

namespace {

class XlsFormulaTest : public ::testing::Test {
 protected:
  void SetUp() override {
    reader_.Version = reader_.GlobalsVersion = 6;
    reader_.Sheets = {{"One", 0}, {"Two", 0}, {"Three", 0}};
    reader_.Names = {"<Np0>", "Rate", "MYFUNC"};
    reader_.ExternNames = {"<Ep0>", "Remote"};
  }
  // The text of the tokens; extra is the array-constant data after them.
  std::string Text(const BiffBody& tokens, const std::string& extra = "", int32_t row = 0,
                   int32_t col = 0) {
    const std::string bytes = tokens.str() + extra;
    std::string text;
    reader_.DecodeFormula(reinterpret_cast<const uint8_t*>(bytes.data()), tokens.size(),
                          bytes.size(), text, row, col);
    return text;
  }
  // BIFF8 cell reference tokens (relative row and column unless told).
  static BiffBody& Ref(BiffBody& b, uint16_t row, uint16_t col, bool rowRel = true,
                       bool colRel = true) {
    return b.W(row).W(static_cast<uint16_t>(col | (rowRel ? 0x8000 : 0) | (colRel ? 0x4000 : 0)));
  }
  BiffBody Int(uint16_t v) { return BiffBody().B(0x1E).W(v); }

  TXLSRead reader_;
};

TEST_F(XlsFormulaTest, OperatorsAndConstants) {
  BiffBody minusPercent;
  minusPercent.B(0x24);
  Ref(minusPercent, 0, 0).B(0x13).B(0x14);
  EXPECT_EQ(Text(minusPercent), "-A1%");

  BiffBody sum;
  sum.B(0x25).W(0).W(1).W(0xC000).W(0xC001).B(0x19).B(0x10).W(0);
  EXPECT_EQ(Text(sum), "SUM(A1:B2)");

  EXPECT_EQ(Text(Int(40000)), "40000");
  EXPECT_EQ(Text(BiffBody().B(0x1F).D(0.5)), "0.5");
  EXPECT_EQ(Text(BiffBody().B(0x1D).B(1)), "TRUE");
  EXPECT_EQ(Text(BiffBody().B(0x1C).B(0x07)), "#DIV/0!");
  EXPECT_EQ(Text(BiffBody().B(0x17).Str8(u"caf\u00e9")), "\"café\"");
  EXPECT_EQ(Text(BiffBody().B(0x17).Str8(u"Ωμ")), "\"Ωμ\"");
  // 1 + (2 * 3) ^ 4 & "x" <> 5, parentheses kept.
  BiffBody mixed = Int(1);
  mixed.Raw(Int(2).str()).Raw(Int(3).str()).B(0x05).B(0x15).Raw(Int(4).str()).B(0x07).B(0x03);
  mixed.B(0x17).Str8(u"x").B(0x08).Raw(Int(5).str()).B(0x0E);
  EXPECT_EQ(Text(mixed), "1+(2*3)^4&\"x\"<>5");
  BiffBody compare = Int(1);
  compare.Raw(Int(2).str()).B(0x0A).B(0x12);
  EXPECT_EQ(Text(compare), "1<=2");
  // Missing operands and an empty stream.
  EXPECT_EQ(Text(BiffBody().B(0x03)), "<Val missing>");
  EXPECT_EQ(Text(BiffBody().B(0x13)), "<Val missing>");
  EXPECT_EQ(Text(BiffBody()), "[ERROR]");
  EXPECT_EQ(Text(BiffBody().B(0x01).W(0).W(0)), "<Shared>");
}

TEST_F(XlsFormulaTest, UnknownTokensEndTheText) {
  EXPECT_EQ(Text(Int(1).B(0x02).W(0).W(0)), "Unknown ptg[02]");
  // Bytes from 0x80 on are no token of any class.
  EXPECT_EQ(Text(BiffBody().B(0x80).Raw(std::string(7, '\0')), std::string(3, '\0')),
            "Unknown ptg[80]");
  EXPECT_EQ(Text(BiffBody().B(0xE1).W(4)), "Unknown ptg[E1]");
}

TEST_F(XlsFormulaTest, References) {
  BiffBody absolute;
  absolute.B(0x44);  // value class
  Ref(absolute, 4, 2, false, false);
  EXPECT_EQ(Text(absolute), "$C$5");
  BiffBody mixedArea;
  mixedArea.B(0x65).W(0).W(9).W(0x8000 | 27).W(0x4000 | 255);
  EXPECT_EQ(Text(mixedArea), "$AB1:IV$10");
  EXPECT_EQ(Text(BiffBody().B(0x2A).L(0)), "#REF!");
  EXPECT_EQ(Text(BiffBody().B(0x4B).L(0).L(0)), "#REF!");
  // 3-D: the sheet of the index, the deleted form, an index past the list.
  BiffBody ref3d;
  ref3d.B(0x3A).W(1);
  Ref(ref3d, 0, 1);
  EXPECT_EQ(Text(ref3d), "Two!B1");
  BiffBody area3d;
  area3d.B(0x3B).W(2).W(0).W(4).W(0xC000).W(0xC002);
  EXPECT_EQ(Text(area3d), "Three!A1:C5");
  EXPECT_EQ(Text(BiffBody().B(0x3C).W(1).W(0).W(0)), "Two!#REF!");
  EXPECT_EQ(Text(BiffBody().B(0x5D).W(0).L(0).L(0)), "One!#REF!");
  BiffBody beyond;
  beyond.B(0x3A).W(7);
  Ref(beyond, 0, 0);
  EXPECT_EQ(Text(beyond), "<??? Ref3d>!A1");
  // Names and external names.
  EXPECT_EQ(Text(BiffBody().B(0x23).W(1).W(0)), "Rate");
  EXPECT_EQ(Text(BiffBody().B(0x39).W(0).W(1).W(0)), "Remote");
}

TEST_F(XlsFormulaTest, SharedFormulaReferencesAreOffsetsFromTheirCell) {
  // Row offset -1 and column offset +1 from row 10 (0-based 9), column C.
  BiffBody rel;
  rel.B(0x2C).W(0xFFFF).W(0xC000 | 0x01);
  EXPECT_EQ(Text(rel, "", 9, 2), "D9");
  BiffBody absolute;
  absolute.B(0x4C).W(5).W(0x0002);
  EXPECT_EQ(Text(absolute, "", 9, 2), "$C$6");
  BiffBody area;
  area.B(0x2D).W(0).W(2).W(0xC000).W(0xC000);
  EXPECT_EQ(Text(area, "", 3, 1), "B4:B6");
}

TEST_F(XlsFormulaTest, Functions) {
  BiffBody round;
  round.B(0x24);
  Ref(round, 0, 0).Raw(Int(2).str()).B(0x41).W(27);
  EXPECT_EQ(Text(round), "ROUND(A1,2)");
  EXPECT_EQ(Text(BiffBody().B(0x21).W(19)), "PI()");
  BiffBody sum = Int(1);
  sum.Raw(Int(2).str()).Raw(Int(3).str()).B(0x22).B(3).W(4);
  EXPECT_EQ(Text(sum), "SUM(1,2,3)");
  // IF with its attribute tokens, which change nothing.
  BiffBody ifs;
  ifs.B(0x24);
  Ref(ifs, 0, 0).Raw(Int(1).str()).B(0x0D).B(0x19).B(0x02).W(9).B(0x17).Str8(u"big");
  ifs.B(0x19).B(0x08).W(7).B(0x17).Str8(u"small").B(0x19).B(0x08).W(3).B(0x42).B(3).W(1);
  EXPECT_EQ(Text(ifs), "IF(A1>1,\"big\",\"small\")");
  // A choose attribute passes over its jump table.
  BiffBody choose = Int(2);
  choose.B(0x19)
      .B(0x04)
      .W(2)
      .W(0)
      .W(0)
      .W(0)
      .Raw(Int(7).str())
      .Raw(Int(8).str())
      .B(0x22)
      .B(3)
      .W(100);
  EXPECT_EQ(Text(choose), "CHOOSE(2,7,8)");
  // An add-in function takes its name from its first argument.
  BiffBody addin;
  addin.B(0x23).W(2).W(0).Raw(Int(5).str()).B(0x22).B(2).W(255);
  EXPECT_EQ(Text(addin), "MYFUNC(5)");
  EXPECT_EQ(Text(Int(1).B(0x21).W(400)), "?<400>?(1)");
  reader_.ListSeparator = ";";
  EXPECT_EQ(Text(sum), "SUM(1;2;3)");
}

TEST_F(XlsFormulaTest, ArrayConstants) {
  // Two columns, two rows: 1, 2 / "a", TRUE; then an empty and an error
  // element in a second array.
  BiffBody tokens;
  tokens.B(0x60).Raw(std::string(7, '\0')).B(0x40).Raw(std::string(7, '\0')).B(0x22).B(2).W(4);
  BiffBody data;
  data.B(1).W(1).B(1).D(1).B(1).D(2).B(2).W(1).B(0).Raw("a").B(4).B(1).Raw(std::string(7, '\0'));
  data.B(1).W(0).B(0).Raw(std::string(8, '\0')).B(16).B(0x2A).Raw(std::string(7, '\0'));
  EXPECT_EQ(Text(tokens, data.str()), "SUM({1,2;\"a\",TRUE},{,#N/A})");
  BiffBody bad;
  bad.B(0).W(0).B(9);
  EXPECT_EQ(Text(BiffBody().B(0x20).Raw(std::string(7, '\0')), bad.str()),
            "Bad element ID#9 in array");
}

TEST_F(XlsFormulaTest, Biff5Tokens) {
  reader_.Version = reader_.GlobalsVersion = 5;
  // A reference: the relative flags in the row word, a column byte.
  EXPECT_EQ(Text(BiffBody().B(0x24).W(0xC000 | 4).B(2)), "C5");
  EXPECT_EQ(Text(BiffBody().B(0x25).W(0x0000).W(0x8001).B(0).B(3)), "$A$1:$D2");
  // 3-D references: the sheet range (or the deleted mark) in the token.
  BiffBody range;
  range.B(0x3A).W(0xFFFF).Raw(std::string(8, '\0')).W(0).W(2).W(0xC000).B(1);
  EXPECT_EQ(Text(range), "One:Three!B1");
  BiffBody external;
  external.B(0x3A).W(1).Raw(std::string(8, '\0')).W(1).W(1).W(0).B(0);
  EXPECT_EQ(Text(external), "[EXTERN ???]:Two!$A$1");
  BiffBody deleted;
  deleted.B(0x3C).W(0xFFFF).Raw(std::string(8, '\0')).W(0xFFFF).W(0xFFFF).Raw(std::string(3, '\0'));
  EXPECT_EQ(Text(deleted), "[DELETED]!#REF!");
  // String constants are 8-bit text of the code page, without a flag byte.
  EXPECT_EQ(Text(BiffBody().B(0x17).B(2).Raw("ok")), "\"ok\"");
  // A name token carries 14 bytes.
  EXPECT_EQ(Text(BiffBody().B(0x23).W(1).Raw(std::string(12, '\0'))), "Rate");
}

TEST_F(XlsFormulaTest, BrokenFormulasThrow) {
  std::string text;
  // A function with more arguments than operands; a name past the list; a
  // sheet index past the list (BIFF5); a token cut off by the record's end.
  const std::string tooFew = Int(1).B(0x21).W(27).str();
  const std::string noName = BiffBody().B(0x23).W(9).W(0).str();
  const std::string cut = BiffBody().B(0x1F).W(1).str();
  for (const std::string& bytes : {tooFew, noName, cut}) {
    EXPECT_ANY_THROW(reader_.DecodeFormula(reinterpret_cast<const uint8_t*>(bytes.data()),
                                           bytes.size(), bytes.size(), text, 0, 0));
  }
  reader_.Version = reader_.GlobalsVersion = 5;
  const std::string sheet =
      BiffBody().B(0x3A).W(0xFFFF).Raw(std::string(8, '\0')).W(5).W(5).W(0).B(0).str();
  EXPECT_ANY_THROW(reader_.DecodeFormula(reinterpret_cast<const uint8_t*>(sheet.data()),
                                         sheet.size(), sheet.size(), text, 0, 0));
}

TEST(ExcelFunctionsTest, TheBuiltInFunctionTable) {
  struct Entry {
    int index;
    const char* name;
    int args;
  };
  // Fixed counts matter to the fixed-argument token only; the others are 0.
  const Entry entries[] = {
      {0, "COUNT", 0},         {1, "IF", 2},          {4, "SUM", 0},
      {15, "SIN", 1},          {19, "PI", 0},         {27, "ROUND", 2},
      {34, "TRUE", 0},         {65, "DATE", 3},       {100, "CHOOSE", 0},
      {119, "REPLACE", 4},     {148, "INDIRECT", 0},  {165, "MMULT", 2},
      {202, "202", 0},         {203, "203", 0},       {217, "217", 0},
      {218, "218", 0},         {249, "249", 0},       {250, "250", 0},
      {255, "255", 0},         {273, "BINOMDIST", 4}, {333, "333", 0},
      {336, "CONCATENATE", 0}, {346, "COUNTIF", 2},   {351, "DATEDIF", 3},
      {356, "SAVE.DIALOG", 0},
  };
  EXPECT_EQ(kExcelFunctionCount, 357);
  for (const Entry& e : entries) {
    SCOPED_TRACE(e.index);
    EXPECT_STREQ(TExcelFunctions[e.index].Name, e.name);
    EXPECT_EQ(TExcelFunctions[e.index].ArgCount, e.args);
  }
}

}  // namespace
