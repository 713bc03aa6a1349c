// XlsEvents: a TXLSRead whose events are written down as short lines, for
// the workbook tests: "N c,r 1.5" number, "D c,r 45366" date, "S c,r text"
// text, "B c,r TRUE" Boolean (each with " =" appended for a formula's
// result), "F c,r A1*2" formula text, "_ c,r xf" blank, "Sheet name i".
#pragma once

#include <string>
#include <vector>

#include "readers/excel/excel_number_text.h"
#include "readers/excel/xls_read.h"

struct XlsEventOptions {
  bool formulas = false;    // OnFormula set
  bool dates = false;       // OnDateCell set
  bool every_sheet = true;  // OnSheet set, every sheet read
  bool sheet_event = true;  // OnSheet set at all
  bool blanks = false;      // OnBlankCell set
};

class XlsEvents {
 public:
  explicit XlsEvents(XlsEventOptions options = {}) { Attach(options); }

  std::vector<std::string> Read(const std::string& path, bool* ok = nullptr) {
    lines.clear();
    reader.FileName = path;
    const bool read = reader.Read(nullptr);
    if (ok) *ok = read;
    return lines;
  }

  TXLSRead reader;
  std::vector<std::string> lines;

 private:
  static std::string At(int32_t c, int32_t r) {
    return std::to_string(c) + "," + std::to_string(r);
  }
  static const char* Mark(bool formula) { return formula ? " =" : ""; }

  void Attach(const XlsEventOptions& o) {
    reader.OnNumberCell = [this](int32_t c, int32_t r, int32_t, double v, bool f) {
      lines.push_back("N " + At(c, r) + " " + FormatGeneralFloat(v) + Mark(f));
    };
    if (o.dates) {
      reader.OnDateCell = [this](int32_t c, int32_t r, int32_t, double v, bool f) {
        lines.push_back("D " + At(c, r) + " " + FormatGeneralFloat(v) + Mark(f));
      };
    }
    reader.OnStringCell = [this](int32_t c, int32_t r, int32_t, const std::string& v, bool f) {
      lines.push_back("S " + At(c, r) + " " + v + Mark(f));
    };
    reader.OnBooleanCell = [this](int32_t c, int32_t r, int32_t, bool v, bool f) {
      lines.push_back("B " + At(c, r) + " " + (v ? "TRUE" : "FALSE") + Mark(f));
    };
    if (o.formulas) {
      reader.OnFormula = [this](int32_t c, int32_t r, const std::string& text) {
        lines.push_back("F " + At(c, r) + " " + text);
      };
    }
    if (o.blanks) {
      reader.OnBlankCell = [this](int32_t c, int32_t r, int32_t xf) {
        lines.push_back("_ " + At(c, r) + " " + std::to_string(xf));
      };
    }
    if (o.sheet_event) {
      const bool every = o.every_sheet;
      reader.OnSheet = [this, every](const std::string& name, int32_t i, bool& readIt) {
        lines.push_back("Sheet " + name + " " + std::to_string(i));
        if (every) readIt = true;
      };
    }
  }
};
