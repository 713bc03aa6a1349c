/*
 * Gives a double a locale-independent text by letting std::to_chars round once to 15 significant
 * digits and then laying the digits out again in fixed or exponent form.
 */
#include "readers/excel/excel_number_text.h"

#include <charconv>
#include <cmath>

void AppendGeneralFloat(std::string& Out, double Value) {
  if (std::isnan(Value)) {
    Out += "NAN";
    return;
  }
  if (std::isinf(Value)) {
    Out += Value < 0 ? "-INF" : "INF";
    return;
  }
  // Also catches negative zero, which would otherwise come out as "-0".
  if (Value == 0) {
    Out += '0';
    return;
  }
  // d.dddddddddddddde[+-]x: 15 significant digits, rounded once.
  char buf[40];
  const auto r = std::to_chars(buf, buf + sizeof buf, Value, std::chars_format::scientific, 14);
  const char* p = buf;
  const char* end = r.ptr;
  bool negative = false;
  if (*p == '-') {
    negative = true;
    ++p;
  }
  char digits[16];
  int nd = 0;
  for (; p < end && *p != 'e'; ++p)
    if (*p != '.') digits[nd++] = *p;
  // The exponent ends where to_chars stopped (the buffer is not terminated).
  int exponent = 0;
  const char* e = p + 1;
  // std::from_chars accepts a minus sign but no plus, so "+05" must lose its plus first or the
  // exponent would stay 0.
  if (e < end && *e == '+') ++e;
  std::from_chars(e, end, exponent);
  while (nd > 1 && digits[nd - 1] == '0') --nd;
  if (negative) Out += '-';
  if (exponent >= -5 && exponent < 15) {
    if (exponent < 0) {
      Out += "0.";
      Out.append(static_cast<size_t>(-exponent - 1), '0');
      Out.append(digits, static_cast<size_t>(nd));
    } else {
      // Places past the kept digits are zeros: 1200 is held as "12" with exponent 3, so i = 2 and
      // i = 3 add "00".
      for (int i = 0; i <= exponent; ++i) Out += i < nd ? digits[i] : '0';
      if (nd > exponent + 1) {
        Out += '.';
        Out.append(digits + exponent + 1, static_cast<size_t>(nd - exponent - 1));
      }
    }
    return;
  }
  Out += digits[0];
  if (nd > 1) {
    Out += '.';
    Out.append(digits + 1, static_cast<size_t>(nd - 1));
  }
  Out += 'E';
  Out += std::to_string(exponent);
}

std::string FormatGeneralFloat(double Value) {
  std::string s;
  AppendGeneralFloat(s, Value);
  return s;
}
