// TXLSRead: reads an Excel workbook of any BIFF version from BIFF2 to BIFF8
// and reports its cells through the event members below; it builds no sheet
// model of its own. A compound (OLE) file is opened through libgsf and its
// workbook stream taken by name ("Book" for BIFF5, "Workbook" for BIFF8, the
// first of either in the storage's order); any other file must begin with a
// BIFF2 to BIFF4 (or bare BIFF5) BOF record and is read as the record stream
// itself.
//
// Every record is read field by field from a bounded view: a field past the
// record's length or a string past the stream drops that record only (the
// loop goes on with the next header). 8-bit text is converted to UTF-8:
// Latin-1 in BIFF8, the workbook's CODEPAGE in BIFF2 to BIFF5 (Windows-1252
// when there is none); UTF-16 text is converted in full, in BIFF8 and in
// BIFF2 to BIFF5 whose CODEPAGE is 1200 (UTF-16LE).
//
// One instance is reused from workbook to workbook on one thread (the
// indexing thread); events run on that thread, inside Read.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "readers/excel/excel_mask.h"

class TIndxBaseThread;

// One formatting run of a rich string: from character Pos on, font Font.
struct TXLSRun {
  uint16_t Pos = 0;
  uint16_t Font = 0;
};

struct TXLSFont {
  std::string Name = "Arial";
  int32_t Size = 10;
  bool Bold = false, Italic = false, StrikeOut = false, Underline = false;
  uint16_t ColorIndex = 0x7FFF;
  uint32_t Color = 0;  // 0x00BBGGRR, resolved at the end of the record loop
  uint8_t Charset = 0;
};

struct TXLSSheet {
  std::string Name;
  uint32_t BofPosition = 0;
};

struct TXLSSharedString {
  std::string Text;
  std::vector<TXLSRun> Runs;
};

class TXLSInput;  // the workbook stream (xls_input.h)

class TXLSRead {
 public:
  TXLSRead();
  ~TXLSRead();
  TXLSRead(const TXLSRead&) = delete;
  TXLSRead& operator=(const TXLSRead&) = delete;

  // The workbook path, set before Read.
  std::string FileName;

  // Opens FileName, runs the record loop and closes the file. Stopper, when
  // given, is asked to idle-wait and whether to stop before every record.
  // False when the workbook could be opened as a compound file but its
  // workbook stream could not be found or read; LastError() then says why.
  // A file that is no workbook at all (no storage, no valid first BOF)
  // answers True with nothing reported.
  bool Read(TIndxBaseThread* Stopper);
  const std::string& LastError() const { return last_error_; }

  // Event members (Col and Row 0-based; XF -1 for records without one).
  std::function<void(int32_t Percent)> OnProgress;
  std::function<void(uint16_t Id, uint16_t Length, const uint8_t* Data)> OnRecord;
  std::function<void(int32_t Col, int32_t Row, int32_t XF)> OnBlankCell;
  std::function<void(int32_t Col, int32_t Row, int32_t XF, double Value, bool IsFormula)>
      OnNumberCell;
  std::function<void(int32_t Col, int32_t Row, int32_t XF, double Value, bool IsFormula)>
      OnDateCell;
  std::function<void(int32_t Col, int32_t Row, int32_t XF, const std::string& Value,
                     bool IsFormula)>
      OnStringCell;
  std::function<void(int32_t Col, int32_t Row, int32_t XF, bool Value, bool IsFormula)>
      OnBooleanCell;
  std::function<void(int32_t Col, int32_t Row, const std::string& Formula)> OnFormula;
  std::function<void(int32_t Col, int32_t Row, int32_t XF, const std::string& Text,
                     const std::vector<TXLSRun>& Runs)>
      OnRichString;
  std::function<void(int32_t FirstCol, int32_t LastCol, int32_t XF, int32_t Width)> OnColumnInfo;
  std::function<void(int32_t Row, int32_t FirstCol, int32_t LastCol, int32_t XF, int32_t Height)>
      OnRow;
  std::function<void(const std::string& SheetName, int32_t SheetIndex, bool& ReadIt)> OnSheet;
  std::function<void(uint16_t Id, uint16_t Length, const uint8_t* Data)> OnUnknownRecord;

  // State of the last workbook (kept until the next record loop).
  uint8_t Version = 0;
  uint8_t GlobalsVersion = 0;
  uint32_t MaxRecord = 2080;
  uint32_t StreamSize = 0;
  int32_t SheetIndex = -1;
  // The used area of the last DIMENSIONS record (last row and column one
  // below the record's values, so -1 for an empty sheet).
  int32_t FirstCol = 0, LastCol = 0;
  int64_t FirstRow = 0, LastRow = 0;
  uint16_t CodePage = 0;  // the CODEPAGE record's value, 0 when none was read
  std::vector<TXLSSheet> Sheets;
  std::vector<std::string> Names;        // position 0: "<Np0>"
  std::vector<std::string> ExternNames;  // position 0: "<Ep0>"
  std::vector<TXLSFont> Fonts;
  std::vector<TExcelMask> Formats;
  std::vector<uint32_t> Palette;
  std::string ListSeparator = ",";
  std::string TrueText = "TRUE";
  std::string FalseText = "FALSE";

  // ---- the text routines (also used by the tests) ----

  // Text := Count characters of a string body at Data (Avail bytes there):
  // a first byte 0 is followed by 8-bit characters; otherwise in BIFF8 the
  // first byte is the flag byte (bit 0: UTF-16) and the characters follow,
  // earlier versions have no flag byte. In BIFF2 to BIFF5 with the CODEPAGE
  // 1200 the text is Count bytes (UTF-16LE or ASCII), never behind a flag
  // byte.
  // Throws when the bytes are not there.
  void ReadString(const uint8_t* Data, size_t Avail, uint32_t Count, std::string& Text) const;
  static void ErrorText(uint8_t Code, std::string& Text);
  void BoolText(bool Value, std::string& Text) const { Text = Value ? TrueText : FalseText; }
  static double RKToDouble(uint32_t RK);
  static void CellName(int32_t Col, int32_t Row, bool RowAbsolute, bool ColAbsolute,
                       std::string& Text);
  // Text := the formula text of Size token bytes at Tokens (without a
  // leading "="); Avail (>= Size) bytes are readable there, the bytes after
  // the tokens holding array constants. Throws on a stack or list fault.
  void DecodeFormula(const uint8_t* Tokens, size_t Size, size_t Avail, std::string& Text,
                     int32_t BaseRow, int32_t BaseCol) const;
  // 8-bit text of the workbook in UTF-8 (Latin-1 in BIFF8, else CodePage).
  // Count bytes: in BIFF2 to BIFF5 with the CODEPAGE 1200 (Gnumeric's Excel
  // 95 files) a text not of ASCII alone is UTF-16LE, counted in bytes.
  std::string Decode8Bit(const uint8_t* Data, size_t Count) const;

 private:
  // BIFF2 to BIFF5 text is UTF-16LE (the CODEPAGE 1200).
  bool TextIsUtf16() const;
  bool Open();
  void Close();
  void Clear();
  void ReadRecords(TIndxBaseThread* Stopper);
  void HandleRecord(uint16_t Id, const uint8_t* Data, size_t Length);
  void WorksheetBof();
  void ReadFormulaResult(int32_t Col, int32_t Row, int32_t XF, const uint8_t* Result);
  void ReadSST(uint32_t Length);
  void ReportNumber(int32_t Col, int32_t Row, int32_t XF, double Value, bool IsFormula);
  bool IsDateXF(int32_t XF) const;
  void ResolveFontColors();

  struct TXF {
    uint16_t FormatIndex = 0;
    int32_t Mask = -1;  // index into Formats, bound at a worksheet BOF
  };

  // The cell of a formula whose text result is still to come.
  struct TPendingString {
    int32_t Col, Row, XF;
  };

  std::unique_ptr<TXLSInput> input_;
  std::optional<TPendingString> pending_string_;
  bool bare_file_ = false;
  bool end_ = false;
  std::vector<TXF> xf_list_;
  std::vector<TXLSSharedString> sst_;
  std::vector<uint8_t> record_;
  std::string last_error_;
};
