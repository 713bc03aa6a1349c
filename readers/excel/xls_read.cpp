/*
 * Reads a workbook as a run of records, each with a 2-byte id and a 2-byte length before its data,
 * and reports cells through callbacks. Read calls Open, which picks the stream and a first
 * Version, then ReadRecords, which passes records to HandleRecord until end_ is set or the stream
 * stops. Earlier records fill the lists of sheets, formats and shared strings that later cell
 * records look up by index, so stream order matters. Version follows the latest BOF, while
 * GlobalsVersion, which steers text decoding, follows the workbook globals.
 */
#include "readers/excel/xls_read.h"

#include <bit>
#include <cstdio>
#include <stdexcept>
#include <unordered_map>

#include "engine/common/indx_base_thread.h"
#include "platform/charset.h"
#include "platform/little_endian.h"
#include "platform/utf8.h"
#include "readers/excel/xls_input.h"
#include "readers/excel/xls_record.h"

namespace {

// The longest record data taken for each format; ReadRecords skips a longer record unread.
constexpr uint32_t kMaxRecordBiff5 = 2080;
constexpr uint32_t kMaxRecordBiff8 = 8224;
// The CODEPAGE value of UTF-16LE (BIFF8 always; Gnumeric's BIFF5 too).
constexpr uint16_t kCodePageUtf16 = 1200;

// The ICU label of a CODEPAGE value for 8-bit text; Windows-1252 for values
// that name none (or UTF-16, which 8-bit text cannot be in).
std::string CodePageLabel(uint16_t cp) {
  switch (cp) {
    case 0:
    case 1200:
    case 32769:
      return "windows-1252";
    case 367:
      return "US-ASCII";
    case 10000:
    case 32768:
      return "macintosh";
    case 932:
      return "Shift_JIS";
    case 936:
      return "GBK";
    case 949:
      return "windows-949";
    case 950:
      return "Big5";
    default:
      if (cp >= 1250 && cp <= 1258) return "windows-" + std::to_string(cp);
      return "cp" + std::to_string(cp);
  }
}

// Whether Count bytes of a BIFF2 to BIFF5 text of the CODEPAGE 1200 are
// UTF-16LE. Gnumeric writes such a workbook's texts of ASCII alone as 8-bit
// bytes and every other text as UTF-16LE, each counted in bytes: an odd
// count, or bytes that are all printable ASCII (tabs and line ends too), are
// the 8-bit form; UTF-16 of Latin, Greek or Cyrillic text holds bytes below
// 0x20. (A short text of CJK characters whose every byte is printable ASCII
// reads as 8-bit: the two forms cannot be told apart.)
bool LooksLikeUtf16(const uint8_t* Data, size_t Count) {
  if (Count % 2 != 0) return false;
  for (size_t i = 0; i < Count; ++i) {
    const uint8_t b = Data[i];
    if (b >= 0x7F || (b < 0x20 && b != '\t' && b != '\n' && b != '\r')) return true;
  }
  return false;
}

// The records that may stand between a formula and the STRING record of
// its text result: shared formula, array and table (each BIFF version's id).
bool KeepsPendingString(uint16_t id) {
  switch (id) {
    case 0x00BC:
    case 0x04BC:
    case 0x0021:
    case 0x0221:
    case 0x0036:
    case 0x0236:
    case 0x0007:
    case 0x0207:
      return true;
    default:
      return false;
  }
}

}  // namespace

TXLSRead::TXLSRead() = default;
TXLSRead::~TXLSRead() {
  Clear();
}

// BIFF8 is left out because its strings mark wide text with a flag bit of their own, whatever
// CodePage says.
bool TXLSRead::TextIsUtf16() const {
  return GlobalsVersion != 6 && CodePage == kCodePageUtf16;
}

// Turns bytes into UTF-8 by the first rule that fits: BIFF8 bytes are code points up to U+00FF,
// CODEPAGE 1200 text may be UTF-16, pure ASCII is copied, and the rest is converted from the
// workbook's code page. Count is in bytes, also for UTF-16.
std::string TXLSRead::Decode8Bit(const uint8_t* Data, size_t Count) const {
  std::string out;
  if (GlobalsVersion == 6) {
    out.reserve(Count * 2);
    for (size_t i = 0; i < Count; ++i) platform::AppendUtf8(out, Data[i]);
    return out;
  }
  if (TextIsUtf16() && LooksLikeUtf16(Data, Count)) {
    // One UTF-16 unit of 2 bytes takes at most 3 bytes in UTF-8, so 1.5 times Count is enough.
    out.reserve(Count + Count / 2);
    AppendUtf16(Data, Count / 2, out);
    return out;
  }
  const std::string_view bytes(reinterpret_cast<const char*>(Data), Count);
  bool ascii = true;
  for (uint8_t b : bytes) ascii = ascii && b < 0x80;
  if (ascii) return std::string(bytes);
  // A code page that cannot be converted falls back to Windows-1252, so the text is not lost for
  // an unknown CODEPAGE value.
  if (!platform::CharsetToUtf8(CodePageLabel(CodePage), bytes, out))
    platform::CharsetToUtf8("windows-1252", bytes, out);
  return out;
}

// Reads Count characters, where Avail is what the record still holds from Data on. The size is
// checked before decoding: 5 wide characters need 10 bytes after the flag byte, or the call
// throws. An empty string may have no bytes at all, not even the flag.
void TXLSRead::ReadString(const uint8_t* Data, size_t Avail, uint32_t Count,
                          std::string& Text) const {
  if (Avail == 0) {
    if (Count != 0) throw std::runtime_error("string past the record");
    Text.clear();
    return;
  }
  // UTF-16 text of BIFF2 to BIFF5 has no flag byte: its first byte may be 0.
  const bool flagged = GlobalsVersion == 6 || (Data[0] == 0 && !TextIsUtf16());
  const bool wide = GlobalsVersion == 6 && (Data[0] & 0x01) != 0;
  const uint8_t* chars = flagged ? Data + 1 : Data;
  const size_t left = flagged ? Avail - 1 : Avail;
  const size_t need = wide ? size_t{2} * Count : Count;
  if (need > left) throw std::runtime_error("string past the record");
  if (!wide) {
    Text = Decode8Bit(chars, Count);
    return;
  }
  Text.clear();
  AppendUtf16(chars, Count, Text);
}

void TXLSRead::ErrorText(uint8_t Code, std::string& Text) {
  switch (Code) {
    case 0x00:
      Text = "#NULL!";
      break;
    case 0x07:
      Text = "#DIV/0!";
      break;
    case 0x0F:
      Text = "#VALUE!";
      break;
    case 0x17:
      Text = "#REF!";
      break;
    case 0x1D:
      Text = "#NAME?";
      break;
    case 0x24:
      Text = "#NUM!";
      break;
    case 0x2A:
      Text = "#N/A";
      break;
    default:
      Text = "#???";
      break;
  }
}

// Unpacks a number kept in 32 bits. With bit 0x02 the upper 30 bits are a signed integer,
// otherwise they are the top bits of a double whose other bits are zero; bit 0x01 divides by 100.
// So 0x134B is 1234 / 100 = 12.34, and 0x3FF00000 is 1.0.
double TXLSRead::RKToDouble(uint32_t RK) {
  double v;
  if (RK & 0x02) {
    v = static_cast<double>(static_cast<int32_t>(RK) >> 2);
  } else {
    v = std::bit_cast<double>(static_cast<uint64_t>(RK & 0xFFFFFFFCu) << 32);
  }
  if (RK & 0x01) v /= 100;
  return v;
}

// Col and Row count from 0. The letters are base 26 without a zero digit, found from the last one
// back: Col 27 gives c = 28, then "B" and c = 1, then "A", so "AB". A negative column, possible
// with shared formulas, is named as column A.
void TXLSRead::CellName(int32_t Col, int32_t Row, bool RowAbsolute, bool ColAbsolute,
                        std::string& Text) {
  Text.clear();
  if (ColAbsolute) Text += '$';
  if (Col < 0) Col = 0;
  char letters[8];
  int n = 0;
  uint32_t c = static_cast<uint32_t>(Col) + 1;
  while (c > 0 && n < 8) {
    letters[n++] = static_cast<char>('A' + (c - 1) % 26);
    c = (c - 1) / 26;
  }
  while (n > 0) Text += letters[--n];
  if (RowAbsolute) Text += '$';
  // Widened first, so that adding 1 to the largest row cannot overflow.
  Text += std::to_string(static_cast<int64_t>(Row) + 1);
}

bool TXLSRead::Read(TIndxBaseThread* Stopper) {
  last_error_.clear();
  // input_ is set only while records are being read, so a call made from within a callback returns
  // here and does not disturb that reading.
  if (input_) return true;
  const bool opened = Open();
  if (opened) ReadRecords(Stopper);
  Close();
  return last_error_.empty();
}

bool TXLSRead::Open() {
  std::string name = FileName;
  const size_t first = name.find_first_not_of(" \t\r\n");
  if (first == std::string::npos) return false;  // "Filename is missing"
  name = name.substr(first, name.find_last_not_of(" \t\r\n") - first + 1);
  if (TXLSInput::IsStorageFile(name)) {
    std::string stream, error;
    input_ = TXLSInput::OpenStorageStream(name, stream, error);
    if (!input_) {
      last_error_ = error;
      return false;
    }
    bare_file_ = false;
    // The stream's name gives the first guess; a BOF record with version 0x0500 or 0x0600 sets
    // Version and MaxRecord again.
    Version = stream == "Book" ? 5 : 6;
    MaxRecord = Version == 5 ? kMaxRecordBiff5 : kMaxRecordBiff8;
  } else {
    input_ = TXLSInput::OpenFile(name);
    if (!input_) return false;
    uint8_t head[4];
    if (input_->Read(head, 4) != 4) return Close(), false;
    const uint16_t id = platform::le::Get16(head);
    const uint16_t len = platform::le::Get16(head + 2);
    // A bare file must begin with a BOF record, whose id has 0x09 as its low byte; the high byte
    // then gives Version 1 to 4.
    if ((id & 0xFF) != 0x09) return Close(), false;  // "File is not a Excel file"
    if (id < 0x0100)
      Version = 1;
    else if ((id & 0xFF00) == 0x0200)
      Version = 2;
    else if ((id & 0xFF00) == 0x0400)
      Version = 3;
    else if ((id & 0xFF00) == 0x0800)
      Version = 4;
    else
      return Close(), false;
    // Reading starts after this BOF, so HandleRecord does not see it and a bare file begins with
    // the Version found from the id.
    if (!input_->Seek(4u + len)) return Close(), false;
    bare_file_ = true;
    MaxRecord = kMaxRecordBiff5;
  }
  const uint64_t size = input_->Size();
  // Only the progress steps depend on this value, so a larger stream is capped to 32 bits.
  StreamSize = size > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(size);
  GlobalsVersion = Version;
  return true;
}

void TXLSRead::Close() {
  input_.reset();
}

// Forgets the last workbook. Version, GlobalsVersion and MaxRecord are left alone because Open has
// set them by the time ReadRecords calls this.
void TXLSRead::Clear() {
  SheetIndex = -1;
  pending_string_.reset();
  FirstCol = LastCol = 0;
  FirstRow = LastRow = 0;
  CodePage = 0;
  Sheets.clear();
  // Names and external names are numbered from 1 in formulas, so a placeholder takes index 0 and
  // the first record read gets index 1.
  Names.assign(1, "<Np0>");
  ExternNames.assign(1, "<Ep0>");
  Fonts.clear();
  Formats.clear();
  Palette.clear();
  xf_list_.clear();
  sst_.clear();
}

// Needs an open input_. A record whose handling throws is lost, but the loop stays in step because
// its data has been read before it is handled. Every way out of the loop, a stop request too, runs
// the clean-up and the last progress call below.
void TXLSRead::ReadRecords(TIndxBaseThread* Stopper) {
  Clear();
  // Zero for a stream under 100 bytes; the test of step in the loop then prevents a division by
  // zero.
  const uint32_t step = StreamSize / 100;
  uint32_t mark = step;
  // Sized for the largest format at once, since a BOF can raise MaxRecord from 2080 to 8224 while
  // the loop runs.
  record_.assign(kMaxRecordBiff8, 0);
  end_ = false;
  while (!end_) {
    if (Stopper) {
      Stopper->IdleWait();
      if (Stopper->IsTerminated()) break;
    }
    uint8_t head[4];
    if (input_->Read(head, 4) != 4) break;
    // In a bare file a header that ends exactly at the end of the file is not handled.
    if (bare_file_ && input_->Position() >= input_->Size()) break;
    const uint16_t id = platform::le::Get16(head);
    const uint16_t length = platform::le::Get16(head + 2);
    // A formula's text result is taken from the STRING record right after
    // it or after the cell's own shared-formula, array or table record.
    if (!KeepsPendingString(id)) pending_string_.reset();
    bool handle = true;
    // The shared string table is not loaded into record_: ReadSST gets just its length, and its
    // data is still unread in the stream at this point.
    if (id != 0x00FC) {
      if (length > MaxRecord) {
        handle = false;
        if (!input_->Seek(input_->Position() + length)) break;
      } else if (input_->Read(record_.data(), length) != length) {
        break;  // a record cut off by the end of the stream
      }
    }
    if (handle) {
      try {
        if (OnRecord) OnRecord(id, length, record_.data());
        if (id == 0x00FC)
          ReadSST(length);
        else
          HandleRecord(id, record_.data(), length);
      } catch (const std::exception&) {
        // The record is dropped; the loop goes on with the next header.
      }
    }
    // For a stream of 5000 bytes step is 50, so position 1200 is reported as 24. mark moves one
    // step for each report, so after a long record the next few records each report until it has
    // caught up.
    if (OnProgress && step > 0 && input_->Position() >= mark) {
      OnProgress(static_cast<int32_t>(input_->Position() / step));
      mark += step;
    }
  }
  sst_.clear();
  // Swapping with an empty vector gives the memory back, which clear would keep.
  std::vector<uint8_t>().swap(record_);
  if (OnProgress) OnProgress(100);
  // Left to the end because a palette record may come after the fonts that use its colours.
  ResolveFontColors();
}

// Date cells go to OnDateCell when it is set, otherwise to OnNumberCell like plain numbers.
void TXLSRead::ReportNumber(int32_t Col, int32_t Row, int32_t XF, double Value, bool IsFormula) {
  if (OnDateCell && IsDateXF(XF))
    OnDateCell(Col, Row, XF, Value, IsFormula);
  else if (OnNumberCell)
    OnNumberCell(Col, Row, XF, Value, IsFormula);
}

// A mask found by WorksheetBof decides. Without one, format indices 14 to 22, the built-in date
// and time formats, count as dates. XF -1, passed for cells without an XF, is not a date.
bool TXLSRead::IsDateXF(int32_t XF) const {
  if (XF < 0 || static_cast<size_t>(XF) >= xf_list_.size()) return false;
  const TXF& xf = xf_list_[static_cast<size_t>(XF)];
  if (xf.Mask >= 0) return Formats[static_cast<size_t>(xf.Mask)].IsDate();
  return xf.FormatIndex >= 14 && xf.FormatIndex <= 22;
}

// Starts the next worksheet. The masks are tied to the XFs here because all FORMAT and XF records
// of the globals have normally been read by now, in whatever order they came, and IsDateXF needs
// the link for the cells that follow.
void TXLSRead::WorksheetBof() {
  // Each XF takes the mask of the last FORMAT with its format index (one
  // pass over each list, however many records a hostile file holds).
  std::unordered_map<uint16_t, int32_t> lastMask;
  for (size_t m = 0; m < Formats.size(); ++m)
    lastMask[Formats[m].FormatIndex] = static_cast<int32_t>(m);
  for (TXF& xf : xf_list_) {
    const auto found = lastMask.find(xf.FormatIndex);
    if (found != lastMask.end()) xf.Mask = found->second;
  }
  ++SheetIndex;
  // Without a say from OnSheet only the first sheet is read.
  bool readIt = SheetIndex == 0;
  if (static_cast<size_t>(SheetIndex) >= Sheets.size()) return;  // read, no event
  if (OnSheet) OnSheet(Sheets[static_cast<size_t>(SheetIndex)].Name, SheetIndex, readIt);
  if (readIt) return;
  // The next sheet's BOF lies after this one; a position at or before the
  // stream position would read the same records again without end.
  const size_t next = static_cast<size_t>(SheetIndex) + 1;
  if (next < Sheets.size() && Sheets[next].BofPosition > input_->Position() &&
      input_->Seek(Sheets[next].BofPosition))
    return;
  // No later sheet can be reached, so the whole reading ends here.
  end_ = true;
}

// Handles a formula result that is not a number. Result points to the 8 bytes that otherwise hold
// the double: byte 0 gives the kind, and byte 2 the boolean or the error code.
void TXLSRead::ReadFormulaResult(int32_t Col, int32_t Row, int32_t XF, const uint8_t* Result) {
  std::string text;
  switch (Result[0]) {
    case 0:
      // The text comes in the STRING record that follows, read by the loop
      // (HandleRecord), possibly after the shared-formula, array or table
      // record of the cell.
      pending_string_ = {Col, Row, XF};
      return;
    case 1:
      if (OnBooleanCell) OnBooleanCell(Col, Row, XF, Result[2] != 0, true);
      return;
    case 2:
      ErrorText(Result[2], text);
      if (OnStringCell) OnStringCell(Col, Row, XF, text, true);
      return;
    default:
      return;  // an empty text result: nothing to report
  }
}

// Acts on one record by its id: workbook records fill lists or settings, cell records call the
// callbacks. An exception from any case ends that record alone, as ReadRecords catches it, so
// lists are extended only after the whole entry has been read.
void TXLSRead::HandleRecord(uint16_t Id, const uint8_t* Data, size_t Length) {
  const TXLSRecord r(Data, Length);
  std::string text;
  switch (Id) {
    case 0x0009:
    case 0x0209:
    case 0x0409:
    case 0x0809: {
      const uint16_t version = r.W(0);
      if (version == 0x0500) {
        Version = 5;
        MaxRecord = kMaxRecordBiff5;
      }
      if (version == 0x0600) {
        Version = 6;
        MaxRecord = kMaxRecordBiff8;
      }
      const uint16_t type = r.W(2);
      // Only the BOF of the globals changes GlobalsVersion; the BOF of a sheet changes Version
      // alone, so names and texts go on being decoded as the globals say.
      if (type == 0x0005) {
        GlobalsVersion = Version;
      } else if (type == 0x0010) {
        WorksheetBof();
      } else {
        // Another substream (chart, macro sheet): passed over up to the next BOF.
        for (;;) {
          uint8_t head[4];
          const uint64_t at = input_->Position();
          if (input_->Read(head, 4) != 4) {
            end_ = true;
            return;
          }
          if ((platform::le::Get16(head) & 0xFF) == 0x09) {
            // Back to the start of the header, so that ReadRecords reads this BOF as a record of
            // its own.
            input_->Seek(at);
            return;
          }
          if (!input_->Seek(input_->Position() + platform::le::Get16(head + 2))) {
            end_ = true;
            return;
          }
        }
      }
      return;
    }
    case 0x000A:
      // The end of the globals comes with SheetIndex at -1 and must not stop the reading. With
      // three sheets, the end record met at SheetIndex 2 does.
      if (SheetIndex >= 0 && SheetIndex >= static_cast<int32_t>(Sheets.size()) - 1) end_ = true;
      return;
    case 0x0042:
      CodePage = r.W(0);
      return;
    case 0x0085: {
      TXLSSheet sheet;
      // WorksheetBof seeks to this position when it passes over a sheet.
      sheet.BofPosition = r.L(0);
      if (Version == 6)
        ReadString(r.At(7), r.From(7), r.B(6), sheet.Name);
      else
        sheet.Name = Decode8Bit(r.At(7), r.Bytes(7, r.B(6)));
      Sheets.push_back(std::move(sheet));
      return;
    }
    case 0x00E0: {
      r.Need(GlobalsVersion == 6 ? 20 : 16);
      TXF xf;
      xf.FormatIndex = r.W(2);
      // Cells refer to an XF by its place in this list, so the order of the records must be kept.
      xf_list_.push_back(xf);
      return;
    }
    case 0x041E: {
      TExcelMask mask;
      mask.FormatIndex = r.W(0);
      if (GlobalsVersion == 6)
        ReadString(r.At(4), r.From(4), r.W(2), text);
      else
        text = Decode8Bit(r.At(3), r.Bytes(3, r.B(2)));
      // When the format is dropped, its XFs fall back on an earlier FORMAT with the same index or
      // on the index range in IsDateXF.
      if (!mask.Parse(text)) throw std::length_error("Format string more than 255 characthers");
      Formats.push_back(std::move(mask));
      return;
    }
    case 0x001E:
      return;
    case 0x0018:
    case 0x0218:
      if (GlobalsVersion < 4)
        text = Decode8Bit(r.At(6), r.Bytes(6, r.B(3)));
      else
        ReadString(r.At(14), r.From(14), r.B(3), text);
      Names.push_back(std::move(text));
      return;
    case 0x0023:
    case 0x0223:
      if (GlobalsVersion < 4)
        text = Decode8Bit(r.At(3), r.Bytes(3, r.B(2)));
      else
        ReadString(r.At(7), r.From(7), r.B(6), text);
      ExternNames.push_back(std::move(text));
      return;
    case 0x0017:
    case 0x01AE:
      return;
    case 0x002F:
      end_ = true;  // encrypted: nothing after this record can be read
      return;
    case 0x0031:
    case 0x0231: {
      TXLSFont font;
      // The record holds twentieths of a point: 200 becomes size 10.
      font.Size = r.W(0) / 20;
      const uint16_t options = r.W(2);
      font.Italic = (options & 0x02) != 0;
      font.StrikeOut = (options & 0x08) != 0;
      font.ColorIndex = r.W(4);
      // The weight of bold text is 700; normal text has 400.
      font.Bold = r.W(6) > 699;
      font.Underline = r.B(10) != 0;
      font.Charset = r.B(12);
      if (GlobalsVersion == 6)
        ReadString(r.At(15), r.From(15), r.B(14), font.Name);
      else
        font.Name = Decode8Bit(r.At(15), r.Bytes(15, r.B(14)));
      Fonts.push_back(font);
      if (Fonts.size() == 3) Fonts.push_back(Fonts[0]);
      return;
    }
    case 0x0092: {
      const uint16_t count = r.W(0);
      // Called for its check alone, before the old palette is cleared, so a record too short for
      // its count leaves that palette in place.
      r.Bytes(2, size_t{4} * count);
      Palette.clear();
      for (uint16_t i = 0; i < count; ++i) Palette.push_back(r.L(2 + 4u * i));
      return;
    }
    case 0x0200:
      if (Version == 6) {
        // BIFF8 rows are unsigned 32-bit: computed in 64 bits, a last row
        // of 0 or of 0x80000000 and above stays what the record says.
        FirstRow = static_cast<int64_t>(r.L(0));
        LastRow = static_cast<int64_t>(r.L(4)) - 1;
        FirstCol = r.W(8);
        LastCol = r.W(10) - 1;
      } else {
        // The record gives the last row and column as one past the used range, hence the 1 taken
        // off; a stored 0 becomes -1.
        FirstRow = r.W(0);
        LastRow = r.W(2) - 1;
        FirstCol = r.W(4);
        LastCol = r.W(6) - 1;
      }
      return;
    case 0x0002:
      // No XF number is taken from these records, so -1 is passed, and the value goes straight to
      // OnNumberCell because it could not be told to be a date.
      if (OnNumberCell) OnNumberCell(r.B(2), r.W(0), -1, r.W(7), false);
      return;
    case 0x0003:
      if (OnNumberCell) OnNumberCell(r.B(2), r.W(0), -1, r.D(7), false);
      return;
    case 0x0004:
      ReadString(r.At(8), r.From(8), r.B(7), text);
      if (OnStringCell) OnStringCell(r.B(2), r.W(0), -1, text, false);
      return;
    case 0x0203:
      ReportNumber(r.W(2), r.W(0), r.W(4), r.D(6), false);
      return;
    case 0x007E:
    case 0x027E:
      ReportNumber(r.W(2), r.W(0), r.W(4), RKToDouble(r.L(6)), false);
      return;
    case 0x00BD: {
      if (!OnNumberCell) return;
      // Six bytes are the row, the first column and the closing last column; each cell between
      // them has an XF word and a 4-byte RK value. A Length of 18 thus gives 2 cells, in the first
      // column and the one after it.
      const size_t n = Length >= 6 ? (Length - 6) / 6 : 0;
      for (size_t i = 0; i < n; ++i)
        ReportNumber(static_cast<int32_t>(r.W(2) + i), r.W(0), r.W(4 + 6 * i),
                     RKToDouble(r.L(6 + 6 * i)), false);
      return;
    }
    case 0x0201:
      if (OnBlankCell) OnBlankCell(r.W(2), r.W(0), r.W(4));
      return;
    case 0x00BE: {
      if (!OnBlankCell) return;
      // As above but with the XF word alone for each cell: a Length of 12 gives 3 blanks.
      const size_t n = Length >= 6 ? (Length - 6) / 2 : 0;
      for (size_t i = 0; i < n; ++i)
        OnBlankCell(static_cast<int32_t>(r.W(2) + i), r.W(0), r.W(4 + 2 * i));
      return;
    }
    case 0x0204:
      ReadString(r.At(8), r.From(8), r.W(6), text);
      if (OnStringCell) OnStringCell(r.W(2), r.W(0), r.W(4), text, false);
      return;
    case 0x00D6: {
      const uint16_t count = r.W(6);
      ReadString(r.At(8), r.From(8), count, text);
      if (OnRichString) {
        // Finds the run list behind the text, which starts at byte 8. For 5 characters it is at 13
        // before BIFF8, at 8 + 1 + 10 = 19 for wide BIFF8 text and, by the next line, at 14 for
        // narrow text.
        size_t at = 8 + (Version == 6 ? 1 + size_t{2} * count : count);
        if (Version == 6 && r.B(8) == 0) at = 9 + count;
        const uint8_t runs = r.B(at);
        std::vector<TXLSRun> list;
        for (uint8_t i = 0; i < runs; ++i)
          list.push_back({r.B(at + 1 + 2u * i), r.B(at + 2 + 2u * i)});
        OnRichString(r.W(2), r.W(0), r.W(4), text, list);
      } else if (OnStringCell) {
        OnStringCell(r.W(2), r.W(0), r.W(4), text, false);
      }
      return;
    }
    case 0x00FD: {
      const uint32_t index = r.L(6);
      if (index >= sst_.size()) return;  // past the strings that could be read
      const TXLSSharedString& s = sst_[index];
      // Without an OnRichString callback a formatted string is still reported, as plain text.
      if (!s.Runs.empty() && OnRichString)
        OnRichString(r.W(2), r.W(0), r.W(4), s.Text, s.Runs);
      else if (OnStringCell)
        OnStringCell(r.W(2), r.W(0), r.W(4), s.Text, false);
      return;
    }
    case 0x0207:
    case 0x0007: {
      // STRING: the text result of the formula before it.
      if (!pending_string_) {
        // With no formula waiting for it, the text belongs to no cell and the record is treated as
        // an unknown one.
        if (OnUnknownRecord) OnUnknownRecord(Id, static_cast<uint16_t>(Length), Data);
        return;
      }
      // Taken and cleared before the text is read, so a text that cannot be read leaves no cell
      // waiting.
      const TPendingString cell = *pending_string_;
      pending_string_.reset();
      if (Id == 0x0207)
        ReadString(r.At(2), r.From(2), r.W(0), text);
      else
        text = Decode8Bit(r.At(1), r.Bytes(1, r.B(0)));
      if (OnStringCell) OnStringCell(cell.Col, cell.Row, cell.XF, text, true);
      return;
    }
    case 0x0205:
      // Byte 7 tells what byte 6 holds: an error code when it is not zero, otherwise a boolean.
      if (r.B(7) != 0) {
        ErrorText(r.B(6), text);
        if (OnStringCell) OnStringCell(r.W(2), r.W(0), r.W(4), text, false);
      } else if (OnBooleanCell) {
        OnBooleanCell(r.W(2), r.W(0), r.W(4), r.B(6) != 0, false);
      }
      return;
    case 0x0006:
      if (Version == 1) {
        // BIFF2 formula cells are reported only to a caller of formulas.
        if (!OnFormula) return;
        DecodeFormula(r.At(17), r.Bytes(17, r.B(16)), r.From(17), text, 0, 0);
        OnFormula(r.B(2), r.W(0), text);
        if (r.B(13) == 0xFF)
          ReadFormulaResult(r.B(2), r.W(0), -1, r.At(7, 8));
        else if (OnNumberCell)
          OnNumberCell(r.B(2), r.W(0), -1, r.D(7), true);
      } else {
        // A formula that begins with token 0x01 has its text elsewhere; for a shared formula the
        // 0x00BC case below calls OnFormula for the cell, so it is not reported here as well.
        if (OnFormula && r.B(22) != 0x01) {
          DecodeFormula(r.At(22), r.Bytes(22, r.W(20)), r.From(22), text, 0, 0);
          OnFormula(r.W(2), r.W(0), text);
        }
        // These are the top two bytes of the 8-byte result. Both being 0xFF would make a double a
        // NaN, so the pattern can mark a result that is not a number.
        if (r.B(12) == 0xFF && r.B(13) == 0xFF)
          ReadFormulaResult(r.W(2), r.W(0), r.W(4), r.At(6, 8));
        else
          ReportNumber(r.W(2), r.W(0), r.W(4), r.D(6), true);
      }
      return;
    case 0x0206:
    case 0x0406:
      if (OnFormula) {
        DecodeFormula(r.At(18), r.Bytes(18, r.W(16)), r.From(18), text, 0, 0);
        OnFormula(r.W(2), r.W(0), text);
      }
      if (r.B(12) == 0xFF)
        ReadFormulaResult(r.W(2), r.W(0), r.W(4), r.At(6, 8));
      else
        ReportNumber(r.W(2), r.W(0), r.W(4), r.D(6), true);
      return;
    case 0x00BC:
    case 0x04BC: {
      if (!OnFormula) return;
      const size_t size = r.Bytes(10, r.W(8));
      // The formula is decoded again for each cell of the range, as its relative references shift
      // with the cell. The counters have 32 bits, so a last row of 65535 or a last column of 255
      // still ends the loops.
      for (uint32_t row = r.W(0); row <= r.W(2); ++row) {
        for (uint32_t col = r.B(4); col <= r.B(5); ++col) {
          DecodeFormula(r.At(10), size, r.From(10), text, static_cast<int32_t>(row),
                        static_cast<int32_t>(col));
          OnFormula(static_cast<int32_t>(col), static_cast<int32_t>(row), text);
        }
      }
      return;
    }
    case 0x007D:
      if (OnColumnInfo) OnColumnInfo(r.W(0), r.W(2), r.W(6), r.W(4));
      return;
    case 0x0208:
      if (OnRow) {
        // Flag 0x80 tells that the row has a format of its own, in the low 12 bits of the next
        // word; without it -1 is passed.
        const int32_t xf = (r.W(12) & 0x80) ? (r.W(14) & 0x0FFF) : -1;
        // The top bit marks a default height, passed on as -1.
        const int32_t height = (r.W(6) & 0x8000) ? -1 : r.W(6);
        OnRow(r.W(0), r.W(2), r.W(4) - 1, xf, height);
      }
      return;
    default:
      if (OnUnknownRecord) OnUnknownRecord(Id, static_cast<uint16_t>(Length), Data);
      return;
  }
}

// Gives each font its colour from its index. Index 8 is the first entry of both tables, so index
// 10 is entry 2, red in the default one. An index that the workbook's own palette is too short for
// falls back to the default table, and one of 64 or more then gives black.
void TXLSRead::ResolveFontColors() {
  // The default palette of colour indices 8 to 63 (0x00BBGGRR).
  static constexpr uint32_t kDefault[56] = {
      0x000000, 0xFFFFFF, 0x0000FF, 0x00FF00, 0xFF0000, 0x00FFFF, 0xFF00FF, 0xFFFF00,
      0x000080, 0x008000, 0x800000, 0x008080, 0x800080, 0x808000, 0xC0C0C0, 0x808080,
      0xFF9999, 0x663399, 0xCCFFFF, 0xFFFFCC, 0x660066, 0x8080FF, 0xCC6600, 0xFFCCCC,
      0x800000, 0xFF00FF, 0x00FFFF, 0xFFFF00, 0x800080, 0x000080, 0x808000, 0xFF0000,
      0xFFCC00, 0xFFFFCC, 0xCCFFCC, 0x99FFFF, 0xFFCC99, 0xCC99FF, 0xFF99CC, 0x99CCFF,
      0xFF6633, 0xCCCC33, 0x00CC99, 0x00CCFF, 0x0099FF, 0x0066FF, 0x996666, 0x969696,
      0x663300, 0x669933, 0x003300, 0x003333, 0x003399, 0x663399, 0x993333, 0x333333};
  for (TXLSFont& f : Fonts) {
    const uint16_t i = f.ColorIndex;
    if (i >= 8 && GlobalsVersion <= 5 && static_cast<size_t>(i - 8) < Palette.size())
      f.Color = Palette[i - 8u] & 0xFFFFFF;
    else if (i >= 8 && i < 64)
      f.Color = kDefault[i - 8];
    else
      f.Color = i == 1 ? 0xFFFFFF : 0x000000;
  }
}
