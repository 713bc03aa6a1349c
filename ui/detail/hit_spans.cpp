/*
 * Converts hits given as 1-based byte positions into UTF-16 spans through a table of byte
 * boundaries, trimming each hit to whole characters and to the part after the previous span.
 */
#include "ui/detail/hit_spans.h"

namespace {

bool IsContinuation(unsigned char c) {
  return (c & 0xC0) == 0x80;
}

}  // namespace

std::vector<TTextHitSpan> HitSpans(std::string_view Utf8, const std::vector<THitRec>& Hits) {
  // UTF-16 index of every byte boundary, built once.
  std::vector<int> index(Utf8.size() + 1, 0);
  int units = 0;
  for (size_t i = 0; i < Utf8.size();) {
    const auto c = static_cast<unsigned char>(Utf8[i]);
    size_t len = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 1;
    // A sequence cut off by the end of the text counts byte by byte, which keeps the table writes
    // in range.
    if (i + len > Utf8.size()) len = 1;
    for (size_t k = 0; k < len; ++k) index[i + k] = units;
    units += len == 4 ? 2 : 1;
    i += len;
  }
  index[Utf8.size()] = units;
  std::vector<TTextHitSpan> spans;
  size_t covered = 0;
  for (const THitRec& h : Hits) {
    if (h.Pos < 1 || h.Len == 0) continue;
    size_t start = static_cast<size_t>(h.Pos - 1);
    size_t end = start + h.Len;
    if (start >= Utf8.size()) continue;
    if (end > Utf8.size()) end = Utf8.size();
    if (start < covered) start = covered;
    while (start < end && IsContinuation(static_cast<unsigned char>(Utf8[start]))) ++start;
    while (end < Utf8.size() && IsContinuation(static_cast<unsigned char>(Utf8[end]))) ++end;
    if (start >= end) continue;
    // In "aé", Pos 2 and Len 2 cover bytes 1 to 3, giving start 1, length 1.
    spans.push_back({index[start], index[end] - index[start], h.Color});
    covered = end;
  }
  return spans;
}

int HitColorIndex(int Color, int Count) {
  if (Count <= 0) return 0;
  // With Count 4, colour 5 gives 1, 4 gives 4 and -1 gives 3.
  int index = Color % Count;
  if (index <= 0) index += Count;
  return index;
}
