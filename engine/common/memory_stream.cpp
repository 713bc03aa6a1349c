/*
 * Keeps a byte string and one position that reading, writing, seeking and copying share. Read and
 * Write advance the position by what they transfer, and only a write that ends past the current
 * size grows the string. Loading, assigning and taking the bytes replace or empty the content and
 * put the position back to 0.
 */
#include "engine/common/memory_stream.h"

#include <fcntl.h>

#include <algorithm>
#include <cstring>
#include <utility>

#include "engine/common/big_file_stream.h"

int64_t TMemoryStream::Read(void* Buffer, int64_t Count) {
  const int64_t size = GetSize();
  if (Count <= 0 || Position_ >= size) return 0;
  const int64_t n = std::min(Count, size - Position_);
  std::memcpy(Buffer, Data_.data() + Position_, static_cast<size_t>(n));
  Position_ += n;
  return n;
}

int64_t TMemoryStream::Write(const void* Buffer, int64_t Count) {
  if (Count <= 0) return 0;
  const int64_t end = Position_ + Count;
  if (end > GetSize()) {
    // std::string grows geometrically; reserve keeps that for appends
    // that jump past the end.
    if (static_cast<size_t>(end) > Data_.capacity())
      Data_.reserve(std::max(static_cast<size_t>(end), Data_.capacity() * 2));
    // The resize also zeroes a gap before the position: with size 3 and position 5, writing 2
    // bytes gives size 7 with bytes 3 and 4 zero.
    Data_.resize(static_cast<size_t>(end));
  }
  std::memcpy(Data_.data() + Position_, Buffer, static_cast<size_t>(Count));
  Position_ = end;
  return Count;
}

int64_t TMemoryStream::Seek(int64_t Offset, int Origin) {
  int64_t base;
  switch (Origin) {
    case 0:
      base = 0;
      break;
    case 1:
      base = Position_;
      break;
    case 2:
      base = GetSize();
      break;
    default:
      return -1;
  }
  const int64_t target = base + Offset;
  if (target < 0) return -1;
  Position_ = target;
  return Position_;
}

void TMemoryStream::SetSize(int64_t Size) {
  if (Size < 0) Size = 0;
  Data_.resize(static_cast<size_t>(Size));
  if (Position_ > Size) Position_ = Size;
}

void TMemoryStream::Clear() {
  Data_.clear();
  Data_.shrink_to_fit();
  Position_ = 0;
}

void TMemoryStream::Assign(std::string Bytes) {
  Data_ = std::move(Bytes);
  Position_ = 0;
}

std::string TMemoryStream::TakeBytes() {
  std::string out = std::move(Data_);
  // A moved-from string has an unspecified value, so it is cleared explicitly.
  Data_.clear();
  Position_ = 0;
  return out;
}

bool TMemoryStream::LoadFromFile(const std::string& FileName, platform::IoError* Failure) {
  Clear();
  platform::IoError failure;
  platform::FileHandle h =
      OpenFileByMode(TFileEnv::Platform(), FileName, kFileModeReadShared, &failure);
  if (!h.Valid()) {
    if (Failure) Failure->Note(failure);
    return false;
  }
  // Reading into a local string keeps a partly read file out of the stream, which stays empty on
  // failure.
  std::string bytes;
  if (!h.ReadToEnd(bytes)) {
    if (Failure) Failure->Note(h.Failure());
    return false;
  }
  Data_ = std::move(bytes);
  return true;
}

bool TMemoryStream::SaveToFile(const std::string& FileName) const {
  platform::FileHandle h = platform::FileHandle::Open(FileName, O_WRONLY | O_CREAT | O_TRUNC, 0600);
  if (!h.Valid()) return false;
  // A short write counts as a failure too.
  return h.Write(Data_.data(), Data_.size()) == static_cast<int64_t>(Data_.size());
}

int64_t TMemoryStream::CopyFrom(TMemoryStream& Source, int64_t Count) {
  if (Count == 0) {
    Source.Position_ = 0;
    Count = Source.GetSize();
  }
  if (Count <= 0) return 0;
  const int64_t available = std::max<int64_t>(0, Source.GetSize() - Source.Position_);
  const int64_t n = std::min(Count, available);
  if (n == 0) return 0;
  // Write may reallocate Data_, which would invalidate a source pointer into the same string.
  if (&Source == this) return 0;  // a stream is never copied onto itself
  Write(Source.Data_.data() + Source.Position_, n);
  // Advancing the source lets repeated calls with a nonzero Count copy it in consecutive parts.
  Source.Position_ += n;
  return n;
}
