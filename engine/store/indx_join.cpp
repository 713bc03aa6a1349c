// TIndxStore: when a segment join is due, and the join itself (TSegmentJoin,
// engine/store/segment_join.h): the main pair "_w"/"_c" merged into the join
// pair "_w_j"/"_c_j", the result swapped in and the main pair emptied.
#include <cmath>
#include <string>

#include "engine/store/indx_store.h"
#include "engine/store/segment_join.h"

bool TIndxStore::JoinDue() {
  if (Join.JoinBase > 0 && Join.firstjoin == 0) {
    Log("[INDX_PROC_WORDS_TO_FILE] First Join Decision", TIndxLog::kDetail);
    return Join.LastSaveSeconds / Join.JoinBase > 3;
  }
  if (Join.firstjoin > 0) {
    Log(
        [&] {
          return "[INDX_PROC_WORDS_TO_FILE] Next Join Decision, hist_count=" +
                 std::to_string(Join.hist_count);
        },
        TIndxLog::kDetail);
    double v = static_cast<double>(Join.sumjoin) * 11.0 / 13.0 +
               static_cast<double>(Join.firstjoin) * static_cast<double>(Join.historyjointcount);
    return static_cast<int64_t>(std::nearbyint(v)) == Join.hist_count;
  }
  return false;
}

void TIndxStore::NEW_INDX_JOIN(TIndxBaseThread* Thread, double& Seconds, bool& Aborted) {
  TSegmentJoin join(*this, Thread);
  join.Run();
  Seconds = join.Seconds();
  Aborted = join.Aborted();
}
