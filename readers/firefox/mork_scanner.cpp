/*
 * Pulls visited pages out of Mork text in one forward pass. The text handed to the scanner's
 * constructor is read from a cursor that persists between calls: each Next goes on from there,
 * stores dictionary entries in the shared value store as it meets them, and returns at the next
 * row that has a URL. Rows refer to those entries by hexadecimal id, so an entry has to be read
 * before a row that uses it. Structure is found on the raw text with its escapes intact, and a
 * value is decoded after its cell has been cut out.
 */
#include "readers/firefox/mork_scanner.h"

#include <charconv>
#include <utility>

#include "platform/utf8.h"

namespace {

constexpr size_t npos = std::string::npos;

// The next Ch at or after From that no backslash escapes; an escape takes
// the character after it whatever it is.
size_t FindUnescaped(std::string_view Text, size_t From, char Ch) {
  // For the text a\)b) and ')' the backslash at 1 skips position 2, so the result is 4. A
  // backslash at the very end matches nothing.
  for (size_t i = From; i < Text.size(); ++i) {
    if (Text[i] == '\\') {
      ++i;
      continue;
    }
    if (Text[i] == Ch) return i;
  }
  return npos;
}

std::string_view Trim(std::string_view Text) {
  while (!Text.empty() && static_cast<unsigned char>(Text.front()) <= ' ') Text.remove_prefix(1);
  while (!Text.empty() && static_cast<unsigned char>(Text.back()) <= ' ') Text.remove_suffix(1);
  return Text;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool ParseHexId(std::string_view Text, uint64_t& Id) {
  Text = Trim(Text);
  // Sixteen hexadecimal digits fill the 64 bits exactly; a longer id would lose its top digits in
  // the shift and could match another entry. "A3" gives 10 << 4 | 3 = 163.
  if (Text.empty() || Text.size() > 16) return false;
  Id = 0;
  for (char c : Text) {
    const int d = HexDigit(c);
    if (d < 0) return false;
    Id = Id << 4 | static_cast<uint64_t>(d);
  }
  return true;
}

// A guess from the bytes alone: E9 00 has a zero byte and is taken as UTF-16, while C3 A9 has no
// control byte, is valid UTF-8 and stays as it is. An odd length cannot be whole 16-bit units.
bool ReadsAsUtf16(std::string_view Bytes) {
  if (Bytes.empty() || Bytes.size() % 2 != 0) return false;
  for (char c : Bytes) {
    const auto b = static_cast<unsigned char>(c);
    if (b < 0x20 && b != '\t') return true;
  }
  return !platform::IsValidUtf8(Bytes);
}

std::string Utf16LeToUtf8(std::string_view Bytes) {
  std::string out;
  out.reserve(Bytes.size());
  const size_t units = Bytes.size() / 2;
  auto unit = [&](size_t i) {
    return static_cast<char32_t>(static_cast<unsigned char>(Bytes[2 * i]) |
                                 static_cast<unsigned char>(Bytes[2 * i + 1]) << 8);
  };
  for (size_t i = 0; i < units; ++i) {
    char32_t c = unit(i);
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < units && unit(i + 1) >= 0xDC00 &&
        unit(i + 1) <= 0xDFFF) {
      // D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600. The second unit is used up here, hence
      // the extra step of i.
      c = 0x10000 + ((c - 0xD800) << 10) + (unit(i + 1) - 0xDC00);
      ++i;
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      c = 0xFFFD;
    }
    if (c == 0) continue;
    platform::AppendUtf8(out, c);
  }
  return out;
}

}  // namespace

// Joins the lines into one but keeps the other escapes, since cell ends are later found by looking
// for unescaped characters. A backslash before a line break goes together with the break, so
// "ab\", a break and "cd" become "abcd".
std::string PrepareMorkText(std::string_view Raw) {
  std::string out;
  out.reserve(Raw.size());
  for (size_t i = 0; i < Raw.size(); ++i) {
    const char c = Raw[i];
    if (c == '\\') {
      if (i + 1 < Raw.size() && Raw[i + 1] == '\n') {
        ++i;
        continue;
      }
      if (i + 2 < Raw.size() && Raw[i + 1] == '\r' && Raw[i + 2] == '\n') {
        i += 2;
        continue;
      }
      // Any other escape keeps its next character as it is (an escaped
      // backslash must not start a continuation).
      out.push_back(c);
      if (i + 1 < Raw.size()) out.push_back(Raw[++i]);
      continue;
    }
    if (c == '\r' || c == '\n') continue;
    out.push_back(c);
  }
  return out;
}

std::string DecodeMorkValue(std::string_view Raw) {
  std::string bytes;
  bytes.reserve(Raw.size());
  bool escaped_bytes = false;
  for (size_t i = 0; i < Raw.size(); ++i) {
    const char c = Raw[i];
    if (c == '\\') {
      if (i + 1 < Raw.size()) bytes.push_back(Raw[++i]);
      continue;
    }
    if (c == '$') {
      // Both digits must be there before either is used. When they are not, the "$" alone is
      // skipped and what follows is read as ordinary text, so "$5" yields "5".
      if (i + 2 < Raw.size() && HexDigit(Raw[i + 1]) >= 0 && HexDigit(Raw[i + 2]) >= 0) {
        bytes.push_back(static_cast<char>(HexDigit(Raw[i + 1]) << 4 | HexDigit(Raw[i + 2])));
        escaped_bytes = true;
        i += 2;
      }
      // A "$" without two hexadecimal digits cannot be decoded: dropped.
      continue;
    }
    bytes.push_back(c);
  }
  // The UTF-16 guess is made only if a "$" escape produced a byte; text written plainly keeps its
  // bytes even when they are not valid UTF-8.
  if (escaped_bytes && ReadsAsUtf16(bytes)) return Utf16LeToUtf8(bytes);
  return bytes;
}

TDateTime MorkDateToLocal(std::string_view Micros) {
  Micros = Trim(Micros);
  if (Micros.empty()) return 0;
  int64_t value = 0;
  const auto [ptr, ec] = std::from_chars(Micros.data(), Micros.data() + Micros.size(), value);
  // The whole text must be one number that fits 64 bits; trailing characters or an overflow give
  // 0, the same answer as an empty date.
  if (ec != std::errc() || ptr != Micros.data() + Micros.size()) return 0;
  // Microseconds are cut to whole seconds: 1500000 becomes 1, and 999999 becomes 0, which counts
  // as no date.
  const int64_t seconds = value / 1000000;
  if (seconds <= 0) return 0;
  return platform::DateTimeFromUnix(seconds);
}

TMorkScanner::TMorkScanner(std::string Text, TMorkValueStore& Values)
    : Data_(std::move(Text)), Values_(Values) {
  // After the header comment, the column dictionary "< <(a=c)> ...>" is
  // passed over: the scan starts after its second ">".
  const size_t header = Data_.find("-->");
  size_t at = header == npos ? 0 : header + 3;
  for (int i = 0; i < 2 && at != npos; ++i) {
    at = FindUnescaped(Data_, at, '>');
    if (at != npos) ++at;
  }
  // When either ">" is missing the cursor starts at the end, and the first Next answers End.
  Cursor_ = at == npos ? Data_.size() : at;
}

// Splits the cell whose "(" is at Open; End receives the position of its ")", from which callers
// continue one further on. False means the text stops before the cell closes.
bool TMorkScanner::Cell(size_t Open, size_t& End, std::string& Column, std::string& Value) const {
  End = FindUnescaped(Data_, Open + 1, ')');
  if (End == npos) return false;
  const std::string_view inner(Data_.data() + Open + 1, End - Open - 1);
  const size_t eq = FindUnescaped(inner, 0, '=');
  if (eq != npos) {
    Column = std::string(Trim(inner.substr(0, eq)));
    // The split is at the first unescaped "=", so "(A3=x?a=b)" gives the column "A3" and the value
    // "x?a=b". The value is neither trimmed nor decoded, as its blanks belong to it.
    Value = std::string(inner.substr(eq + 1));
    return true;
  }
  // A reference cell: a column such as ^87 directly followed by a value
  // such as ^A3.
  const size_t first = FindUnescaped(inner, 0, '^');
  const size_t second = first == npos ? npos : FindUnescaped(inner, first + 1, '^');
  if (second == npos) {
    Column = std::string(Trim(inner));
    Value.clear();
    return true;
  }
  // In "(^87^A3)" the second caret is at 3, giving "^87" and "^A3". The value keeps its caret
  // because Resolve tells a reference from literal text by it.
  Column = std::string(Trim(inner.substr(0, second)));
  Value = std::string(Trim(inner.substr(second)));
  return true;
}

bool TMorkScanner::Resolve(const std::string& Value, std::string& Text) {
  if (!Value.empty() && Value.front() == '^') {
    uint64_t id = 0;
    Text.clear();
    // Stored values were decoded when they were put in the store; decoding again would strip
    // backslashes and "$" signs that are real text.
    if (ParseHexId(std::string_view(Value).substr(1), id)) Values_.Get(id, Text);
    return true;
  }
  Text = DecodeMorkValue(Value);
  return true;
}

// Expects Cursor_ on the "[" and moves it past the "]" only when the row is complete. Row is
// written only when a URL was found, so a row without one leaves the caller's data untouched.
TMorkScanner::TStep TMorkScanner::ParseRow(TMorkRow& Row, bool& HasURL) {
  HasURL = false;
  std::string url, title, date;
  bool has_date = false;
  size_t p = Cursor_ + 1;
  for (;;) {
    if (p >= Data_.size()) return TStep::Cut;
    const char c = Data_[p];
    if (c == '\\') {
      p += 2;
      continue;
    }
    if (c == ']') break;
    if (c != '(') {
      ++p;
      continue;
    }
    size_t end = 0;
    std::string column, value;
    if (!Cell(p, end, column, value)) return TStep::Cut;
    // Going on behind the cell's own ")" keeps a "]" inside a value from ending the row.
    p = end + 1;
    // Columns are matched by their literal ids, since the column dictionary was passed over. If a
    // column occurs twice in a row, the later cell wins.
    if (column == "^82") {
      Resolve(value, url);
      HasURL = !url.empty();
    } else if (column == "^84") {
      Resolve(value, date);
      has_date = true;
    } else if (column == "^87") {
      Resolve(value, title);
    }
  }
  Cursor_ = p + 1;
  if (HasURL) {
    Row.URL = std::move(url);
    Row.Title = std::move(title);
    Row.LastVisited = has_date ? MorkDateToLocal(date) : 0;
  }
  return TStep::Row;
}

TMorkScanner::TStep TMorkScanner::Next(TMorkRow& Row) {
  // End and Cut are final: further calls repeat the answer without scanning.
  if (Done_ != TStep::Row) return Done_;
  while (Cursor_ < Data_.size()) {
    const char c = Data_[Cursor_];
    if (c == '\\') {
      Cursor_ += 2;
      continue;
    }
    // Tested before the other marks, so braces and brackets met inside a dictionary do not open
    // tables or rows.
    if (InDictionary_) {
      if (c == '<') {
        // The dictionary's own options "<(a=c)>": passed over.
        const size_t close = FindUnescaped(Data_, Cursor_ + 1, '>');
        if (close == npos) return Done_ = TStep::Cut;
        Cursor_ = close + 1;
        continue;
      }
      if (c == '(') {
        size_t end = 0;
        std::string column, value;
        if (!Cell(Cursor_, end, column, value)) return Done_ = TStep::Cut;
        uint64_t id = 0;
        // A key that is no hexadecimal id is skipped without ending the scan.
        if (ParseHexId(column, id)) Values_.Put(id, DecodeMorkValue(value));
        Cursor_ = end + 1;
        continue;
      }
      if (c == '>') InDictionary_ = false;
      ++Cursor_;
      continue;
    }
    if (c == '<') {
      InDictionary_ = true;
    } else if (c == '{' && !InTable_) {
      // The table's id, then its own meta-table "{...}" when it has one.
      size_t p = Cursor_ + 1;
      while (p < Data_.size() && Data_[p] != '{' && Data_[p] != '[' && Data_[p] != '}' &&
             static_cast<unsigned char>(Data_[p]) > ' ')
        ++p;
      while (p < Data_.size() && static_cast<unsigned char>(Data_[p]) <= ' ') ++p;
      if (p < Data_.size() && Data_[p] == '{') {
        const size_t close = FindUnescaped(Data_, p + 1, '}');
        if (close == npos) return Done_ = TStep::Cut;
        p = close + 1;
      }
      // Stays set while rows are returned one by one, so the next call knows it is still inside
      // the table. For "{1:^80 {(k=v)}[" the cursor ends up on the "[", ready for the row branch.
      InTable_ = true;
      Cursor_ = p;
      continue;
    } else if (c == '[') {
      // Rows inside a table, and the row updates a transaction group
      // writes outside one.
      bool has_url = false;
      if (ParseRow(Row, has_url) == TStep::Cut) return Done_ = TStep::Cut;
      // The cursor is already behind the row, so the next call starts with what follows it.
      if (has_url) return TStep::Row;
      continue;
    } else if (c == '}' && InTable_) {
      InTable_ = false;
    } else if (c == '@' && !InTable_) {
      // A group mark "@$${N{@" or "@$$}N}@".
      const size_t close = FindUnescaped(Data_, Cursor_ + 1, '@');
      if (close == npos) return Done_ = TStep::Cut;
      Cursor_ = close + 1;
      continue;
    }
    ++Cursor_;
  }
  return Done_ = TStep::End;
}
