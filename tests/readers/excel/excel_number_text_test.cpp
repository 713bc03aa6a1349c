// The general form of numbers: 15 significant digits, "." as the decimal
// separator, fixed notation from 0.00001 to below 1E15, else a mantissa and
// a bare exponent; each text is made afresh (no digits of the number before).
#include "readers/excel/excel_number_text.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

namespace {

TEST(ExcelNumberTextTest, NumbersInTheGeneralForm) {
  const std::pair<double, const char*> cases[] = {
      {0, "0"},
      {-0.0, "0"},
      {1, "1"},
      {-42, "-42"},
      {1234.5, "1234.5"},
      {0.125, "0.125"},
      {-12.34, "-12.34"},
      // After a longer text the exponent is read afresh.
      {1, "1"},
      {1.23, "1.23"},
      {5, "5"},
      {1.0 / 3, "0.333333333333333"},
      {2.0 / 3, "0.666666666666667"},
      {0.1 + 0.2, "0.3"},
      {123456789012, "123456789012"},
      {999999999999999, "999999999999999"},
      {1e15, "1E15"},
      {1.5e20, "1.5E20"},
      {0.00001, "0.00001"},
      {0.0000123, "0.0000123"},
      {1.5e-7, "1.5E-7"},
      {-2.5e-300, "-2.5E-300"},
      {45366, "45366"},
  };
  for (const auto& [value, text] : cases) {
    SCOPED_TRACE(text);
    EXPECT_EQ(FormatGeneralFloat(value), text);
  }
  std::string out = "x ";
  AppendGeneralFloat(out, 7.5);
  EXPECT_EQ(out, "x 7.5");
  EXPECT_EQ(FormatGeneralFloat(std::numeric_limits<double>::infinity()), "INF");
  EXPECT_EQ(FormatGeneralFloat(std::nan("")), "NAN");
}

}  // namespace
