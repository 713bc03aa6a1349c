/*
 * Reads RTF and drives a Writer with its text, paragraphs and table marks. Each step handles a
 * brace, a control word or one text character; ReadControlWord collects a word and Dispatch runs
 * its command, which calls back into the methods here. Group state is saved at "{" and restored at
 * "}". Commands that read the rest of their group take its closing brace too, so they pop the
 * group themselves and set group_consumed_. Half-finished characters are flushed before paragraph
 * and table marks, so they land ahead of them.
 */
#include "converters/rtfplain/rtf_reader.h"

#include <algorithm>
#include <string_view>

#include "converters/rtfplain/stop_event.h"

namespace rtfplain {

namespace {

constexpr int kEnd = platform::TextFileReader::kEnd;

bool IsAsciiLetter(int c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool IsDigit(int c) {
  return c >= '0' && c <= '9';
}
bool StartsNumber(int c) {
  return c == '-' || IsDigit(c);
}

// 87 is 'a' - 10 and 55 is 'A' - 10. Letters past f are accepted too, g being 16, so Dispatch
// reduces the sum to a byte; any other character counts as 0.
int HexDigitValue(char ch) {
  int c = static_cast<unsigned char>(ch);
  if (IsDigit(c)) return c - '0';
  if (c >= 'a' && c <= 'z') return c - 87;
  if (c >= 'A' && c <= 'Z') return c - 55;
  return 0;
}

// A control word split as the reader reads it: the keyword runs up to the
// first of "-0123456789"; the parameter is the number from there (a leading
// "-" and digits, 0 when no digit follows, saturated to 32 bits), 1 when the
// word has no such character; trailing counts the characters after the
// number (they belong to the word and are lost).
struct SplitWord {
  std::string_view keyword;
  int32_t parameter = 1;
  int trailing = 0;
};

// "b0" gives keyword b and parameter 0; "u8364?" gives u, 8364 and one trailing character.
SplitWord Split(const char* w, int n) {
  SplitWord s;
  int p = 0;
  while (p < n && !StartsNumber(w[p])) ++p;
  s.keyword = std::string_view(w, p);
  if (p == n) return s;
  int i = p;
  bool negative = false;
  if (w[i] == '-') {
    negative = true;
    ++i;
  }
  int64_t value = 0;
  bool any = false;
  while (i < n && IsDigit(w[i])) {
    // Capping after every digit keeps the next multiplication far inside 64 bits, however long the
    // number; 99999999999 ends as 2147483647.
    value = std::min<int64_t>(value * 10 + (w[i] - '0'), int64_t{1} << 32);
    any = true;
    ++i;
  }
  if (negative) value = -value;
  s.parameter = any ? static_cast<int32_t>(std::clamp<int64_t>(value, INT32_MIN, INT32_MAX)) : 0;
  s.trailing = n - i;
  return s;
}

// The keyword part of a word read inside the colour or font table.
struct TableWord {
  char text[RtfReader::kMaxWordLength];
  int length = 0;
  // Characters beyond the array are dropped, so an overlong word cannot write past it.
  void Append(int c) {
    if (length < RtfReader::kMaxWordLength) text[length++] = static_cast<char>(c);
  }
};

}  // namespace

RtfReader::RtfReader(platform::TextFileReader& input, Writer& writer)
    : input_(input), writer_(writer) {
  states_.reserve(64);
}

RtfReader::~RtfReader() = default;

// A stop request ends the reading without a flush; the end of the input first turns a half-read
// character into U+FFFD.
bool RtfReader::step() {
  if (ShouldStop()) return false;
  if (input_.AtEnd()) {
    FlushText();
    return false;
  }
  int c = input_.Get();
  switch (c) {
    case '\n':
    case '\r':
      return true;
    case '\\':
      ReadControlWord();
      return true;
    case '{':
      unicode_skip_left_ = 0;
      PushGroup();
      return true;
    case '}':
      unicode_skip_left_ = 0;
      PopGroup();
      return true;
    default:
      break;
  }
  if (c == kEnd) {
    // The end closes a table that pard has left; it opens no row or cell.
    if (!current_.in_table) EnterTableText();
    return true;
  }
  if (unicode_skip_left_ > 0) {
    --unicode_skip_left_;  // a fallback character of the last \u
    return true;
  }
  EnterTableText();
  // Characters below 32, such as a raw tab, are dropped; \tab is what writes one.
  if (c >= 32) EmitByte(static_cast<unsigned char>(c));
  return true;
}

// Beyond kMaxGroupDepth groups are only counted, which bounds the memory but still pairs every "}"
// with its "{". Such groups share one state, so PopGroup restores nothing for them.
void RtfReader::PushGroup() {
  if (states_.size() < kMaxGroupDepth) {
    states_.push_back(current_.group);
  } else {
    ++overflow_depth_;
  }
}

void RtfReader::PopGroup() {
  if (overflow_depth_ > 0) {
    --overflow_depth_;
  } else if (states_.empty()) {
    return;  // a "}" with no open group
  } else {
    current_.group = std::move(states_.back());
    states_.pop_back();
  }
  FormatChanged();
}

// Does what step does for "}", for a command that read the brace itself. In {\rtf1{\colortbl
// ...}\cf1 ...} the table was stored in the inner group; without keep_colours the pop would
// discard it and \cf1 would find no colour.
void RtfReader::GroupClosedByCommand(bool keep_colours) {
  unicode_skip_left_ = 0;
  if (overflow_depth_ == 0 && states_.empty()) return;
  // The colour table belongs to the rest of the document, not to its group.
  auto colours = current_.group.colours;
  PopGroup();
  if (keep_colours) current_.group.colours = std::move(colours);
}

// word_ holds the backslash and at most kMaxWordLength characters after it; more are read but
// dropped. A space or line end that ends the word is consumed, while a brace, semicolon or
// backslash goes back to the input.
void RtfReader::ReadControlWord() {
  word_[0] = '\\';
  word_length_ = 1;
  auto append = [this](int c) {
    if (word_length_ <= kMaxWordLength) word_[word_length_++] = static_cast<char>(c);
  };
  for (;;) {
    if (input_.AtEnd() || ShouldStop()) return;  // the word read so far is dropped
    int c = input_.Get();
    if (c == kEnd) return;
    if (word_length_ == 1 && (c == '\n' || c == '\r')) {
      // A backslash before a line end is a paragraph break.
      append(c);
      Dispatch();
      return;
    }
    if (c == '\n' || c == '\r' || c == ' ') {
      Dispatch();
      return;
    }
    // The next two characters are taken whatever they are, and a space after them is left alone
    // because it is text.
    if (c == '\'') {
      append(c);
      for (int i = 0; i < 2; ++i) {
        int h = input_.Get();
        if (h == kEnd) break;
        append(h);
      }
      Dispatch();
      return;
    }
    if (word_length_ == 1 && !IsAsciiLetter(c)) {
      // A control symbol: the backslash and one character that is not a letter.
      append(c);
      Dispatch();
      return;
    }
    if (c == ';' || c == '{' || c == '}') {
      input_.Unget(c);
      Dispatch();
      return;
    }
    if (c == '\\') {
      // The backslash ends this word and starts the next one. It goes back
      // to the input while the word runs, so a command that reads on (a
      // skipped group, \bin data) sees it.
      input_.Unget(c);
      Dispatch();
      // The command took the rest of the group, the returned backslash included; what follows is
      // left to step.
      if (group_consumed_) return;
      c = input_.Get();
      if (c != '\\') {
        input_.Unget(c);  // the command read past it
        return;
      }
      word_length_ = 1;
      continue;
    }
    append(c);
  }
}

void RtfReader::Dispatch() {
  // Cleared for each word, so that afterwards the flag speaks only of this word's command.
  group_consumed_ = false;
  if (word_length_ >= 2 && word_[1] == '\'') {
    if (word_length_ == 2) return;  // the input ended right after "\'"
    if (unicode_skip_left_ > 0) {
      --unicode_skip_left_;
      return;
    }
    // \'e9 gives 14 * 16 + 9 = 233; a missing digit counts as 0.
    int high = word_length_ > 2 ? HexDigitValue(word_[2]) : 0;
    int low = word_length_ > 3 ? HexDigitValue(word_[3]) : 0;
    EnterTableText();
    EmitByte(static_cast<unsigned char>((high * 16 + low) % 256));
    return;
  }
  SplitWord split = Split(word_ + 1, word_length_ - 1);
  if (unicode_skip_left_ > 0) {
    --unicode_skip_left_;  // a control word counts as one fallback character
    return;
  }
  // Stored before the command runs, because UnicodeChar subtracts it from the fallback count.
  word_trailing_ = split.trailing;
  if (RtfCommand* command = commands_.Find(split.keyword)) command->execute(*this, split.parameter);
}

// Rows and cells after the first are opened only when text arrives, so the last \row of a table
// does not start an empty one. Outside a table, the first text closes the table that is still
// open.
void RtfReader::ChangeTableForText() {
  if (current_.in_table) {
    FlushText();
    if (!row_open_) {
      writer_.table(kRowStart);
      row_open_ = true;
    }
    if (!cell_open_) {
      writer_.table(kCellStart);
      cell_open_ = true;
    }
  } else if (table_open_) {
    FlushText();
    writer_.table(kTableEnd);
    table_open_ = false;
  }
}

// \pard\intbl at the start of a further table paragraph only sets in_table again; the open table
// goes on.
void RtfReader::StartTableText() {
  current_.in_table = true;
  if (table_open_) return;
  FlushText();
  writer_.table(kTableStart);
  table_open_ = true;
  writer_.table(kRowStart);
  row_open_ = true;
  writer_.table(kCellStart);
  cell_open_ = true;
}

void RtfReader::EndRow() {
  FlushText();
  writer_.table(kRowEnd);
  row_open_ = false;
}

// The flush puts a half-read character into the cell that is ending, not the next one.
void RtfReader::EndCell() {
  FlushText();
  writer_.table(kCellEnd);
  cell_open_ = false;
}

// Leaves table_open_ alone, because \intbl often follows at once; the table is closed only when
// text comes without it.
void RtfReader::Pard() {
  current_.in_table = false;
  current_.group.format.set_alignment(TextFormat::kNone);
  FormatChanged();
}

void RtfReader::Paragraph() {
  FlushText();
  writer_.paragraph(0);
}

void RtfReader::WriteCommandChar(char32_t c) {
  EnterTableText();
  EmitChar(c);
}

void RtfReader::UnicodeChar(int32_t value) {
  char32_t c;
  // RTF writes code units above 32767 as negative 16-bit numbers: -4051 is 61485, U+F02D. Numbers
  // outside both ranges become U+FFFD.
  if (value < 0) {
    c = value >= -32768 ? static_cast<char32_t>(value + 65536) : 0xFFFD;
  } else {
    c = value <= 0x10FFFF ? static_cast<char32_t>(value) : 0xFFFD;
  }
  EnterTableText();
  if (c >= 0xD800 && c <= 0xDBFF) {
    // Turns an earlier high half that found no partner into U+FFFD before this one takes its
    // place.
    FlushText();
    pending_high_surrogate_ = c;
  } else if (c >= 0xDC00 && c <= 0xDFFF) {
    if (pending_high_surrogate_) {
      char32_t high = pending_high_surrogate_;
      pending_high_surrogate_ = 0;
      writer_.writeChar(0x10000 + ((high - 0xD800) << 10) + (c - 0xDC00));
    } else {
      EmitChar(0xFFFD);
    }
  } else {
    EmitChar(c);
  }
  unicode_skip_left_ = std::max(0, current_.group.unicode_skip - word_trailing_);
}

void RtfReader::SetUnicodeSkip(int32_t count) {
  current_.group.unicode_skip = std::max(0, count);
}

// depth starts at 1 for the group whose "{" step has already read. When the input ends or a stop
// comes first, no group is popped.
void RtfReader::SkipRestOfGroup() {
  int depth = 1;
  while (depth > 0 && !ShouldStop()) {
    int c = input_.Get();
    if (c == kEnd) break;
    if (c == '{') {
      ++depth;
    } else if (c == '}') {
      --depth;
    } else if (c == '\\') {
      // An escaped brace or backslash is no group boundary; \binN data is
      // skipped whole, braces in it included.
      c = input_.Get();
      if (c == kEnd || c == '{' || c == '}' || c == '\\') continue;
      if (c != 'b') continue;
      char letters[4] = {'b', 0, 0, 0};
      int n = 1;
      while (IsAsciiLetter(c = input_.Get())) {
        if (n < 4) letters[n] = static_cast<char>(c);
        ++n;
      }
      // n counts all the letters, so only the exact word bin matches, not a longer one that begins
      // with it.
      if (n == 3 && letters[1] == 'i' && letters[2] == 'n' && StartsNumber(c)) {
        char digits[16];
        int k = 0;
        do {
          if (k < 15) digits[k++] = static_cast<char>(c);
          c = input_.Get();
        } while (IsDigit(c));
        // One space after the number is a delimiter, not data; anything else is the first data
        // character and goes back.
        if (c != ' ') input_.Unget(c);
        SkipBinary(Split(digits, k).parameter);
      } else {
        // This character may be a brace or backslash that the loop has to see.
        input_.Unget(c);
      }
    }
  }
  group_consumed_ = true;
  if (depth == 0) GroupClosedByCommand(false);
}

// Zero and negative counts skip nothing.
void RtfReader::SkipBinary(int32_t count) {
  for (int32_t i = 0; i < count; ++i) {
    if (ShouldStop() || input_.Get() == kEnd) return;
  }
}

// Works on a copy because saved groups may share the old table. New entries go after the existing
// ones.
void RtfReader::ReadColourTable() {
  auto table = current_.group.colours ? std::make_shared<ColourTable>(*current_.group.colours)
                                      : std::make_shared<ColourTable>();
  int depth = 1;
  bool in_word = false;
  TableWord word;
  while (depth > 0 && !ShouldStop()) {
    int c = input_.Get();
    if (c == kEnd) break;
    if (!in_word) {
      switch (c) {
        case ';':
          // Each ";" closes one entry: in a new table ";\red255\green0\blue0;" makes entries 0 and
          // 1, and \cf1 selects 255, 0, 0. Beyond kMaxTableEntries entries are ignored.
          if (table->size() < kMaxTableEntries) {
            table->reds.push_back(current_.red);
            table->greens.push_back(current_.green);
            table->blues.push_back(current_.blue);
          }
          break;
        case '\\':
          in_word = true;
          word.length = 0;
          break;
        case '{':
          ++depth;
          break;
        case '}':
          --depth;
          break;
        default:
          break;
      }
      continue;
    }
    if (c == ';' || c == '\\' || c == '{' || c == '}') {
      // The delimiter is read again outside the word; otherwise the ";" after \blue0 would add no
      // entry.
      input_.Unget(c);
      in_word = false;
      SplitWord split = Split(word.text, word.length);
      if (split.keyword == "red") current_.red = split.parameter;
      if (split.keyword == "green") current_.green = split.parameter;
      if (split.keyword == "blue") current_.blue = split.parameter;
    } else {
      word.Append(c);
    }
  }
  current_.group.colours = std::move(table);
  group_consumed_ = true;
  if (depth == 0) GroupClosedByCommand(true);
}

// Collects one font's words until ";" or "}" commits them: {\f1\fcharset204 Name;} stores code
// page 1251 for font 1.
void RtfReader::ReadFontTable() {
  int depth = 1;
  bool in_word = false;
  TableWord word;
  int32_t font = -1, charset = -1, code_page = 0;
  // \cpg wins over \fcharset, and 0 is stored when neither names a page. A full table takes no new
  // font but still updates a known one.
  auto commit = [&] {
    if (font >= 0 && (font_code_pages_.size() < kMaxTableEntries || font_code_pages_.count(font))) {
      font_code_pages_[font] =
          code_page > 0 ? code_page : (charset >= 0 ? CodePageOfCharset(charset) : 0);
    }
    font = charset = -1;
    code_page = 0;
  };
  while (depth > 0 && !ShouldStop()) {
    int c = input_.Get();
    if (c == kEnd) break;
    if (in_word) {
      if (word.length == 0 && (c == '{' || c == '}' || c == '\\')) {
        in_word = false;  // an escaped brace or backslash in a font name
        continue;
      }
      if (c == ';' || c == '\\' || c == '{' || c == '}') {
        input_.Unget(c);
        in_word = false;
        SplitWord split = Split(word.text, word.length);
        if (split.keyword == "f") font = split.parameter;
        if (split.keyword == "fcharset") charset = split.parameter;
        if (split.keyword == "cpg") code_page = split.parameter;
      } else {
        word.Append(c);
      }
      continue;
    }
    switch (c) {
      case ';':
        commit();
        break;
      case '\\':
        in_word = true;
        word.length = 0;
        break;
      case '{':
        ++depth;
        break;
      case '}':
        --depth;
        // Stores a font whose entry lacks the ";"; after a ";" font is already -1, so nothing is
        // stored twice.
        if (font >= 0) commit();
        break;
      default:
        break;
    }
  }
  // \deff usually comes before the font table, so the default font's code page can be known only
  // now.
  ResolveDocumentCodePage();
  current_.group.code_page = FontCodePage(current_.group.font);
  group_consumed_ = true;
  if (depth == 0) GroupClosedByCommand(false);
}

int32_t RtfReader::FontCodePage(int32_t font) const {
  if (font < 0) return 0;
  auto it = font_code_pages_.find(font);
  return it == font_code_pages_.end() ? 0 : it->second;
}

// The default font's page comes first, then \ansicpg, then 1252: with \deff0 and font 0 on charset
// 204 the document is read as 1251 even under \ansicpg1252.
void RtfReader::ResolveDocumentCodePage() {
  int32_t from_font = FontCodePage(default_font_);
  if (from_font > 0) {
    document_code_page_ = from_font;
  } else if (ansi_code_page_ > 0) {
    document_code_page_ = ansi_code_page_;
  } else {
    document_code_page_ = CodePageDecoder::kDefaultCodePage;
  }
}

void RtfReader::SetDocumentCodePage(int32_t code_page) {
  if (code_page <= 0) return;
  ansi_code_page_ = code_page;
  ResolveDocumentCodePage();
}

void RtfReader::SetDefaultFont(int32_t n) {
  default_font_ = n;
  ResolveDocumentCodePage();
}

void RtfReader::SelectFont(int32_t n) {
  current_.group.font = n;
  current_.group.code_page = FontCodePage(n);
}

// A number outside the table keeps the present colour; a negative red marks an entry that stands
// for the default colour.
void RtfReader::SelectColour(int32_t n) {
  const ColourTable* table = current_.group.colours.get();
  if (!table || n < 0 || static_cast<size_t>(n) >= table->size()) return;
  if (table->reds[n] < 0) {
    current_.group.format.SetDefaultColour();
  } else {
    current_.group.format.SetColour(table->reds[n], table->greens[n], table->blues[n]);
  }
}

void RtfReader::SelectCodePage(int32_t cp) {
  // Must come before Select, which discards an unfinished character without writing anything.
  FlushText();
  decoder_.Select(cp);
}

// For multi-byte pages only, since Feed needs a converter. A lead byte writes nothing until its
// trail byte arrives.
void RtfReader::EmitMultiByte(unsigned char b) {
  char32_t out[4];
  int n = decoder_.Feed(b, out);
  for (int i = 0; i < n; ++i) writer_.writeChar(out[i]);
}

void RtfReader::FlushText() {
  if (decoder_.pending()) {
    char32_t out[4];
    int n = decoder_.Flush(out);
    for (int i = 0; i < n; ++i) writer_.writeChar(out[i]);
  }
  if (pending_high_surrogate_) {
    pending_high_surrogate_ = 0;
    writer_.writeChar(0xFFFD);
  }
}

}  // namespace rtfplain
