// The hits of a UTF-8 value (1-based byte positions and byte lengths, as the
// search side gives them) as ranges of the value's QString (UTF-16 indexes),
// which is what Qt draws. Hits outside the value, overlapping an earlier
// hit or cutting a character are trimmed or dropped. Pure, any thread.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "engine/readback/text_hits.h"

struct TTextHitSpan {
  int Start = 0;   // UTF-16 index
  int Length = 0;  // UTF-16 units
  uint8_t Color = 0;
  bool operator==(const TTextHitSpan&) const = default;
};

std::vector<TTextHitSpan> HitSpans(std::string_view Utf8, const std::vector<THitRec>& Hits);

// The hit colour index (1..Count) of a hit's colour number: numbers wrap
// around the configured colours.
int HitColorIndex(int Color, int Count);
