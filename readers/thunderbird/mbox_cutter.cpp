#include "readers/thunderbird/mbox_cutter.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr std::string_view kSeparatorCrLf = "\r\n\r\nFrom - ";
constexpr std::string_view kSeparatorLf = "\n\nFrom - ";
// Bytes kept from one window to the next, so that a separator that spans
// two windows is found: one less than the longer separator.
constexpr size_t kCarry = kSeparatorCrLf.size() - 1;
constexpr int64_t kWindow = 64 * 1024;

// The offset of the first separator of either kind in Text, or npos.
size_t FindSeparator(std::string_view Text) {
  const size_t crlf = Text.find(kSeparatorCrLf);
  const size_t lf = Text.find(kSeparatorLf);
  return std::min(crlf, lf);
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
    const size_t hit = FindSeparator(window);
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
