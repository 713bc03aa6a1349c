// TExcelFunctions: the built-in worksheet functions of the BIFF formula
// tokens, indexed by function number 0 to 356: the name and the fixed
// argument count (used by the fixed-argument function token only).
// Entries that stand for add-in or macro slots carry their own number as
// their name.
#pragma once

#include <cstdint>

struct TExcelFunction {
  uint8_t ArgCount;
  const char* Name;
};

constexpr int kExcelFunctionCount = 357;
extern const TExcelFunction TExcelFunctions[kExcelFunctionCount];
