// TJoinCounters: what decides when a segment join is due, as one record: the
// join base, the seconds of the last merge and the five counters the joins
// keep. The store holds one (changed only under its full lock, so a search
// reads it safely holding its connection's lock alone); the header "_i" and
// the swap journal "_jr" write and read all of it but LastSaveSeconds, field
// by field (engine/store/index_files_format.h).
#pragma once

#include <cstdint>

struct TJoinCounters {
  double JoinBase = -2.0;
  // The time the last merge took, in seconds without its idle waits; kept
  // in memory only.
  double LastSaveSeconds = 0;
  int32_t historyjointcount = 0;
  int32_t hist_count = 0;
  int32_t sumjoin = 0;
  int32_t sumjoinstep = 1;
  int32_t firstjoin = 0;

  // Takes what the header and the journal hold from Stored, keeping the
  // seconds of the last merge.
  void TakeStored(const TJoinCounters& Stored) {
    const double seconds = LastSaveSeconds;
    *this = Stored;
    LastSaveSeconds = seconds;
  }
};
