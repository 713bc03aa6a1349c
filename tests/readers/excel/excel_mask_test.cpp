// Number formats tell date and time formats from number formats: date and
// time letters, elapsed times and am/pm make a date, a digit before the
// first decimal point makes a number, quoted and escaped text and colours
// count for nothing; only the first section decides.
#include "readers/excel/excel_mask.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(ExcelMaskTest, DateAndTimeFormatsAreTold) {
  const std::pair<const char*, bool> cases[] = {
      {"General", false},       {"0.00", false},
      {"#,##0", false},         {"0%", false},
      {"0.00E+00", false},      {"yyyy-mm-dd", true},
      {"yyyy\\-mm\\-dd", true}, {"d/m/yy", true},
      {"dddd", true},           {"mmm yyyy", true},
      {"h:mm AM/PM", true},     {"h:mm:ss a/p", true},
      {"[h]:mm:ss", true},      {"[SS]", true},
      {"mm:ss.0", true},        {"0.0 \"days\"", false},
      {"\"Date\" 0", false},    {"\\d0", false},
      {"[Red]0.00", false},     {"[Blue]dd/mm", true},
      {"0;[Red]-0", false},     {"yyyy;0.00", true},
      {";yyyy", false},  // an empty first section
      {"_(* #,##0_)", false},   {"", false},
  };
  for (const auto& [format, date] : cases) {
    SCOPED_TRACE(format);
    TExcelMask mask;
    EXPECT_TRUE(mask.Parse(format));
    EXPECT_EQ(mask.IsDate(), date);
  }
}

TEST(ExcelMaskTest, SectionsAndMinutes) {
  TExcelMask mask;
  ASSERT_TRUE(mask.Parse("0.00;\"a;b\";yyyy;@;ignored"));
  EXPECT_EQ(mask.Sections[0].Tokens.size(), 4u);
  EXPECT_EQ(mask.Sections[1].Tokens.size(), 1u);  // the quoted ";" stays inside
  EXPECT_EQ(mask.Sections[1].Tokens[0].Text, "a;b");
  EXPECT_TRUE(mask.Sections[2].Flags & TExcelMask::kDateTimeFlag);
  // "m" after an hour, and "m" before seconds, are minutes.
  ASSERT_TRUE(mask.Parse("hh:mm"));
  EXPECT_EQ(mask.Sections[0].Tokens.back().Kind, TExcelMask::kMinute2);
  ASSERT_TRUE(mask.Parse("m:ss"));
  EXPECT_EQ(mask.Sections[0].Tokens.front().Kind, TExcelMask::kMinute);
  ASSERT_TRUE(mask.Parse("h AM/PM"));
  EXPECT_EQ(mask.Sections[0].Tokens.front().Kind, TExcelMask::kHour12);
  // A format of 256 characters or more is refused.
  EXPECT_FALSE(mask.Parse(std::string(256, '0')));
  EXPECT_FALSE(mask.IsDate());
  EXPECT_TRUE(mask.Parse(std::string(255, '0')));
}

}  // namespace
