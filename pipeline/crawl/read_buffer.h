// TReadBuffer: the bytes of a file read for indexing, in memory kept from one
// file to the next. Growing its size leaves the new bytes as they are, never
// zeroed (a std::string would clear them before every read that follows a
// smaller file, only for the read to overwrite them); shrinking it keeps the
// capacity. Owned by one reader on one thread.
#pragma once

#include <cstddef>
#include <memory>
#include <string_view>

class TReadBuffer {
 public:
  TReadBuffer() = default;
  TReadBuffer(const TReadBuffer&) = delete;
  TReadBuffer& operator=(const TReadBuffer&) = delete;

  char* Data() { return bytes_.get(); }
  size_t Size() const { return size_; }
  size_t Capacity() const { return capacity_; }
  std::string_view View() const { return {bytes_.get(), size_}; }

  // Size := N. The first bytes up to the old size stay; bytes past it are
  // not initialised. Grows the memory (at least doubling it) when N is past
  // the capacity; throws std::bad_alloc, the buffer unchanged, when no
  // memory is left.
  void Resize(size_t N);
  void Assign(std::string_view Bytes);
  void Append(std::string_view Bytes);
  void Clear() { size_ = 0; }
  // Gives the memory back.
  void Release();

 private:
  std::unique_ptr<char[]> bytes_;
  size_t size_ = 0;
  size_t capacity_ = 0;
};
