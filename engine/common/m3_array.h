// TM3Array: a growable array of pointers with a stable bottom-up merge sort
// that merges three runs at a time (run length 1, 3, 9, ...). The column sort
// of the result list keeps its row records here. The array does not own what
// the pointers point to. The capacity grows in steps of 8,192 entries (the
// real allocation grows geometrically). Not thread-safe.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

template <class T>
class TM3Array {
 public:
  static constexpr size_t kGrowStep = 8192;

  // Appends P and returns its index.
  size_t Add(T* P) {
    if (items_.size() == capacity_) Grow();
    items_.push_back(P);
    return items_.size() - 1;
  }

  T* GetItem(size_t Index) const { return items_[Index]; }
  size_t Count() const { return items_.size(); }
  size_t Capacity() const { return capacity_; }

  // Count 0, both arrays freed, capacity 0.
  void Clear() {
    std::vector<T*>().swap(items_);
    std::vector<T*>().swap(buffer_);
    capacity_ = 0;
  }

  // Sorts by Compare(P, Q), an integer that is positive when *P sorts after
  // *Q. Stable: of equal elements the earlier one stays first.
  template <class Compare>
  void Sort(Compare&& compare) {
    const size_t count = items_.size();
    buffer_.resize(count);
    size_t run = 1;
    do {
      for (size_t group = 0; group < count; group += 3 * run) {
        Cursor a = MakeRun(group, run, count);
        Cursor b = MakeRun(group + run, run, count);
        Cursor c = MakeRun(group + 2 * run, run, count);
        MergeRuns(a, b, c, group, compare);
      }
      items_.swap(buffer_);
      run *= 3;
    } while (run < count);
  }

 private:
  // One run being merged: items [Pos, Stop) of the item array.
  struct Cursor {
    size_t Pos = 0;
    size_t Stop = 0;
    bool Valid() const { return Pos < Stop; }
  };

  static Cursor MakeRun(size_t start, size_t length, size_t count) {
    Cursor c;
    if (start < count) {
      c.Pos = start;
      c.Stop = std::min(count, start + length);
    }
    return c;
  }

  void SetCapacity(size_t capacity) {
    capacity_ = capacity;
    const size_t real = std::max(capacity, items_.capacity() * 2);
    items_.reserve(real);
    buffer_.reserve(real);
  }

  void Grow() { SetCapacity(capacity_ + kGrowStep); }

  template <class Compare>
  void MergeRuns(Cursor& a, Cursor& b, Cursor& c, size_t out, Compare& compare) {
    auto take = [&](Cursor& r) { buffer_[out++] = items_[r.Pos++]; };
    auto cmp = [&](const Cursor& x, const Cursor& y) {
      return compare(items_[x.Pos], items_[y.Pos]);
    };
    while (a.Valid() && b.Valid() && c.Valid()) {
      if (cmp(a, b) > 0) {
        if (cmp(b, c) > 0)
          take(c);
        else
          take(b);
      } else {
        if (cmp(a, c) > 0)
          take(c);
        else
          take(a);
      }
    }
    auto merge_two = [&](Cursor& x, Cursor& y) {
      while (x.Valid() && y.Valid()) {
        if (cmp(x, y) > 0)
          take(y);
        else
          take(x);
      }
    };
    merge_two(a, b);
    merge_two(b, c);
    merge_two(a, c);
    while (a.Valid()) take(a);
    while (b.Valid()) take(b);
    while (c.Valid()) take(c);
  }

  std::vector<T*> items_;
  std::vector<T*> buffer_;
  size_t capacity_ = 0;
};
