#include "readers/thunderbird/mbox_cutter.h"

#include <algorithm>
#include <cstring>

namespace {

// The longest separator: CR LF, CR LF, "From - ".
constexpr size_t kLongestSeparator = 4 + kMboxFirstLine.size();
// Bytes kept from one window to the next, so that a separator that spans
// two windows is found: one less than the longest separator.
constexpr size_t kCarry = kLongestSeparator - 1;
constexpr int64_t kWindow = 64 * 1024;

// Steps At back over the line end (LF or CR LF) that ends just before it;
// false when no LF is there.
bool StepBackOverLineEnd(std::string_view Text, size_t& At) {
  if (At == 0 || Text[At - 1] != '\n') return false;
  --At;
  if (At > 0 && Text[At - 1] == '\r') --At;
  return true;
}

// The offset in Text of the first separator: a line end, an empty line and
// a "From - " line, each of the two line ends CR LF or LF in any mix (a
// message keeps the line ends it came with, and Thunderbird writes the
// empty line and the "From - " line with its own). Only "From - " lines from
// First on are looked at. With AtCutStart, Text begins where the cut
// begins, one byte into the separator before the cut's own "From - " line:
// a separator beginning at offset 0 is that one, not the next.
size_t FindSeparator(std::string_view Text, size_t First, bool AtCutStart) {
  for (size_t from = Text.find(kMboxFirstLine, First); from != std::string_view::npos;
       from = Text.find(kMboxFirstLine, from + 1)) {
    size_t at = from;
    if (!StepBackOverLineEnd(Text, at) || !StepBackOverLineEnd(Text, at)) continue;
    if (at == 0 && AtCutStart) continue;
    return at;
  }
  return std::string_view::npos;
}

}  // namespace

bool FindMessage(const TMailByteSource& File, int64_t& Position, TMboxRange& Range) {
  Range = TMboxRange();
  const int64_t size = File.Size();
  if (size <= 0 || Position < 1 || Position - 1 >= size) return false;
  const int64_t start = Position - 1;
  Range.Offset = start;

  // window holds the file's bytes from window_start to offset; only the
  // last kCarry bytes are kept from one window to the next.
  std::string window;
  window.reserve(static_cast<size_t>(kWindow) + kCarry);
  int64_t window_start = start;
  int64_t offset = start;
  while (offset < size) {
    const size_t old = window.size();
    const int64_t want = std::min(kWindow, size - offset);
    window.resize(old + static_cast<size_t>(want));
    const int64_t n = File.ReadAt(window.data() + old, want, offset);
    if (n < 0) {
      Range = TMboxRange();
      return false;
    }
    window.resize(old + static_cast<size_t>(n));
    if (n == 0) break;
    offset += n;
    // "From - " lines that lay wholly in the carried bytes were looked at
    // with the window before, which held the line ends before them.
    const size_t first = old > kMboxFirstLine.size() - 1 ? old - (kMboxFirstLine.size() - 1) : 0;
    const size_t hit = FindSeparator(window, first, window_start == start);
    if (hit != std::string::npos) {
      Range.Length = window_start + static_cast<int64_t>(hit) - start;
      Position = window_start + static_cast<int64_t>(hit) + 1;
      return true;
    }
    if (window.size() > kCarry) {
      const size_t passed = window.size() - kCarry;
      window.erase(0, passed);
      window_start += static_cast<int64_t>(passed);
    }
  }
  Range.Length = offset - start;
  Position = size + 1;
  if (start >= 2) return true;
  if (start == 1) {
    char head[kMboxFirstLine.size()];
    return File.ReadAt(head, sizeof head, 0) == static_cast<int64_t>(sizeof head) &&
           std::string_view(head, sizeof head) == kMboxFirstLine;
  }
  return false;
}

bool CutMessage(const TMailByteSource& File, int64_t& Position, TMboxCut& Cut) {
  Cut.Message.clear();
  Cut.Truncated = false;
  TMboxRange range;
  if (!FindMessage(File, Position, range)) return false;
  if (range.Length > kMaxMboxMessage) {
    // Found, but never held: the bytes are not read.
    Cut.Truncated = true;
    std::string().swap(Cut.Message);
    return true;
  }
  Cut.Message.resize(static_cast<size_t>(range.Length));
  if (!File.ReadExact(Cut.Message.data(), range.Length, range.Offset)) {
    Cut.Message.clear();
    return false;
  }
  return true;
}

size_t MboxSeparatorRest(std::string_view Message) {
  size_t n = 0;
  while (n < 3 && n < Message.size() && (Message[n] == '\r' || Message[n] == '\n')) ++n;
  return n;
}
