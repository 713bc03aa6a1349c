/*
 * Splits an Excel number format into up to four sections and each section into tokens, so that
 * IsDate can tell date formats from numeric ones. Parse clears old results and cuts at semicolons;
 * ParseSection scans one section left to right. Some letters depend on their neighbours, so tokens
 * already stored may be changed when a later seconds code or AM/PM marker shows what they meant.
 */
#include "readers/excel/excel_mask.h"

#include <cctype>

namespace {

bool IsHour(TExcelMask::TokenKind k) {
  return k == TExcelMask::kHour || k == TExcelMask::kHour2 || k == TExcelMask::kHour12 ||
         k == TExcelMask::kHour12_2;
}

// Relies on the enum's order: the date and time kinds must stay together between these two.
bool IsDateTimeKind(TExcelMask::TokenKind k) {
  return k >= TExcelMask::kElapsedHours && k <= TExcelMask::kAmPm;
}

std::string Upper(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

}  // namespace

bool TExcelMask::Parse(const std::string& Text) {
  for (Section& s : Sections) s = Section();
  FormatText.clear();
  // Refused before FormatText is set, so a failed parse leaves the object empty.
  if (Text.size() >= 256) return false;
  FormatText = Text;
  std::string part;
  int section = 0;
  bool quoted = false;
  for (size_t i = 0; i <= Text.size() && section < 4; ++i) {
    const bool end = i == Text.size();
    // A made-up semicolon at the end flushes the last section, even when a quote was never closed.
    const char c = end ? ';' : Text[i];
    if (!end && c == '"') quoted = !quoted;
    // Semicolons inside quotes are text: 0;"a;b" has two sections, not three.
    if (c == ';' && (!quoted || end)) {
      // An empty section stays unparsed but still takes its place, so in 0;;0 the last part lands
      // in Sections[2].
      if (!part.empty()) ParseSection(part, Sections[section]);
      part.clear();
      ++section;
      continue;
    }
    part.push_back(c);
  }
  return true;
}

bool TExcelMask::IsDate() const {
  return Sections[0].Parsed && (Sections[0].Flags & kDateTimeFlag) != 0;
}

void TExcelMask::ParseSection(const std::string& Text, Section& Out) {
  Out.Parsed = true;
  std::vector<Token>& t = Out.Tokens;
  // The pointer leads into the token vector and must be used before the next push_back, which may
  // move the tokens.
  auto lastDateTime = [&t]() -> Token* {
    for (auto it = t.rbegin(); it != t.rend(); ++it)
      if (IsDateTimeKind(it->Kind)) return &*it;
    return nullptr;
  };
  const size_t n = Text.size();
  for (size_t i = 0; i < n;) {
    const char c = Text[i];
    if (c == '"') {
      const size_t close = Text.find('"', i + 1);
      const size_t stop = close == std::string::npos ? n : close;
      t.push_back({kText, Text.substr(i + 1, stop - i - 1)});
      i = stop == n ? n : stop + 1;
    } else if (c == '#' || c == '?' || c == '0') {
      t.push_back({kDigit, std::string(1, c)});
      ++i;
    } else if (c == '%') {
      t.push_back({kPercent, "%"});
      ++i;
    } else if (c == ',') {
      ++i;
    } else if (c == '.') {
      t.push_back({kDecimalPoint, "."});
      ++i;
    } else if (c == '\\' || c == '_') {
      // A backslash keeps the next character as it is; an underscore stands for a gap as wide as
      // that character and becomes one space. Both use up two characters, and at the end of the
      // text they add nothing.
      if (i + 1 < n) t.push_back({kLiteral, c == '\\' ? std::string(1, Text[i + 1]) : " "});
      i += 2;
    } else if (c == '*') {
      ++i;
    } else if (c == '[') {
      const size_t close = Text.find(']', i + 1);
      const size_t stop = close == std::string::npos ? n : close;
      const std::string code = Upper(Text.substr(i + 1, stop - i - 1));
      if (code == "H" || code == "HH")
        t.push_back({kElapsedHours, code});
      else if (code == "M" || code == "MM")
        t.push_back({kElapsedMinutes, code});
      else if (code == "S" || code == "SS")
        t.push_back({kElapsedSeconds, code});
      // Other bracket codes, such as [Red], leave no token and no flag.
      if (code == "H" || code == "HH" || code == "M" || code == "MM" || code == "S" || code == "SS")
        Out.Flags |= kDateTimeFlag;
      i = stop == n ? n : stop + 1;
    } else if (Text.compare(i, 5, "AM/PM") == 0 || Text.compare(i, 5, "am/pm") == 0 ||
               Text.compare(i, 3, "a/p") == 0) {
      const size_t len = Text[i + 1] == '/' ? 3 : 5;
      // The marker turns the nearest hour before it into a 12-hour one; hours further back keep
      // their kind.
      for (auto it = t.rbegin(); it != t.rend(); ++it) {
        if (it->Kind == kHour) {
          it->Kind = kHour12;
          break;
        }
        if (it->Kind == kHour2) {
          it->Kind = kHour12_2;
          break;
        }
      }
      t.push_back({kAmPm, Text.substr(i, len)});
      Out.Flags |= kDateTimeFlag;
      i += len;
    } else {
      const char l = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      if (l == 'd' || l == 'h' || l == 'm' || l == 's' || l == 'y') {
        size_t run = 1;
        while (i + run < n && std::tolower(static_cast<unsigned char>(Text[i + run])) == l) ++run;
        TokenKind k = kLiteral;
        if (l == 'd')
          k = run == 1 ? kDay : run == 2 ? kDay2 : run == 3 ? kDayName3 : kDayName;
        else if (l == 'h')
          k = run == 1 ? kHour : kHour2;
        else if (l == 's') {
          k = run == 1 ? kSecond : kSecond2;
          Token* prev = lastDateTime();
          // An m code just before seconds means minutes: in mm:ss the first token was stored as
          // kMonth2 and becomes kMinute2. The colon is a literal, which lastDateTime skips.
          if (prev && prev->Kind == kMonth) prev->Kind = kMinute;
          if (prev && prev->Kind == kMonth2) prev->Kind = kMinute2;
        } else if (l == 'y')
          k = run <= 2 ? kYear2 : kYear4;
        else {
          Token* prev = lastDateTime();
          // One or two m's after an hour are minutes, otherwise a month: yyyy-mm hh:mm gives
          // kMonth2, then kMinute2.
          if (prev && IsHour(prev->Kind) && run <= 2)
            k = run == 1 ? kMinute : kMinute2;
          else
            k = run == 1   ? kMonth
                : run == 2 ? kMonth2
                : run == 3 ? kMonthName3
                : run == 4 ? kMonthName
                           : kMonthLetter;
        }
        t.push_back({k, Text.substr(i, run)});
        Out.Flags |= kDateTimeFlag;
        i += run;
      } else {
        t.push_back({kLiteral, std::string(1, c)});
        ++i;
      }
    }
  }
  // A digit placeholder ahead of any decimal point marks a number, so 0 h is no date. In ss.00 the
  // point comes first, the digits are fractions of a second, and the flag stays.
  for (const Token& tok : t) {
    if (tok.Kind == kDigit) {
      Out.Flags &= ~kDateTimeFlag;
      break;
    }
    if (tok.Kind == kDecimalPoint) break;
  }
}
