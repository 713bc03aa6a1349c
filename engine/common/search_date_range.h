// TSearchDateRange: the date filter of one search: documents dated from
// From to To (days since 30 December 1899, both ends included) pass while
// Active is set; with Active clear every document passes.
#pragma once

struct TSearchDateRange {
  double From = 0.0;
  double To = 0.0;
  bool Active = false;
};
