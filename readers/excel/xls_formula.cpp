// The formula decoder: a BIFF formula's token stream to formula text.
#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/little_endian.h"
#include "readers/excel/excel_functions.h"
#include "readers/excel/excel_number_text.h"
#include "readers/excel/xls_read.h"
#include "readers/excel/xls_record.h"

namespace {

// Pushed when an operator finds too few operands, so the gap shows in the text while decoding goes
// on.
const std::string kValMissing = "<Val missing>";

std::string Hex2(unsigned v) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "%.2X", v & 0xFF);
  return buf;
}

}  // namespace

// Walks the tokens in postfix order: operands push their text, operators and functions replace the
// texts they use with one joined text, and the top of the stack at the end is the formula. Size
// bounds the tokens, while Avail also covers the array constants stored after them. BaseRow and
// BaseCol count only for the relative parts of tokens 0x2C and 0x2D. Text is set in the last step
// alone, so an exception leaves it as it was and reaches ReadRecords, which drops the record.
void TXLSRead::DecodeFormula(const uint8_t* Tokens, size_t Size, size_t Avail, std::string& Text,
                             int32_t BaseRow, int32_t BaseCol) const {
  const TXLSRecord r(Tokens, Avail);
  std::vector<std::string> stack;
  size_t pos = 0;
  size_t arrays = Size;  // where the next array constant's values begin
  bool sheetFlag = false;
  const bool v8 = GlobalsVersion == 6;

  // Joins the top two texts in push order: "A1", "B1" and "+" give "A1+B1". No brackets are added
  // for precedence; they come from token 0x15. With fewer than two operands nothing is popped.
  auto binary = [&stack](const char* op) {
    if (stack.size() < 2) {
      stack.push_back(kValMissing);
      return;
    }
    std::string right = std::move(stack.back());
    stack.pop_back();
    stack.back() += op;
    stack.back() += right;
  };
  // Takes the last n texts off the stack in push order: n = 2 on "A1", "1", "2" joins the last two
  // and leaves "A1". The check comes first because stack.size() - n is unsigned and would wrap.
  auto argList = [&](size_t n) {
    if (n > stack.size()) throw std::runtime_error("argument list longer than the stack");
    std::string out;
    for (size_t i = stack.size() - n; i < stack.size(); ++i) {
      if (i > stack.size() - n) out += ListSeparator;
      out += stack[i];
    }
    stack.resize(stack.size() - n);
    return out;
  };
  auto sheetName = [this](size_t i) -> const std::string& {
    if (i >= Sheets.size()) throw std::out_of_range("sheet index");
    return Sheets[i].Name;
  };
  // A cell of a reference token: row word, column (BIFF8 word or earlier
  // byte) with the relative flags; Shared adds relative parts to the base.
  auto cell = [&](size_t rowAt, size_t colAt, bool shared) {
    int32_t row, col;
    bool rowRel, colRel;
    if (v8) {
      // BIFF8 keeps both relative flags in the column word. For a shared formula at BaseRow 4 and
      // BaseCol 2, rw 0xFFFF and cw 0xC001 give row 4 - 1 = 3 and column 2 + 1 = 3, named "D4".
      const uint16_t rw = r.W(rowAt), cw = r.W(colAt);
      rowRel = (cw & 0x8000) != 0;
      colRel = (cw & 0x4000) != 0;
      row = rw;
      col = cw & 0x3FFF;
      if (shared) {
        if (rowRel) row = BaseRow + static_cast<int16_t>(rw);
        col = colRel ? BaseCol + static_cast<int8_t>(cw & 0xFF) : (cw & 0xFF);
      }
    } else {
      // Before BIFF8 the flags are the top two bits of the row word, which leaves 14 bits for the
      // row.
      const uint16_t rw = r.W(rowAt);
      const uint8_t cb = r.B(colAt);
      rowRel = (rw & 0x8000) != 0;
      colRel = (rw & 0x4000) != 0;
      row = rw & 0x3FFF;
      col = cb;
      if (shared) {
        row = rowRel ? BaseRow + static_cast<int8_t>(rw & 0xFF) : (rw & 0xFF);
        if (colRel) col = BaseCol + static_cast<int8_t>(cb);
      }
    }
    std::string s;
    CellName(col, row, !rowRel, !colRel, s);
    return s;
  };
  // Builds the sheet part from the sheet indices at bytes 10 and 12: one name when they are equal,
  // both names for a span, a marker when either is 0xFFFF.
  auto oldSheetPart = [&](size_t at) {
    std::string s;
    if (static_cast<int16_t>(r.W(at)) >= 0) s = "[EXTERN ???]:";
    const uint16_t first = r.W(at + 10), last = r.W(at + 12);
    if (first == 0xFFFF || last == 0xFFFF)
      s += "[DELETED]";
    else if (first == last)
      s += sheetName(first);
    else
      s += sheetName(first) + ":" + sheetName(last);
    return s;
  };
  // An index past Sheets gives a marker text here, where sheetName would throw and lose the whole
  // formula.
  auto v8SheetPart = [&](size_t at) {
    const uint16_t i = r.W(at);
    return i < Sheets.size() ? Sheets[i].Name : std::string("<??? Ref3d>");
  };

  while (pos < Size) {
    const uint8_t token = r.B(pos);
    // The value (0x40-0x5F) and array (0x60-0x7F) classes of an operand or
    // function token read as its reference class (0x20-0x3F); bytes from
    // 0x80 on are no token.
    const uint8_t t =
        token >= 0x40 && token < 0x80 ? static_cast<uint8_t>(0x20 | (token & 0x1F)) : token;
    // A case that breaks moves on by the token byte plus skip, so skip must count all of the
    // token's data; a case that continues has set pos itself.
    const size_t at = pos + 1;
    size_t skip = 0;
    std::string s;
    switch (t) {
      case 0x00:
        pos = Size;
        continue;
      // A marker is all that is given here. For a shared formula HandleRecord decodes the text
      // cell by cell from the 0x00BC or 0x04BC record.
      case 0x01:
        stack.push_back("<Shared>");
        pos = Size;
        continue;
      case 0x03:
        binary("+");
        break;
      case 0x04:
        binary("-");
        break;
      case 0x05:
        binary("*");
        break;
      case 0x06:
        binary("/");
        break;
      case 0x07:
        binary("^");
        break;
      case 0x08:
        binary("&");
        break;
      case 0x09:
        binary("<");
        break;
      case 0x0A:
        binary("<=");
        break;
      case 0x0B:
        binary("=");
        break;
      case 0x0C:
        binary(">=");
        break;
      case 0x0D:
        binary(">");
        break;
      case 0x0E:
        binary("<>");
        break;
      case 0x12:
        break;
      case 0x13:
        if (stack.empty())
          stack.push_back(kValMissing);
        else
          stack.back() = "-" + stack.back();
        break;
      case 0x14:
        if (stack.empty())
          stack.push_back(kValMissing);
        else
          stack.back() += "%";
        break;
      case 0x15:
        if (!stack.empty()) stack.back() = "(" + stack.back() + ")";
        break;
      // An empty text holds the place of an omitted argument, so that argument counts still match
      // the stack: "A1", "" and "2" join to "A1,,2" when ListSeparator is a comma.
      case 0x16:
        stack.emplace_back();
        break;
      case 0x17: {
        const uint8_t c = r.B(at);
        if (v8) {
          // The count is in characters, so wide text takes twice the bytes: 3 wide characters give
          // a skip of 2 + 6 = 8, the count and flag bytes included.
          const bool wide = (r.B(at + 1) & 0x01) != 0;
          skip = 2 + (wide ? 2u * c : c);
          ReadString(r.At(at + 1), r.From(at + 1), c, s);
        } else {
          skip = 1 + size_t{c};
          s = Decode8Bit(r.At(at + 1), r.Bytes(at + 1, c));
        }
        stack.push_back("\"" + s + "\"");
        break;
      }
      case 0x19: {
        const uint8_t flags = r.B(at);
        skip = Version == 1 ? 2 : 3;
        if (flags & 0x04)
          skip += 2 * (size_t{r.W(at + 1)} + 1);
        else if ((flags & 0x10) && !stack.empty())
          stack.back() = "SUM(" + stack.back() + ")";
        break;
      }
      // Until token 0x1B clears it, the flag makes name tokens look in ExternNames instead of
      // Names when GlobalsVersion is below 4.
      case 0x1A:
        sheetFlag = true;
        skip = 10;
        break;
      case 0x1B:
        sheetFlag = false;
        skip = 4;
        break;
      case 0x1C:
        ErrorText(r.B(at), s);
        stack.push_back(s);
        skip = 1;
        break;
      case 0x1D:
        BoolText(r.B(at) != 0, s);
        stack.push_back(s);
        skip = 1;
        break;
      case 0x1E:
        stack.push_back(std::to_string(r.W(at)));
        skip = 2;
        break;
      case 0x1F:
        stack.push_back(FormatGeneralFloat(r.D(at)));
        skip = 8;
        break;
      case 0x20: {
        // Values after the tokens: columns - 1, rows - 1, then the elements.
        skip = 7;
        // The values are read at arrays, outside the token bytes that pos walks; the token itself
        // has only the 7 bytes skipped above.
        const size_t cols = size_t{r.B(arrays)} + 1;
        const size_t rows = size_t{r.W(arrays + 1)} + 1;
        size_t p = arrays + 3;
        s = "{";
        for (size_t i = 0; i < rows * cols; ++i) {
          const uint8_t kind = r.B(p++);
          if (kind == 1) {
            s += FormatGeneralFloat(r.D(p));
            p += 8;
          } else if (kind == 2) {
            const uint16_t n = r.W(p);
            std::string e;
            if (v8) {
              const bool wide = (r.B(p + 2) & 0x01) != 0;
              ReadString(r.At(p + 2), r.From(p + 2), n, e);
              p += 3 + (wide ? 2u * n : n);
            } else {
              e = Decode8Bit(r.At(p + 2), r.Bytes(p + 2, n));
              p += 2u + n;
            }
            s += "\"" + e + "\"";
          } else if (kind == 0) {
            p += 8;  // an empty element
          } else if (kind == 4 || kind == 16) {
            std::string e;
            if (kind == 4)
              BoolText(r.B(p) != 0, e);
            else
              ErrorText(r.B(p), e);
            s += e;
            p += 8;
          } else {
            s = "Bad element ID#" + std::to_string(kind) + " in array";
            break;
          }
          // Columns are parted by ListSeparator and rows by a semicolon. In a 2 by 2 array i = 1
          // ends a row and gets the semicolon, while i = 3 gets a trailing ListSeparator that is
          // cut off below.
          s += (i + 1) % cols == 0 && i + 1 < rows * cols ? ";" : ListSeparator;
        }
        // The text for a bad element does not begin with a brace, so only a completed list is
        // trimmed and closed.
        if (s.front() == '{') {
          if (s.size() > 1) s.resize(s.size() - ListSeparator.size());
          s += "}";
        }
        // The next array token of this formula finds its own values right after these.
        arrays = p;
        stack.push_back(s);
        break;
      }
      case 0x21: {
        uint32_t index;
        if (Version >= 3) {
          index = r.W(at);
          skip = 2;
        } else {
          index = r.B(at);
          skip = 1;
        }
        // The token holds no argument count, so it comes from the function table; an index outside
        // the table is taken to have one argument.
        if (index < kExcelFunctionCount) {
          const TExcelFunction& f = TExcelFunctions[index];
          s = std::string(f.Name) + "(" + argList(f.ArgCount) + ")";
        } else {
          s = "?<" + std::to_string(index) + ">?(" + argList(1) + ")";
        }
        stack.push_back(s);
        break;
      }
      case 0x22: {
        size_t n = r.B(at) & 0x7F;
        std::string name;
        if (Version >= 4) {
          const uint16_t index = r.W(at + 1);
          if (index <= 356) name = TExcelFunctions[index & 0x7FFF].Name;
        } else {
          const uint8_t index = r.B(at + 1);
          name = TExcelFunctions[index].Name;
        }
        skip = Version <= 2 ? 2 : 3;
        // Without a usable name in the table, the function's name is the first of the n operands.
        // With n = 3 and "MYFN", "1", "2" on the stack, the name is taken out, n drops to 2 and
        // the other two become the arguments.
        if (name.empty() || (name[0] >= '0' && name[0] <= '9')) {
          if (n == 0 || n > stack.size())
            throw std::runtime_error("argument list longer than the stack");
          name = std::move(stack[stack.size() - n]);
          stack.erase(stack.end() - static_cast<std::ptrdiff_t>(n));
          --n;
        }
        s = name + "(" + argList(n) + ")";
        stack.push_back(s);
        break;
      }
      case 0x23: {
        const uint16_t index = r.W(at);
        const std::vector<std::string>& list =
            GlobalsVersion < 4 && sheetFlag ? ExternNames : Names;
        if (index >= list.size()) throw std::out_of_range("name index");
        stack.push_back(list[index]);
        skip = GlobalsVersion < 4 ? 10 : GlobalsVersion < 6 ? 14 : 4;
        break;
      }
      case 0x24:
        stack.push_back(cell(at, at + 2, false));
        skip = v8 ? 4 : 3;
        break;
      // A range stores both rows first, then both columns. Columns are words in BIFF8 and bytes
      // before it, so the second one is at at + 6 or at + 5.
      case 0x25:
        if (v8)
          stack.push_back(cell(at, at + 4, false) + ":" + cell(at + 2, at + 6, false));
        else
          stack.push_back(cell(at, at + 4, false) + ":" + cell(at + 2, at + 5, false));
        skip = v8 ? 8 : 6;
        break;
      // The lost reference still has its full data, which must be skipped or the next token would
      // be read from the middle of it.
      case 0x2A:
        stack.push_back("#REF!");
        skip = v8 ? 4 : 3;
        break;
      case 0x2B:
        stack.push_back("#REF!");
        skip = v8 ? 8 : 6;
        break;
      case 0x2C:
        stack.push_back(cell(at, at + 2, true));
        skip = v8 ? 4 : 3;
        break;
      case 0x2D:
        if (v8)
          stack.push_back(cell(at, at + 4, true) + ":" + cell(at + 2, at + 6, true));
        else
          stack.push_back(cell(at, at + 4, true) + ":" + cell(at + 2, at + 5, true));
        skip = v8 ? 8 : 6;
        break;
      case 0x39: {
        const uint16_t index = v8 ? r.W(at + 2) : r.W(at + 10);
        if (index >= ExternNames.size()) throw std::out_of_range("external name index");
        stack.push_back(ExternNames[index]);
        skip = v8 ? 6 : 24;
        break;
      }
      // The older form has 14 bytes of sheet data before the row, the newer one a 2-byte index.
      case 0x3A:
        if (Version == 6)
          stack.push_back(v8SheetPart(at) + "!" + cell(at + 2, at + 4, false));
        else
          stack.push_back(oldSheetPart(at) + "!" + cell(at + 14, at + 16, false));
        skip = Version == 6 ? 6 : 17;
        break;
      case 0x3B:
        if (Version == 6)
          stack.push_back(v8SheetPart(at) + "!" + cell(at + 2, at + 6, false) + ":" +
                          cell(at + 4, at + 8, false));
        else
          stack.push_back(oldSheetPart(at) + "!" + cell(at + 14, at + 18, false) + ":" +
                          cell(at + 16, at + 19, false));
        skip = Version == 6 ? 10 : 20;
        break;
      case 0x3C:
      case 0x3D:
        stack.push_back((Version == 6 ? v8SheetPart(at) : oldSheetPart(at)) + "!#REF!");
        skip = t == 0x3C ? (Version == 6 ? 6 : 17) : (Version == 6 ? 10 : 20);
        break;
      // The length of an unknown token is not known either, so decoding stops and the marker, now
      // on top of the stack, becomes the formula's text.
      default:
        stack.push_back("Unknown ptg[" + Hex2(token) + "]");
        pos = Size;
        continue;
    }
    pos = at + skip;
  }
  // Texts left below the top are dropped.
  Text = stack.empty() ? "[ERROR]" : stack.back();
}
