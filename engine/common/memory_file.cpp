#include "engine/common/memory_file.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "engine/common/big_file_stream.h"
#include "engine/common/indx_base_thread.h"
#include "engine/store/index_files_format.h"

// The buffer is left uninitialised: every byte is written (by Write or a
// read from the stream) before it is used, and a merge that fills a few of
// its megabytes then touches only those pages, instead of clearing them all.
TMemoryFile::TMemoryFile(TBigFileStream* Stream, size_t BufferSize)
    : stream_(Stream),
      buffer_size_(BufferSize ? BufferSize : 1),
      buffer_(std::make_unique_for_overwrite<uint8_t[]>(buffer_size_)) {
  if (!stream_ || !stream_->IsOpen() || stream_->SetPosition(0) != 0) failed_ = true;
}

bool TMemoryFile::Write(const void* Data, size_t Count) {
  if (failed_) return false;
  if (Count == 0) return true;
  if (written_ + Count > kMaxIndexFileSize) {
    too_big_ = true;
    failed_ = true;
    return false;
  }
  if (buffer_size_ - in_buffer_ < Count) {
    if (!Flush()) return false;
  }
  if (Count > buffer_size_) {
    const uint8_t* p = static_cast<const uint8_t*>(Data);
    size_t left = Count;
    while (left > 0) {
      int32_t piece = static_cast<int32_t>(std::min<size_t>(left, 1u << 30));
      if (stream_->Write(p, piece) != piece) {
        failed_ = true;
        return false;
      }
      p += piece;
      left -= static_cast<size_t>(piece);
    }
  } else {
    std::memcpy(buffer_.get() + in_buffer_, Data, Count);
    in_buffer_ += Count;
  }
  written_ += Count;
  return true;
}

bool TMemoryFile::Flush() {
  if (failed_) return false;
  if (in_buffer_ == 0) return true;
  int32_t n = static_cast<int32_t>(in_buffer_);
  if (stream_->Write(buffer_.get(), n) != n) {
    failed_ = true;
    return false;
  }
  in_buffer_ = 0;
  return true;
}

bool TMemoryFile::CopyRange(TMemoryFile& Dest, uint32_t Position, double& Seconds,
                            bool StopAllowed, TIndxBaseThread* Thread, bool Continue,
                            uint32_t Count) {
  if (failed_) return false;
  if (source_size_ < 0) source_size_ = stream_->Size64();
  if (source_size_ < 0) {
    failed_ = true;
    return false;
  }
  uint64_t pos = Continue ? copied_total_ : Position;
  uint64_t avail = pos < static_cast<uint64_t>(source_size_) ? source_size_ - pos : 0;
  uint64_t n = std::min<uint64_t>(Count, avail);
  if (n == 0) return true;

  if (!first_copy_ && pos >= window_start_ && pos + n <= window_start_ + window_len_) {
    if (!Dest.Write(buffer_.get() + (pos - window_start_), n)) return false;
    copied_total_ += n;
    return true;
  }
  first_copy_ = false;
  // Refill from pos.
  if (stream_->SetPosition(static_cast<uint32_t>(pos)) != pos) {
    failed_ = true;
    return false;
  }
  uint64_t wanted = n;
  uint64_t copied = 0;
  uint64_t stream_pos = pos;
  uint64_t chunk = 0;
  window_len_ = 0;
  for (;;) {
    uint64_t left_in_stream = source_size_ - stream_pos;
    chunk = std::min<uint64_t>(left_in_stream, buffer_size_);
    if (Thread) {
      Seconds += Thread->IdleWait();
      if (StopAllowed && Thread->IsTerminated()) return false;
    }
    if (chunk == 0 ||
        stream_->Read(buffer_.get(), static_cast<int32_t>(chunk)) != static_cast<int32_t>(chunk)) {
      failed_ = true;
      return false;
    }
    stream_pos += chunk;
    if (Thread) {
      Seconds += Thread->IdleWait();
      if (StopAllowed && Thread->IsTerminated()) return false;
    }
    if (copied + chunk >= wanted) break;
    if (!Dest.Write(buffer_.get(), chunk)) return false;
    copied += chunk;
  }
  if (!Dest.Write(buffer_.get(), wanted - copied)) return false;
  copied_total_ += wanted;
  window_start_ = stream_pos - chunk;
  window_len_ = chunk;
  return true;
}
