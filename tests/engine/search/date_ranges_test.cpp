/*
 * Checks how a date type number, up to two given dates and a current time become the From and To
 * bounds of a date filter. Range supplies a fixed afternoon in December 2026 as the default
 * current time, so the expected bounds can be written out exactly, and Passes applies such bounds
 * to sample dates. Only the last test reads the real clock, through GetDateRange, so it checks the
 * shape of the range and not its dates.
 */
#include "engine/search/date_ranges.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

TDateTime At(int y, int m, int d, int hh = 0, int mm = 0, int ss = 0) {
  platform::DateParts p;
  p.year = y, p.month = m, p.day = d, p.hour = hh, p.minute = mm, p.second = ss;
  return platform::EncodeDateTime(p);
}

// Both bounds are inclusive, and an inactive range lets every date through, whatever From and To
// hold.
bool Passes(const TSearchDateRange& r, TDateTime date) {
  return !r.Active || (r.From <= date && date <= r.To);
}

constexpr TDateTime kNoDate = -1.0;
// Tuesday, 15 December 2026, in the afternoon.
const TDateTime kNow = At(2026, 12, 15, 14, 30);
const TDateTime kToday = At(2026, 12, 15);

// The range starts active with the marker dates 123 and 456, so a test can tell a bound or flag
// that was written from one that was left alone.
TSearchDateRange Range(int type, TDateTime a, TDateTime b, TDateTime now = kNow) {
  TSearchDateRange r;
  r.From = 123;
  r.To = 456;
  r.Active = true;
  GetDateRangeAt(type, r, a, b, now);
  return r;
}

}  // namespace

TEST(DateRanges, ControlCounts) {
  // The index is the type. Types 7 to 9 use one given date and type 10 uses two, which matches
  // their counts of 2 and 3; numbers outside 1 to 10 have no controls.
  const int expected[] = {0, 1, 1, 1, 1, 1, 1, 2, 2, 2, 3, 0};
  for (int type = 0; type <= 11; ++type) EXPECT_EQ(DateTypeControlCount(type), expected[type]);
  EXPECT_EQ(DateTypeControlCount(-1), 0);
}

TEST(DateRanges, RangesOfEachType) {
  // Both dates carry a time of day on purpose: the expected bounds below start from midnight, so 3
  // November 17:05 must count as the whole of 3 November.
  const TDateTime b = At(2026, 11, 3, 17, 5);
  const TDateTime a = At(2026, 10, 20, 9);
  struct Case {
    int type;
    double from, to;
  } cases[] = {
      {2, kToday, kToday + kEndOfDay},
      {3, kToday - kEndOfDay, kToday},
      {4, kToday - 1, kToday + kEndOfDay},  // Tuesday: from Monday
      {5, At(2026, 12, 1), kToday + kEndOfDay},
      {6, At(2026, 1, 1), kToday + kEndOfDay},
      {7, At(2026, 11, 3), At(2026, 11, 3) + kEndOfDay},
      {8, At(2026, 11, 3) + kEndOfDay, kToday + kEndOfDay},
      {9, 1.0, At(2026, 11, 3)},
      {10, At(2026, 10, 20), At(2026, 11, 3) + kEndOfDay},
  };
  for (const Case& c : cases) {
    const TSearchDateRange r = Range(c.type, a, b);
    EXPECT_TRUE(r.Active) << c.type;
    EXPECT_DOUBLE_EQ(r.From, c.from) << c.type;
    EXPECT_DOUBLE_EQ(r.To, c.to) << c.type;
  }
}

TEST(DateRanges, InactiveWithoutTheDatesATypeNeedsOrForOtherTypes) {
  const TDateTime b = At(2026, 11, 3);
  struct Case {
    int type;
    TDateTime a, b;
  } cases[] = {
      {1, b, b},    {0, b, b},       {11, b, b},       {-3, b, b},     {7, b, kNoDate},
      {8, b, -1.5}, {9, b, kNoDate}, {10, kNoDate, b}, {10, b, -1.25},
  };
  // A date is missing when its whole part is -1, so -1.5 and -1.25 count as missing just like
  // kNoDate. Types 7 to 9 need b, and type 10 needs both dates.
  for (const Case& c : cases) {
    const TSearchDateRange r = Range(c.type, c.a, c.b);
    EXPECT_FALSE(r.Active) << c.type;
    EXPECT_TRUE(Passes(r, At(2030, 1, 1))) << c.type;
  }
  // Type 1 leaves the dates as they were.
  const TSearchDateRange any = Range(1, b, b);
  EXPECT_EQ(any.From, 123);
  EXPECT_EQ(any.To, 456);
  // A date whose whole part is 0 or -2 is a given date, not a missing one.
  EXPECT_TRUE(Range(7, kNoDate, -0.5).Active);
}

TEST(DateRanges, ThisWeekStartsOnMonday) {
  const TSearchDateRange monday = Range(4, kNoDate, kNoDate, At(2026, 12, 14, 8));
  EXPECT_DOUBLE_EQ(monday.From, At(2026, 12, 14));
  EXPECT_DOUBLE_EQ(monday.To, At(2026, 12, 14) + kEndOfDay);
  // Sunday is the last day of the week, so the range reaches back six days, from the 20th to the
  // 14th.
  const TSearchDateRange sunday = Range(4, kNoDate, kNoDate, At(2026, 12, 20, 23));
  EXPECT_DOUBLE_EQ(sunday.From, At(2026, 12, 14));
  const TSearchDateRange old_monday = Range(4, kNoDate, kNoDate, At(1900, 1, 1, 12));
  EXPECT_DOUBLE_EQ(old_monday.From, At(1900, 1, 1));
}

TEST(DateRanges, WhichDocumentsPass) {
  const TDateTime day_b = At(2026, 11, 3);
  const TSearchDateRange today = Range(2, kNoDate, kNoDate);
  EXPECT_TRUE(Passes(today, At(2026, 12, 15, 0, 0, 0)));
  EXPECT_TRUE(Passes(today, At(2026, 12, 15, 23, 59, 59)));
  EXPECT_FALSE(Passes(today, At(2026, 12, 16)));
  EXPECT_FALSE(Passes(today, At(2026, 12, 14, 23, 59, 59)));

  // The range is the current midnight minus kEndOfDay up to that midnight. As kEndOfDay is a
  // little less than 1, the first midnight falls just outside and the last one just inside.
  const TSearchDateRange yesterday = Range(3, kNoDate, kNoDate);
  EXPECT_TRUE(Passes(yesterday, At(2026, 12, 14, 12)));
  EXPECT_FALSE(Passes(yesterday, At(2026, 12, 14)));  // midnight starting yesterday
  EXPECT_TRUE(Passes(yesterday, kToday));

  // The half day in the given date is dropped: the range opens at the end of 3 November, so 18:00
  // that day is still too early.
  const TSearchDateRange after = Range(8, kNoDate, day_b + 0.5);
  EXPECT_FALSE(Passes(after, day_b + 0.75));
  EXPECT_TRUE(Passes(after, day_b + 1));
  EXPECT_TRUE(Passes(after, kNow));
  EXPECT_FALSE(Passes(after, At(2026, 12, 16, 1)));  // after today

  const TSearchDateRange before = Range(9, kNoDate, day_b + 0.5);
  EXPECT_FALSE(Passes(before, day_b + 0.25));
  EXPECT_TRUE(Passes(before, day_b - 0.01));

  const TSearchDateRange between = Range(10, At(2026, 11, 1), day_b);
  EXPECT_TRUE(Passes(between, At(2026, 11, 1)));
  EXPECT_TRUE(Passes(between, At(2026, 11, 3, 23, 59, 59)));
  EXPECT_FALSE(Passes(between, At(2026, 11, 4)));

  // Swapped dates are not put in order. From lies on 3 November and To at the end of 1 November,
  // so the range is active but no date can satisfy both bounds.
  const TSearchDateRange reversed = Range(10, day_b, At(2026, 11, 1));
  EXPECT_TRUE(reversed.Active);
  for (double d = At(2026, 10, 30); d < At(2026, 11, 6); d += 0.25)
    EXPECT_FALSE(Passes(reversed, d)) << d;
}

TEST(DateRanges, TheClockVariantUsesTheCurrentDate) {
  TSearchDateRange r;
  GetDateRange(2, r, kNoDate, kNoDate);
  EXPECT_TRUE(r.Active);
  // These checks hold on whatever day the test runs: the range spans one day and begins at a
  // midnight, which is a whole number.
  EXPECT_NEAR(r.To - r.From, kEndOfDay, 1e-9);
  EXPECT_EQ(r.From, std::trunc(r.From));
}
