// The engine's middle-pivot quicksort, shared by the result sets and the
// result-list sorts. Each partition step is the classic one (pivot = the
// middle item's key, scan from both ends, swap); the smaller side is sorted
// by recursion and the larger one by the loop, which bounds the stack depth
// without changing the order the procedure leaves equal items in. The order
// of equal keys is therefore that of this exact procedure, which callers and
// their tests rely on: it is not a stable sort.
#pragma once

#include <cstdint>
#include <utility>

// Sorts a[Lo..Hi] (inclusive). Key(item) gives an item's key; Before(x, p)
// is negative when key x sorts before the pivot key p, positive when after,
// 0 when equal.
template <typename T, typename KeyOf, typename Compare>
void MiddlePivotQuickSort(T* a, int32_t Lo, int32_t Hi, const KeyOf& Key, const Compare& Before) {
  while (Lo < Hi) {
    const auto pivot = Key(a[Lo + (Hi - Lo) / 2]);
    int32_t i = Lo;
    int32_t j = Hi;
    do {
      while (Before(Key(a[i]), pivot) < 0) ++i;
      while (Before(Key(a[j]), pivot) > 0) --j;
      if (i <= j) {
        std::swap(a[i], a[j]);
        ++i;
        --j;
      }
    } while (i <= j);
    if (j - Lo < Hi - i) {
      if (Lo < j) MiddlePivotQuickSort(a, Lo, j, Key, Before);
      Lo = i;
    } else {
      if (i < Hi) MiddlePivotQuickSort(a, i, Hi, Key, Before);
      Hi = j;
    }
  }
}
