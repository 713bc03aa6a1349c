/*
 * Puts the connection's result in weight or date order and records the order in SortState.
 * SortResult tests for an empty result under the lock, releases it, then calls one of two sorts
 * that take the lock again. The weight sort leaves the work to the result's own Sort; the date
 * sort builds {row, date} keys, sorts those and has ApplyOrder move the items to match.
 */
#include "engine/search/result_sort.h"

#include <cmath>
#include <exception>
#include <mutex>
#include <vector>

#include "engine/common/indx_conf_base.h"
#include "engine/common/indx_fields.h"
#include "engine/common/indx_types.h"
#include "engine/common/m3_array.h"
#include "engine/common/path_helpers.h"
#include "engine/common/quick_sort.h"
#include "engine/search/indx_search.h"
#include "engine/search/indx_search_side.h"
#include "engine/store/search_docs_memory.h"

void SortKeysQuick(std::vector<TNumKey>& Keys, int32_t Lo, int32_t Hi, bool Descending) {
  MiddlePivotQuickSort(
      Keys.data(), Lo, Hi, [](const TNumKey& k) { return k.Key; },
      [Descending](double x, double p) {
        // With Descending a smaller key counts as the later one: x = 5 against p = 9 gives 1, so 9
        // comes first.
        if (x < p) return Descending ? 1 : -1;
        if (x > p) return Descending ? -1 : 1;
        return 0;
      });
}

// NaN is neither less nor greater than a pivot, so the comparison would call it equal to every
// key.
double FiniteOrZero(double Value) {
  return std::isfinite(Value) ? Value : 0.0;
}

double TableDate(TIndxSearchSide& Indx, int32_t DocId) {
  TSearchDocRec rec;
  int32_t index = -1;
  if (!Indx.Face().GetSearchDocs().FindDocById(DocId, rec, index)) return 0.0;
  return FiniteOrZero(rec.Date);
}

namespace {

void SortDatesDesc(std::vector<TNumKey>& Keys) {
  SortKeysQuick(Keys, 0, static_cast<int32_t>(Keys.size()) - 1, true);
}

}  // namespace

void SortResult(TIndxSearchSide& Indx, TIndx_Search& Connection, int SortOrder) {
  {
    platform::RecursiveLockGuard lock(Connection.Lock);
    if (Connection.Result.Count() == 0) return;
  }
  if (SortOrder == 1)
    SortByWeight(Indx, Connection, true);
  else if (SortOrder == 2)
    SortByDate(Indx, Connection);
}

void SortByWeight(TIndxSearchSide& /*Indx*/, TIndx_Search& Connection, bool Descending) {
  // In memory only; under the lock, as other threads read the result under
  // it.
  platform::RecursiveLockGuard lock(Connection.Lock);
  // Tested again, as the result may have changed since SortResult released the lock.
  if (Connection.Result.Count() == 0) return;
  Connection.Result.Sort(TFindDocsOrder::ByWeight, -1, -1, Descending);
  Connection.SortState = 1;
}

void SortByDate(TIndxSearchSide& Indx, TIndx_Search& Connection) {
  // The document table and the result are in memory: the whole sort runs
  // under the lock.
  platform::RecursiveLockGuard lock(Connection.Lock);
  TFINDDOCS& result = Connection.Result;
  const int32_t n = result.Count();
  if (n > 1) {
    try {
      std::vector<TNumKey> keys(static_cast<size_t>(n));
      // Dates 10, 30, 20 sort to rows 1, 2, 0, so old row 1 becomes item 0.
      for (int32_t i = 0; i < n; ++i)
        keys[static_cast<size_t>(i)] = {i, TableDate(Indx, result.Item(i).DocId)};
      SortDatesDesc(keys);
      ApplyOrder(result, n, [&keys](int32_t i) { return keys[static_cast<size_t>(i)].Row; });
    } catch (const std::exception&) {
      // Out of memory for the keys: the result keeps its order.
      ConfLog(Indx.GetConf(), "Exception TIndx.SortByDate", TIndxLog::kError);
      // Skips SortState = 2, as no date order was applied.
      return;
    }
  }
  Connection.SortState = 2;
}
