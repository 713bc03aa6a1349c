// Intersection probes the other sets' hashes from the greatest current id;
// union merges by the smallest current id; difference probes the negative
// set until it holds no larger id.
#include "engine/search/set_operations.h"

#include <algorithm>
#include <cstdint>

namespace {

// Common ending of the three operations: an empty result becomes null and leaves owned empty,
// otherwise ownership moves to owned and the returned pointer lives as long as it does.
TFINDDOCS* Finish(std::unique_ptr<TFINDDOCS>& result, std::unique_ptr<TFINDDOCS>& owned) {
  if (!result || result->Count() == 0) {
    owned.reset();
    return nullptr;
  }
  owned = std::move(result);
  return owned.get();
}

void AddPlain(TFINDDOCS& set, int32_t doc_id) {
  TFindDocItem item;
  item.DocId = doc_id;
  set.Add(item, true);
}

}  // namespace

// Example: {1,5,9} and {5,7,9}. The current ids 1 and 5 give m = 5, found in the first set and
// added; the cursors move on to 9 and 7, m = 9 is found in the second set and added, and the first
// set is then at its end.
TFINDDOCS* AndDocs(const std::vector<TFINDDOCS*>& Sets, std::unique_ptr<TFINDDOCS>& Owned) {
  Owned.reset();
  if (Sets.empty()) return nullptr;
  if (Sets.size() == 1) return Sets[0];
  int32_t smallest = INT32_MAX;
  for (TFINDDOCS* s : Sets) {
    if (!s || s->Count() == 0) return nullptr;
    s->Cursor = 0;
    // The intersection cannot be larger than its smallest input, which bounds the space to
    // reserve.
    smallest = std::min(smallest, s->Count());
  }
  auto result = std::make_unique<TFINDDOCS>();
  if (!result->SetSize(smallest, TFINDDOCS::kNoPositions, true)) return nullptr;
  const size_t n = Sets.size();
  for (;;) {
    // The greatest current id is the lowest one that can still be common to all sets, as the set
    // holding it has nothing smaller left.
    size_t top = 0;
    int32_t m = Sets[0]->Item(Sets[0]->Cursor).DocId;
    for (size_t i = 1; i < n; ++i) {
      int32_t id = Sets[i]->Item(Sets[i]->Cursor).DocId;
      if (id > m) {
        m = id;
        top = i;
      }
    }
    size_t matched = 0;
    bool exhausted = false;
    for (size_t i = 0; i < n && !exhausted; ++i) {
      if (i == top) continue;
      int32_t index = -1;
      if (!Sets[i]->Find(m, index)) {
        exhausted = true;
      } else if (index >= 0) {
        Sets[i]->Cursor = index;
        ++matched;
      }
    }
    if (exhausted) break;
    if (matched == n - 1) AddPlain(*result, m);
    bool done = false;
    // Each set steps past its current item, matched or not: an unmatched current id is below m and
    // cannot be common. A set already on its last item ends the work.
    for (TFINDDOCS* s : Sets) {
      if (s->Cursor >= s->Count() - 1) {
        done = true;
        break;
      }
      ++s->Cursor;
    }
    if (done) break;
  }
  return Finish(result, Owned);
}

TFINDDOCS* OrDocs(const std::vector<TFINDDOCS*>& Sets, std::unique_ptr<TFINDDOCS>& Owned) {
  Owned.reset();
  std::vector<TFINDDOCS*> in;
  for (TFINDDOCS* s : Sets)
    if (s && s->Count() > 0) in.push_back(s);
  if (in.empty()) return nullptr;
  if (in.size() == 1) return in[0];
  // Summed in 64 bits so that large sets cannot overflow before the cap is applied.
  int64_t total = 0;
  for (TFINDDOCS* s : in) {
    s->Cursor = 0;
    total += s->Count();
  }
  auto result = std::make_unique<TFINDDOCS>();
  if (!result->SetSize(static_cast<int32_t>(std::min<int64_t>(total, TFINDDOCS::kMaxItems)),
                       TFINDDOCS::kNoPositions, true))
    return nullptr;
  for (;;) {
    bool any = false;
    int32_t m = 0;
    for (TFINDDOCS* s : in) {
      if (s->Cursor > s->Count() - 1) continue;
      int32_t id = s->Item(s->Cursor).DocId;
      if (!any || id < m) m = id;
      any = true;
    }
    if (!any) break;
    AddPlain(*result, m);
    // Every set standing on m advances, so a shared id is added once: {1,4} and {4,6} give 1, 4,
    // 6.
    for (TFINDDOCS* s : in)
      if (s->Cursor <= s->Count() - 1 && s->Item(s->Cursor).DocId == m) ++s->Cursor;
  }
  return Finish(result, Owned);
}

TFINDDOCS* NotDocs(TFINDDOCS* Positive, TFINDDOCS* Negative, std::unique_ptr<TFINDDOCS>& Owned) {
  Owned.reset();
  if (!Positive) return nullptr;
  if (!Negative) return Positive;
  auto result = std::make_unique<TFINDDOCS>();
  if (!result->SetSize(std::max(Positive->Count(), 1), TFINDDOCS::kNoPositions, true))
    return nullptr;
  // Positive ascends, so once Negative has nothing at or beyond an id, the later ids need no
  // probe. {1,4,9} without {4,6} keeps 1, drops 4, and at 9 stops probing.
  bool negative_left = true;
  for (int32_t i = 0; i < Positive->Count(); ++i) {
    int32_t id = Positive->Item(i).DocId;
    if (negative_left) {
      int32_t index = -1;
      if (!Negative->Find(id, index)) {
        negative_left = false;
      } else if (index >= 0) {
        continue;
      }
    }
    AddPlain(*result, id);
  }
  return Finish(result, Owned);
}
