/*
 * Converts between a day-count TDateTime, its calendar fields, Unix seconds and packed 32-bit DOS
 * values. EncodeDateTime and DecodeDateTime are the bridge between the number and its DateParts,
 * and both rest on a pair of functions that map a calendar date to a day number and back. Day 0 is
 * 30 December 1899, and the fraction is the time of day. The Unix conversions go through the local
 * time zone, so their results depend on the zone in force, while a DOS value is unpacked with no
 * zone applied.
 */
#include "platform/date_time.h"

#include <chrono>
#include <cmath>
#include <cstdio>

namespace platform {

namespace {

// Days from 30 December 1899 for a proleptic Gregorian date.
int64_t DaysFromCivil(int64_t y, unsigned m, unsigned d) {
  // January and February count as months of the year before, so the year starts in March and a
  // leap day falls at its very end.
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  // Day within the March-based year: 1 January has month index 10, giving (153 * 10 + 2) / 5 =
  // 306.
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // An era is 400 years, or 146097 days. For 1970-01-01 the era is 4 and doe is 135080, so 584388
  // + 135080 - 719468 + 25569 = 25569.
  return era * 146097 + static_cast<int64_t>(doe) - 719468 + 25569;  // 1970-01-01 is day 25569
}

void CivilFromDays(int64_t z, int& y, int& m, int& d) {
  z -= 25569;
  z += 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  // Takes out the leap days passed so far, so that dividing by 365 gives the year within the era,
  // 0 to 399.
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t yy = static_cast<int64_t>(yoe) + era * 400;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  // Day 0 arrives here with yoe 299, doy 304 and mp 9, which gives day 30, month 12, year 1899.
  d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  y = static_cast<int>(yy + (m <= 2));
}

}  // namespace

TDateTime EncodeDateTime(const DateParts& p) {
  double days = static_cast<double>(DaysFromCivil(p.year, p.month, p.day));
  double frac =
      (p.hour * 3600000.0 + p.minute * 60000.0 + p.second * 1000.0 + p.millisecond) / 86400000.0;
  // Before the epoch the fraction counts forward from the (negative) day.
  return days >= 0 ? days + frac : days - frac;
}

DateParts DecodeDateTime(TDateTime t) {
  DateParts p;
  // Truncation goes toward zero and the fraction loses its sign, mirroring EncodeDateTime: -1.25
  // is day -1 at 06:00, that is 29 December 1899.
  double day = std::trunc(t);
  double frac = std::fabs(t - day);
  int64_t ms = std::llround(frac * 86400000.0);
  // Rounding to milliseconds can reach a full day, which would give hour 24: 1.9999999999 becomes
  // day 2 at 00:00.
  if (ms >= 86400000) {
    ms -= 86400000;
    day += t >= 0 ? 1 : -1;
  }
  CivilFromDays(static_cast<int64_t>(day), p.year, p.month, p.day);
  p.hour = static_cast<int>(ms / 3600000);
  p.minute = static_cast<int>(ms / 60000 % 60);
  p.second = static_cast<int>(ms / 1000 % 60);
  p.millisecond = static_cast<int>(ms % 1000);
  return p;
}

TDateTime DateTimeFromUnix(int64_t seconds, int64_t nanoseconds) {
  time_t tt = static_cast<time_t>(seconds);
  struct tm lt {};
  localtime_r(&tt, &lt);
  DateParts p;
  p.year = lt.tm_year + 1900;
  p.month = lt.tm_mon + 1;
  p.day = lt.tm_mday;
  p.hour = lt.tm_hour;
  p.minute = lt.tm_min;
  // tm_sec may be 60 on a leap second; it is held at 59 to stay within the minute.
  p.second = lt.tm_sec > 59 ? 59 : lt.tm_sec;
  p.millisecond = static_cast<int>(nanoseconds / 1000000);
  return EncodeDateTime(p);
}

int64_t UnixFromDateTime(TDateTime t) {
  DateParts p = DecodeDateTime(t);
  struct tm lt {};
  lt.tm_year = p.year - 1900;
  lt.tm_mon = p.month - 1;
  lt.tm_mday = p.day;
  lt.tm_hour = p.hour;
  lt.tm_min = p.minute;
  lt.tm_sec = p.second;
  // A negative value makes mktime work out whether daylight saving applies; zero would claim
  // standard time and shift summer times. Milliseconds are dropped, and mktime returns -1 when it
  // cannot represent the time.
  lt.tm_isdst = -1;
  return static_cast<int64_t>(mktime(&lt));
}

TDateTime NowDateTime() {
  struct timespec ts {};
  clock_gettime(CLOCK_REALTIME, &ts);
  return DateTimeFromUnix(ts.tv_sec, ts.tv_nsec);
}

uint32_t DosDateTimeFromUnix(int64_t seconds) {
  time_t tt = static_cast<time_t>(seconds);
  struct tm lt {};
  localtime_r(&tt, &lt);
  int year = lt.tm_year + 1900;
  if (year < 1980) return (0u << 25) | (1u << 21) | (1u << 16);  // 1 January 1980
  // The year field has seven bits, so 1980 + 127 = 2107 is the last year that fits.
  if (year > 2107) year = 2107;
  int sec = lt.tm_sec > 59 ? 59 : lt.tm_sec;
  // 17 May 2024 13:45:31 packs to 0x58B16DAF. Seconds are stored halved, so 31 becomes 15 and
  // reads back as 30.
  return (static_cast<uint32_t>(year - 1980) << 25) | (static_cast<uint32_t>(lt.tm_mon + 1) << 21) |
         (static_cast<uint32_t>(lt.tm_mday) << 16) | (static_cast<uint32_t>(lt.tm_hour) << 11) |
         (static_cast<uint32_t>(lt.tm_min) << 5) | static_cast<uint32_t>(sec / 2);
}

TDateTime DateTimeFromDos(uint32_t dos) {
  DateParts p;
  p.year = static_cast<int>((dos >> 25) & 0x7F) + 1980;
  p.month = static_cast<int>((dos >> 21) & 0x0F);
  p.day = static_cast<int>((dos >> 16) & 0x1F);
  p.hour = static_cast<int>((dos >> 11) & 0x1F);
  p.minute = static_cast<int>((dos >> 5) & 0x3F);
  p.second = static_cast<int>(dos & 0x1F) * 2;
  // Zero is the answer for an invalid value; no valid DOS date yields it, as the earliest year is
  // 1980. The month must be checked before it indexes the table below.
  if (p.month < 1 || p.month > 12 || p.day < 1 || p.hour > 23 || p.minute > 59 || p.second > 59)
    return 0.0;
  // A day past the end of its month (31 April, 30 February) is as invalid as
  // month 13; encoding it would silently give a day of the next month.
  static constexpr int kMonthDays[12] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leap = (p.year % 4 == 0 && p.year % 100 != 0) || p.year % 400 == 0;
  // The table allows 29 days in February, so a common year needs the extra test; 2100 is one,
  // being divisible by 100 but not by 400.
  if (p.day > kMonthDays[p.month - 1] || (p.month == 2 && p.day == 29 && !leap)) return 0.0;
  return EncodeDateTime(p);
}

uint32_t DosFromDateTime(TDateTime t) {
  DateParts p = DecodeDateTime(t);
  // Earlier dates become 1 January 1980 at midnight, the same floor as in DosDateTimeFromUnix.
  if (p.year < 1980) return (1u << 21) | (1u << 16);
  if (p.year > 2107) p.year = 2107;
  return (static_cast<uint32_t>(p.year - 1980) << 25) | (static_cast<uint32_t>(p.month) << 21) |
         (static_cast<uint32_t>(p.day) << 16) | (static_cast<uint32_t>(p.hour) << 11) |
         (static_cast<uint32_t>(p.minute) << 5) | static_cast<uint32_t>(p.second / 2);
}

std::string FormatLogTime(TDateTime t) {
  DateParts p = DecodeDateTime(t);
  char buf[16];
  std::snprintf(buf, sizeof buf, "%02d:%02d:%02d:%03d", p.hour, p.minute, p.second, p.millisecond);
  return buf;
}

// The steady clock does not follow changes to the system time. Its starting point is unspecified,
// so only differences between two results mean anything.
uint64_t TickCountMs() {
  using namespace std::chrono;
  return static_cast<uint64_t>(
      duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

}  // namespace platform
