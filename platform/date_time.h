// Local date-times as the system keeps them: TDateTime is a day count since
// 30 December 1899 (local time) with the time of day as the fraction; DOS
// date-times are the packed 32-bit local values with 2-second resolution.
// Conversions go through localtime_r/mktime; nothing depends on the locale.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>

using TDateTime = double;

namespace platform {

// Broken-down local date and time.
struct DateParts {
  int year = 1899, month = 12, day = 30;
  int hour = 0, minute = 0, second = 0, millisecond = 0;
};

// Days from 30 December 1899 to 1 January 1970.
constexpr double kUnixEpochDays = 25569.0;

TDateTime NowDateTime();
// A moment given as seconds and nanoseconds since the Unix epoch, in local time.
TDateTime DateTimeFromUnix(int64_t seconds, int64_t nanoseconds = 0);
// The Unix time of a local TDateTime (seconds, fractions dropped).
int64_t UnixFromDateTime(TDateTime t);

TDateTime EncodeDateTime(const DateParts& p);
DateParts DecodeDateTime(TDateTime t);

// DOS date-time: bits 25-31 year - 1980, 21-24 month, 16-20 day, 11-15 hour,
// 5-10 minute, 0-4 second / 2.
uint32_t DosDateTimeFromUnix(int64_t seconds);
// 0.0 for a value that is no real date and time (month 13, 30 February).
TDateTime DateTimeFromDos(uint32_t dos);
uint32_t DosFromDateTime(TDateTime t);

// "hh:nn:ss:zzz" of the local time of day (the log's time stamp).
std::string FormatLogTime(TDateTime t);

// Milliseconds of a steady clock, for intervals (the system's tick count).
uint64_t TickCountMs();

}  // namespace platform
