// BiffBody and BiffBuilder: hand-built BIFF record streams for the workbook
// reader's tests and fuzz seeds. A body is written field by field,
// little-endian; the builder lays out a workbook (globals, BOUNDSHEET
// records with their sheets' BOF positions, the sheets) for BIFF5 and BIFF8,
// or any record sequence for a bare BIFF2 to BIFF4 file. Writing it into a
// compound file is compound_file.h's job.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

class BiffBody {
 public:
  BiffBody& B(uint8_t v) {
    bytes_.push_back(static_cast<char>(v));
    return *this;
  }
  BiffBody& W(uint16_t v) { return B(v & 0xFF).B(v >> 8); }
  BiffBody& L(uint32_t v) { return W(v & 0xFFFF).W(v >> 16); }
  BiffBody& D(double v) {
    uint64_t bits;
    std::memcpy(&bits, &v, 8);
    return L(static_cast<uint32_t>(bits)).L(static_cast<uint32_t>(bits >> 32));
  }
  BiffBody& Raw(const std::string& bytes) {
    bytes_ += bytes;
    return *this;
  }
  // UTF-16LE code units.
  BiffBody& Utf16(const std::u16string& text) {
    for (char16_t c : text) W(static_cast<uint16_t>(c));
    return *this;
  }
  // A BIFF8 string body with a 16-bit count: count, flag byte, characters
  // (8-bit when every unit is below 0x100, else UTF-16).
  BiffBody& Str16(const std::u16string& text) {
    W(static_cast<uint16_t>(text.size()));
    return Chars(text);
  }
  // The same with an 8-bit count (sheet names, string tokens).
  BiffBody& Str8(const std::u16string& text) {
    B(static_cast<uint8_t>(text.size()));
    return Chars(text);
  }
  // Flag byte and characters of a BIFF8 string.
  BiffBody& Chars(const std::u16string& text) {
    bool wide = false;
    for (char16_t c : text) wide = wide || c > 0xFF;
    B(wide ? 1 : 0);
    for (char16_t c : text) {
      if (wide)
        W(static_cast<uint16_t>(c));
      else
        B(static_cast<uint8_t>(c));
    }
    return *this;
  }
  const std::string& str() const { return bytes_; }
  size_t size() const { return bytes_.size(); }

 private:
  std::string bytes_;
};

class BiffBuilder {
 public:
  BiffBuilder& Record(uint16_t id, const BiffBody& body) { return Record(id, body.str()); }
  BiffBuilder& Record(uint16_t id, const std::string& body) {
    BiffBody head;
    head.W(id).W(static_cast<uint16_t>(body.size()));
    data_ += head.str();
    data_ += body;
    return *this;
  }
  const std::string& Data() const { return data_; }

  // ---- records shared by the tests ----
  static BiffBody Bof(uint16_t version, uint16_t type) {
    BiffBody b;
    b.W(version).W(type).W(0x0DBB).W(0x07CC);
    if (version == 0x0600) b.L(0).L(6);
    return b;
  }
  // A cell's row, column and XF.
  static BiffBody Cell(uint16_t row, uint16_t col, uint16_t xf = 15) {
    BiffBody b;
    b.W(row).W(col).W(xf);
    return b;
  }
  static BiffBody Label8(uint16_t row, uint16_t col, const std::u16string& text) {
    return Cell(row, col).Str16(text);
  }
  static BiffBody Number(uint16_t row, uint16_t col, double v, uint16_t xf = 15) {
    return Cell(row, col, xf).D(v);
  }
  static BiffBody Rk(uint16_t row, uint16_t col, uint32_t rk, uint16_t xf = 15) {
    return Cell(row, col, xf).L(rk);
  }
  static BiffBody LabelSst(uint16_t row, uint16_t col, uint32_t index) {
    return Cell(row, col).L(index);
  }
  static BiffBody BoolErr(uint16_t row, uint16_t col, uint8_t value, bool error) {
    return Cell(row, col).B(value).B(error ? 1 : 0);
  }
  // A BIFF5/BIFF8 FORMULA record: the 8 result bytes, then the tokens.
  static BiffBody Formula(uint16_t row, uint16_t col, const BiffBody& result,
                          const std::string& tokens, uint16_t xf = 15) {
    BiffBody b = Cell(row, col, xf);
    b.Raw(result.str()).W(0).L(0).W(static_cast<uint16_t>(tokens.size())).Raw(tokens);
    return b;
  }
  // The 8 result bytes of a special formula result (kind 0 text, 1
  // Boolean, 2 error, 3 empty text).
  static BiffBody Special(uint8_t kind, uint8_t value = 0) {
    BiffBody b;
    b.B(kind).B(0).B(value).B(0).B(0).B(0).W(0xFFFF);
    return b;
  }
  static BiffBody Result(double v) { return BiffBody().D(v); }

 private:
  std::string data_;
};

// A workbook of globals records and worksheets, laid out with the BOF
// positions of its BOUNDSHEET records filled in. version 0x0600 (BIFF8:
// Unicode sheet names) or 0x0500 (BIFF5: 8-bit names).
struct BiffSheet {
  std::u16string name;
  std::vector<std::pair<uint16_t, std::string>> records;  // between BOF and EOF
};

inline std::string BiffWorkbook(uint16_t version,
                                const std::vector<std::pair<uint16_t, std::string>>& globals,
                                const std::vector<BiffSheet>& sheets) {
  // The globals without their BOUNDSHEET positions, to measure them.
  auto boundSheet = [version](uint32_t pos, const std::u16string& name) {
    BiffBody b;
    b.L(pos).W(0);
    if (version == 0x0600) {
      b.Str8(name);
    } else {
      b.B(static_cast<uint8_t>(name.size()));
      for (char16_t c : name) b.B(static_cast<uint8_t>(c));
    }
    return b;
  };
  auto globalsStream = [&](const std::vector<uint32_t>& positions) {
    BiffBuilder g;
    g.Record(0x0809, BiffBuilder::Bof(version, 0x0005));
    for (const auto& [id, body] : globals) g.Record(id, body);
    for (size_t i = 0; i < sheets.size(); ++i)
      g.Record(0x0085, boundSheet(positions.empty() ? 0 : positions[i], sheets[i].name));
    g.Record(0x000A, std::string());
    return g.Data();
  };
  std::vector<uint32_t> positions;
  size_t at = globalsStream({}).size();
  std::vector<std::string> bodies;
  for (const BiffSheet& sheet : sheets) {
    BiffBuilder s;
    s.Record(0x0809, BiffBuilder::Bof(version, 0x0010));
    for (const auto& [id, body] : sheet.records) s.Record(id, body);
    s.Record(0x000A, std::string());
    positions.push_back(static_cast<uint32_t>(at));
    at += s.Data().size();
    bodies.push_back(s.Data());
  }
  std::string out = globalsStream(positions);
  for (const std::string& b : bodies) out += b;
  return out;
}
