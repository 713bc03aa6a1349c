// TReadBuffer: a read buffer that keeps its memory and never zeroes it.
#include "pipeline/crawl/read_buffer.h"

#include <algorithm>
#include <cstring>

void TReadBuffer::Resize(size_t N) {
  if (N > capacity_) {
    // With capacity 100, N 101 allocates 200 and N 500 allocates 500.
    const size_t capacity = std::max(N, capacity_ * 2);
    // Allocated before any member changes, which keeps the old contents if this throws.
    std::unique_ptr<char[]> bytes = std::make_unique_for_overwrite<char[]>(capacity);
    if (size_ > 0) std::memcpy(bytes.get(), bytes_.get(), size_);
    bytes_ = std::move(bytes);
    capacity_ = capacity;
  }
  size_ = N;
}

void TReadBuffer::Assign(std::string_view Bytes) {
  // Size goes to 0 first so that a growing Resize copies none of the old bytes.
  size_ = 0;
  Append(Bytes);
}

// Bytes must not view this buffer, since Resize may free the memory they point to.
void TReadBuffer::Append(std::string_view Bytes) {
  const size_t at = size_;
  Resize(at + Bytes.size());
  if (!Bytes.empty()) std::memcpy(bytes_.get() + at, Bytes.data(), Bytes.size());
}

void TReadBuffer::Release() {
  bytes_.reset();
  size_ = 0;
  capacity_ = 0;
}
