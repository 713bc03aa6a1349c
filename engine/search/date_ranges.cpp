/*
 * Turns a date choice into a range of day numbers. GetDateRange supplies the current time, and
 * GetDateRangeAt works on whole days, switching the range on only in the cases that call set.
 */
#include "engine/search/date_ranges.h"

#include <cmath>

namespace {

// The whole part of a date-time (towards zero, as the day count is kept).
inline double WholeDays(TDateTime t) {
  return std::trunc(t);
}

// Days since Monday of the day d: 0 Monday .. 6 Sunday. Day 2 (1 January
// 1900) was a Monday.
inline int DaysSinceMonday(double d) {
  const long long days = static_cast<long long>(d) - 2;
  // The second modulo keeps days before day 2 in range: day 1 gives -1, then 6, a Sunday.
  return static_cast<int>(((days % 7) + 7) % 7);
}

}  // namespace

int DateTypeControlCount(int Type) {
  if (Type >= 1 && Type <= 6) return 1;
  if (Type >= 7 && Type <= 9) return 2;
  if (Type == 10) return 3;
  return 0;
}

void GetDateRange(int Type, TSearchDateRange& Range, TDateTime A, TDateTime B) {
  GetDateRangeAt(Type, Range, A, B, platform::NowDateTime());
}

void GetDateRangeAt(int Type, TSearchDateRange& Range, TDateTime A, TDateTime B, TDateTime Now) {
  // Choices that set nothing leave From and To as they were, so callers must look at Active first.
  Range.Active = false;
  const double today = WholeDays(Now);
  const double a = WholeDays(A);
  const double b = WholeDays(B);
  auto set = [&Range](double from, double to) {
    Range.From = from;
    Range.To = to;
    Range.Active = true;
  };
  switch (Type) {
    case 2:
      set(today, today + kEndOfDay);
      break;
    case 3:
      set(today - kEndOfDay, today);
      break;
    case 4:
      set(today - DaysSinceMonday(today), today + kEndOfDay);
      break;
    case 5:
    // The first day of the month or year: from 17 May, type 5 starts at 1 May and type 6 at 1
    // January.
    case 6: {
      platform::DateParts p = platform::DecodeDateTime(today);
      p.day = 1;
      if (Type == 6) p.month = 1;
      p.hour = p.minute = p.second = p.millisecond = 0;
      set(platform::EncodeDateTime(p), today + kEndOfDay);
      break;
    }
    case 7:
      // b is already truncated, so comparing it exactly with -1 is reliable.
      if (b != -1) set(b, b + kEndOfDay);
      break;
    case 8:
      if (b != -1) set(b + kEndOfDay, today + kEndOfDay);
      break;
    case 9:
      if (b != -1) set(1.0, b);
      break;
    case 10:
      if (a != -1 && b != -1) set(a, b + kEndOfDay);
      break;
    default:
      break;
  }
}
