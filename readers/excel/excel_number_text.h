// The general floating-point text of a number as the readers give cell
// values and formula constants: up to 15 significant digits, "." as the
// decimal separator whatever the locale, fixed notation from 0.00001 up to
// below 1E15, else a mantissa and a bare exponent ("1.5E-7", "1E20").
#pragma once

#include <string>

std::string FormatGeneralFloat(double Value);
// Appends the same text to Out (no temporary string).
void AppendGeneralFloat(std::string& Out, double Value);
