// The date filter of a search from the main window's date choice: a date
// type (the position in its date list + 1) and up to two dates become a
// TSearchDateRange over the documents' modification dates (local
// TDateTime: days since 30 December 1899, the time of day as the fraction).
//
// Types: 1 any date, 2 today, 3 yesterday, 4 this week (from Monday),
// 5 this month, 6 this year, 7 on date B, 8 after date B (up to the end of
// today), 9 before date B, 10 from date A to the end of date B. A date whose
// whole part is -1 means that none was given; a type that needs a missing
// date, and any type outside 2 to 10, leaves the range inactive (every
// document passes). Pure functions, safe from any thread.
#pragma once

#include "engine/common/search_date_range.h"
#include "platform/date_time.h"

// The end of a day as a fraction (23:59:59.99999).
inline constexpr double kEndOfDay = 0.9999999999;

// How many date fields the main window shows for Type, plus one: 1 for
// types 1 to 6, 2 for types 7 to 9, 3 for type 10, 0 for anything else. The
// smart-folder file stores dates by it too.
int DateTypeControlCount(int Type);

// Range for Type with the dates A and B, relative to the current local date.
void GetDateRange(int Type, TSearchDateRange& Range, TDateTime A, TDateTime B);
// The same relative to the moment Now (for callers that fix the clock).
void GetDateRangeAt(int Type, TSearchDateRange& Range, TDateTime A, TDateTime B, TDateTime Now);
