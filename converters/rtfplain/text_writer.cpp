/*
 * Turns each code point into UTF-8 bytes and table events into ruled rows. The calls share one
 * flag, in_table_, set at table start and cleared at table end; while it is set, breaks must not
 * split a row.
 */
#include "converters/rtfplain/text_writer.h"

namespace rtfplain {

void TextWriter::writeChar(char32_t c) {
  if (c < 0x80) {
    out_.Put(static_cast<unsigned char>(c));
    return;
  }
  // Surrogates and values above 0x10FFFF have no UTF-8 form, so U+FFFD goes out instead, as EF BF
  // BD.
  if ((c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF) c = 0xFFFD;
  if (c < 0x800) {
    out_.Put(static_cast<unsigned char>(0xC0 | (c >> 6)));
  } else if (c < 0x10000) {
    out_.Put(static_cast<unsigned char>(0xE0 | (c >> 12)));
    out_.Put(static_cast<unsigned char>(0x80 | ((c >> 6) & 0x3F)));
  } else {
    out_.Put(static_cast<unsigned char>(0xF0 | (c >> 18)));
    out_.Put(static_cast<unsigned char>(0x80 | ((c >> 12) & 0x3F)));
    out_.Put(static_cast<unsigned char>(0x80 | ((c >> 6) & 0x3F)));
  }
  // Last byte of every longer form: U+00E9 gives C3 above and A9 here.
  out_.Put(static_cast<unsigned char>(0x80 | (c & 0x3F)));
}

void TextWriter::paragraph(int32_t kind) {
  if (kind != 0 && kind != 1) return;
  if (in_table_) {
    out_.Put(' ');
    return;
  }
  LineEnd();
  if (kind == 1) LineEnd();
}

void TextWriter::Dashes() {
  for (int i = 0; i < kDashCount; ++i) out_.Put('-');
  LineEnd();
}

void TextWriter::table(int32_t event) {
  switch (event) {
    case kTableStart:
      LineEnd();
      in_table_ = true;
      break;
    case kCellStart:
      out_.Put('|');
      out_.Put(' ');
      break;
    case kCellEnd:
      out_.Put(' ');
      break;
    case kRowStart:
      // Each row draws only the line above it; kTableEnd draws the closing one, so two rows give
      // three lines.
      Dashes();
      break;
    case kRowEnd:
      out_.Put('|');
      LineEnd();
      break;
    case kTableEnd:
      Dashes();
      in_table_ = false;
      break;
    default:
      break;
  }
}

}  // namespace rtfplain
