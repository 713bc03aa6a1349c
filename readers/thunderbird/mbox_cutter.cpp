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

bool CutMessage(const TMailByteSource& File, int64_t& Position, TMboxCut& Cut) {
  Cut.Message.clear();
  Cut.Truncated = false;
  const int64_t size = File.Size();
  if (size <= 0 || Position < 1 || Position - 1 >= size) return false;
  const int64_t start = Position - 1;

  // window holds the file's bytes from window_start to offset that are not
  // yet part of the message.
  std::string window;
  window.reserve(static_cast<size_t>(kWindow) + kCarry);
  int64_t window_start = start;
  int64_t offset = start;
  auto commit = [&](size_t count) {
    if (!Cut.Truncated) {
      if (static_cast<int64_t>(Cut.Message.size() + count) > kMaxMboxMessage) {
        Cut.Truncated = true;
        std::string().swap(Cut.Message);
      } else {
        Cut.Message.append(window, 0, count);
      }
    }
    window.erase(0, count);
    window_start += static_cast<int64_t>(count);
  };

  while (offset < size) {
    const size_t old = window.size();
    const int64_t want = std::min(kWindow, size - offset);
    window.resize(old + static_cast<size_t>(want));
    const int64_t n = File.ReadAt(window.data() + old, want, offset);
    if (n < 0) {
      Cut.Message.clear();
      return false;
    }
    window.resize(old + static_cast<size_t>(n));
    if (n == 0) break;
    offset += n;
    const size_t hit = FindSeparator(window);
    if (hit != std::string::npos) {
      commit(hit);
      Position = window_start + 1;
      return true;
    }
    if (window.size() > kCarry) commit(window.size() - kCarry);
  }
  commit(window.size());
  Position = size + 1;
  if (start >= 2) return true;
  if (start == 1) {
    char head[kMboxFirstLine.size()];
    return File.ReadAt(head, sizeof head, 0) == static_cast<int64_t>(sizeof head) &&
           std::string_view(head, sizeof head) == kMboxFirstLine;
  }
  return false;
}

size_t MboxSeparatorRest(std::string_view Message) {
  size_t n = 0;
  while (n < 3 && n < Message.size() && (Message[n] == '\r' || Message[n] == '\n')) ++n;
  return n;
}
