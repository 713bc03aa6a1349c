// WordText (see word_text.h).
#include "peers/docplain/word_text.h"

namespace docplain {

namespace {

// Word's special characters in the text stream.
constexpr uint16_t kCellMark = 0x07;
constexpr uint16_t kTab = 0x09;
constexpr uint16_t kLineBreak = 0x0B;
constexpr uint16_t kPageBreak = 0x0C;
constexpr uint16_t kParagraphEnd = 0x0D;
constexpr uint16_t kColumnBreak = 0x0E;
constexpr uint16_t kFieldBegin = 0x13;
constexpr uint16_t kFieldSeparator = 0x14;
constexpr uint16_t kFieldEnd = 0x15;
constexpr uint16_t kNonBreakingHyphen = 0x1E;
constexpr uint16_t kNonBreakingSpace = 0xA0;

}  // namespace

// Every open field counts, not just the innermost: a field nested in another's instruction stays
// hidden even while its own result is being read.
bool WordText::InFieldInstruction() const {
  for (bool instruction : fields_) {
    if (instruction) return true;
  }
  return false;
}

// Drops the character inside a field instruction, otherwise encodes it in one to four bytes. For
// example, 0x20AC takes the three-byte branch and becomes E2 82 AC.
void WordText::AppendCodePoint(uint32_t cp) {
  if (InFieldInstruction()) return;
  if (cp < 0x80) {
    text_ += static_cast<char>(cp);
  } else if (cp < 0x800) {
    text_ += static_cast<char>(0xC0 | (cp >> 6));
    text_ += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    text_ += static_cast<char>(0xE0 | (cp >> 12));
    text_ += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    text_ += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    text_ += static_cast<char>(0xF0 | (cp >> 18));
    text_ += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    text_ += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    text_ += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

void WordText::Add(uint16_t unit) {
  if (unit >= 0xDC00 && unit <= 0xDFFF) {
    if (pending_high_ != 0) {
      // Each half carries ten bits: 0xD83D then 0xDE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600.
      AppendCodePoint(0x10000 + ((uint32_t{pending_high_} - 0xD800) << 10) + (unit - 0xDC00));
    }
    pending_high_ = 0;  // a lone low half is dropped
    return;
  }
  pending_high_ = 0;  // a high half not followed by a low one is dropped
  if (unit >= 0xD800 && unit <= 0xDBFF) {
    pending_high_ = unit;
    return;
  }

  switch (unit) {
    case kFieldBegin:
      // The marks drive a stack: begin, "PAGE", separator, "7", end leaves just "7". A field that
      // ends without a separator adds nothing.
      fields_.push_back(true);
      return;
    case kFieldSeparator:
      // A separator or end mark with no open field is ignored.
      if (!fields_.empty()) fields_.back() = false;
      return;
    case kFieldEnd:
      if (!fields_.empty()) fields_.pop_back();
      return;
    case kParagraphEnd:
    case kLineBreak:
    case kPageBreak:
    case kColumnBreak:
      AppendCodePoint('\n');
      return;
    case kCellMark:
      // A row with cells "a" and "b" becomes "a", tab, "b", tab, line feed; the last comes from
      // the row-end paragraph's own cell mark, so BeginParagraph must run before that mark is
      // added.
      AppendCodePoint(row_end_ ? '\n' : '\t');
      return;
    case kTab:
      AppendCodePoint('\t');
      return;
    case kNonBreakingHyphen:
      AppendCodePoint('-');
      return;
    case kNonBreakingSpace:
      AppendCodePoint(' ');
      return;
    default:
      break;
  }
  // Other control characters mark pictures, footnote references, drawn
  // objects and the like: no text. 0xFFFE and 0xFFFF are not characters.
  if (unit < 0x20 || unit == 0x7F || unit == 0xFFFE || unit == 0xFFFF) return;
  AppendCodePoint(unit);
}

}  // namespace docplain
