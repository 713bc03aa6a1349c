/*
 * Checks the conversions between calendar parts, day numbers held in a double, Unix seconds and
 * packed 32-bit DOS stamps. Day number 0 is 30 December 1899 and the fraction is the time of day,
 * so values pass through EncodeDateTime and DecodeDateTime and are compared part by part. The Unix
 * and DOS conversions use local time, which is why the fixture sets TZ to UTC before a test body
 * runs and puts the old value back afterwards. TZ belongs to the whole process, so these tests
 * must not share it with other threads.
 */
#include "platform/date_time.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <ctime>

using platform::DateParts;

namespace {

// Runs every test of this file in one fixed zone, so local times are known.
class DateTimeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The text is copied into saved_ before setenv runs, because the pointer from getenv may
    // become invalid once the environment changes.
    const char* tz = std::getenv("TZ");
    saved_ = tz ? tz : "";
    // An unset TZ and an empty one mean different things to the C library, so had_ tells TearDown
    // whether to restore or to unset.
    had_ = tz != nullptr;
    setenv("TZ", "UTC", 1);
    // localtime_r is not required to read TZ again by itself, so tzset makes the change take
    // effect.
    tzset();
  }
  void TearDown() override {
    if (had_)
      setenv("TZ", saved_.c_str(), 1);
    else
      unsetenv("TZ");
    tzset();
  }

 private:
  std::string saved_;
  bool had_ = false;
};

DateParts Parts(int y, int mo, int d, int h = 0, int mi = 0, int s = 0, int ms = 0) {
  DateParts p;
  p.year = y;
  p.month = mo;
  p.day = d;
  p.hour = h;
  p.minute = mi;
  p.second = s;
  p.millisecond = ms;
  return p;
}

void ExpectSameParts(const DateParts& a, const DateParts& b) {
  EXPECT_EQ(a.year, b.year);
  EXPECT_EQ(a.month, b.month);
  EXPECT_EQ(a.day, b.day);
  EXPECT_EQ(a.hour, b.hour);
  EXPECT_EQ(a.minute, b.minute);
  EXPECT_EQ(a.second, b.second);
  EXPECT_EQ(a.millisecond, b.millisecond);
}

}  // namespace

TEST_F(DateTimeTest, KnownDayNumbers) {
  struct Case {
    DateParts parts;
    double value;
  } cases[] = {
      {Parts(1899, 12, 30), 0.0},
      {Parts(1899, 12, 31), 1.0},
      {Parts(1900, 1, 2), 3.0},
      {Parts(1970, 1, 1), 25569.0},
      {Parts(2000, 2, 29), 36585.0},
      {Parts(1899, 12, 30, 12), 0.5},
      {Parts(1899, 12, 30, 6), 0.25},
      // Before the epoch the time of day still counts forward from the day:
      // 29 December 1899 at 06:00 is -1.25.
      {Parts(1899, 12, 29, 6), -1.25},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    EXPECT_DOUBLE_EQ(platform::EncodeDateTime(c.parts), c.value);
    ExpectSameParts(platform::DecodeDateTime(c.value), c.parts);
  }
  EXPECT_DOUBLE_EQ(platform::kUnixEpochDays, 25569.0);
}

TEST_F(DateTimeTest, EncodeDecodeRoundTripKeepsMilliseconds) {
  const DateParts cases[] = {
      Parts(2024, 12, 31, 23, 59, 59, 999), Parts(1980, 1, 1),
      Parts(2107, 12, 31, 23, 59, 58),      Parts(1900, 3, 1, 0, 0, 0, 1),
      Parts(1850, 6, 15, 13, 14, 15, 16),
  };
  // Near day 45000 neighbouring doubles lie about 0.6 microseconds apart, so a decoded time can
  // fall just short of a whole millisecond. Decoding has to round, since cutting off would turn
  // some values into the millisecond before.
  for (const DateParts& p : cases) {
    SCOPED_TRACE(p.year);
    ExpectSameParts(platform::DecodeDateTime(platform::EncodeDateTime(p)), p);
  }
}

TEST_F(DateTimeTest, UnixConversionsInTheLocalZone) {
  EXPECT_DOUBLE_EQ(platform::DateTimeFromUnix(0), 25569.0);
  EXPECT_DOUBLE_EQ(platform::DateTimeFromUnix(86400 + 43200), 25570.5);
  // Nanoseconds become milliseconds.
  DateParts p = platform::DecodeDateTime(platform::DateTimeFromUnix(1, 250'000'000));
  EXPECT_EQ(p.second, 1);
  EXPECT_EQ(p.millisecond, 250);
  EXPECT_EQ(platform::UnixFromDateTime(platform::DateTimeFromUnix(1'700'000'000)), 1'700'000'000);
}

TEST_F(DateTimeTest, DosDateTimeLayoutAndRoundTrip) {
  // 2024-03-05 14:07:09 -> seconds stored halved, so 09 becomes 08.
  const int64_t unix_time = 1709647629;  // 2024-03-05 14:07:09 UTC
  const uint32_t dos = platform::DosDateTimeFromUnix(unix_time);
  // From the top bit the fields are 7 bits of year since 1980, 4 of month, 5 of day, 5 of hour, 6
  // of minute and 5 of half seconds; here 2024 is stored as 44 and second 9 as 9 / 2 = 4.
  EXPECT_EQ(dos >> 25, 2024u - 1980u);
  EXPECT_EQ((dos >> 21) & 0x0F, 3u);
  EXPECT_EQ((dos >> 16) & 0x1F, 5u);
  EXPECT_EQ((dos >> 11) & 0x1F, 14u);
  EXPECT_EQ((dos >> 5) & 0x3F, 7u);
  EXPECT_EQ(dos & 0x1F, 4u);
  const DateParts back = platform::DecodeDateTime(platform::DateTimeFromDos(dos));
  ExpectSameParts(back, Parts(2024, 3, 5, 14, 7, 8));
  EXPECT_EQ(platform::DosFromDateTime(platform::DateTimeFromDos(dos)), dos);
  // Odd and even seconds of one 2-second step give the same value.
  EXPECT_EQ(platform::DosDateTimeFromUnix(unix_time - 1), dos);
  EXPECT_NE(platform::DosDateTimeFromUnix(unix_time + 1), dos);
}

TEST_F(DateTimeTest, DosDateTimeLimits) {
  // Year field 0, month 1, day 1 and midnight make the earliest valid stamp; the 1970 dates below
  // are raised to it instead of wrapping in the year field.
  const uint32_t jan1980 = (1u << 21) | (1u << 16);
  EXPECT_EQ(platform::DosDateTimeFromUnix(0), jan1980);
  EXPECT_EQ(platform::DosFromDateTime(platform::EncodeDateTime(Parts(1970, 5, 5))), jan1980);
  EXPECT_DOUBLE_EQ(platform::DateTimeFromDos(jan1980), platform::EncodeDateTime(Parts(1980, 1, 1)));
}

TEST_F(DateTimeTest, InvalidDosValuesGiveZero) {
  auto dos = [](unsigned y, unsigned mo, unsigned d, unsigned h = 0, unsigned mi = 0) {
    return ((y - 1980) << 25) | (mo << 21) | (d << 16) | (h << 11) | (mi << 5);
  };
  const uint32_t cases[] = {
      0,                       // month 0, day 0
      dos(2020, 13, 1),        // month 13
      dos(2020, 4, 31),        // 31 April
      dos(2021, 2, 29),        // 29 February of a common year
      dos(2020, 1, 1, 24),     // hour 24
      dos(2020, 1, 1, 0, 60),  // minute 60
  };
  for (uint32_t v : cases) {
    SCOPED_TRACE(v);
    // 0.0 works as the error value because it is 30 December 1899, a date no DOS stamp can hold.
    EXPECT_EQ(platform::DateTimeFromDos(v), 0.0);
  }
  EXPECT_NE(platform::DateTimeFromDos(dos(2020, 2, 29)), 0.0);
}

TEST_F(DateTimeTest, FormatLogTimePadsEveryField) {
  EXPECT_EQ(platform::FormatLogTime(platform::EncodeDateTime(Parts(2024, 1, 1, 3, 4, 5, 6))),
            "03:04:05:006");
  EXPECT_EQ(platform::FormatLogTime(platform::EncodeDateTime(Parts(2024, 1, 1, 23, 59, 59, 999))),
            "23:59:59:999");
  EXPECT_EQ(platform::FormatLogTime(0.0), "00:00:00:000");
}

TEST_F(DateTimeTest, NowIsTheCurrentTime) {
  const double before = platform::DateTimeFromUnix(std::time(nullptr));
  const double now = platform::NowDateTime();
  // Within a day of the clock read just before (no timing assumption).
  EXPECT_GE(now, before - 1.0 / 86400.0);
  EXPECT_LT(now, before + 1.0);
}
