/*
 * Gathers small writes and references to borrowed bytes into one ordered list of pieces, and sends
 * that list to the stream in gathered writes. Write and WriteShared add pieces, Flush empties the
 * list, and CopyRange moves ranges of one object's stream into another object's list. Borrowed
 * bytes, such as a source's read window, must stay unchanged until the list is flushed, so
 * CopyRange flushes a destination that holds shared pieces before it refills the window.
 */
#include "engine/common/memory_file.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "engine/common/big_file_stream.h"
#include "engine/common/indx_base_thread.h"
#include "engine/common/size_limits.h"

// The buffer is left uninitialised: every byte is written (by Write or a
// read from the stream) before it is used, and a merge that fills a few of
// its megabytes then touches only those pages, instead of clearing them all.
TMemoryFile::TMemoryFile(TBigFileStream* Stream, size_t BufferSize)
    : stream_(Stream),
      buffer_size_(BufferSize ? BufferSize : 1),
      buffer_(std::make_unique_for_overwrite<uint8_t[]>(buffer_size_)) {
  // A null or closed stream only marks the object failed; Write, Flush and CopyRange test that
  // flag before they touch the stream.
  if (!stream_ || !stream_->IsOpen() || stream_->SetPosition(0) != 0) failed_ = true;
}

const TIoError& TMemoryFile::Failure() const {
  static const TIoError kNone;
  return stream_ ? stream_->Failure() : kNone;
}

bool TMemoryFile::Admit(size_t Count) {
  // written_ includes bytes still waiting in the list, so the limit is applied before the excess
  // is queued.
  if (written_ + Count <= kMaxIndexFileSize) return true;
  too_big_ = true;
  failed_ = true;
  return false;
}

bool TMemoryFile::Write(const void* Data, size_t Count) {
  if (failed_) return false;
  if (Count == 0) return true;
  if (!Admit(Count)) return false;
  if (buffer_size_ - in_buffer_ < Count || pieces_.size() >= kMaxPieces) {
    if (!Flush()) return false;
  }
  // A block larger than the buffer has always passed through the flush above, so writing it
  // directly keeps the output in order.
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
    uint8_t* at = buffer_.get() + in_buffer_;
    std::memcpy(at, Data, Count);
    in_buffer_ += Count;
    // Back-to-back writes extend the last piece: 10 and then 20 bytes make one piece of 30. After
    // a shared range a new piece is started, which keeps the order.
    if (!pieces_.empty() &&
        static_cast<uint8_t*>(pieces_.back().iov_base) + pieces_.back().iov_len == at) {
      pieces_.back().iov_len += Count;
    } else {
      pieces_.push_back({at, Count});
    }
  }
  written_ += Count;
  return true;
}

bool TMemoryFile::WriteShared(const uint8_t* Data, size_t Count) {
  if (Count < kMinShared) return Write(Data, Count);
  if (failed_ || !Admit(Count)) return false;
  if (pieces_.size() >= kMaxPieces && !Flush()) return false;
  pieces_.push_back({const_cast<uint8_t*>(Data), Count});
  shares_ = true;
  written_ += Count;
  return true;
}

bool TMemoryFile::WritePieces() {
  size_t first = 0;
  while (first < pieces_.size()) {
    const int count = static_cast<int>(std::min(pieces_.size() - first, kMaxPieces));
    const int64_t n = stream_->WriteGathered(pieces_.data() + first, count);
    if (n <= 0) {
      if (n == 0) stream_->NoteFailure();
      failed_ = true;
      return false;
    }
    // A short write goes on from where it stopped.
    size_t done = static_cast<size_t>(n);
    // With pieces of 100 and 600 bytes and 250 written, the first is passed over and the second
    // goes on 150 bytes in, with 450 left.
    while (first < pieces_.size() && done >= pieces_[first].iov_len) {
      done -= pieces_[first].iov_len;
      ++first;
    }
    if (done > 0) {
      pieces_[first].iov_base = static_cast<uint8_t*>(pieces_[first].iov_base) + done;
      pieces_[first].iov_len -= done;
    }
  }
  pieces_.clear();
  shares_ = false;
  in_buffer_ = 0;
  return true;
}

bool TMemoryFile::Flush() {
  if (failed_) return false;
  if (pieces_.empty()) {
    in_buffer_ = 0;
    return true;
  }
  return WritePieces();
}

bool TMemoryFile::CopyRange(TMemoryFile& Dest, uint32_t Position, double& Seconds, bool StopAllowed,
                            TIndxBaseThread* Thread, bool Continue, uint32_t Count) {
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

  // Only a range lying wholly inside the window is served from it; one that runs past its end is
  // read again from pos.
  if (!first_copy_ && pos >= window_start_ && pos + n <= window_start_ + window_len_) {
    if (!Dest.WriteShared(buffer_.get() + (pos - window_start_), n)) return false;
    copied_total_ += n;
    return true;
  }
  first_copy_ = false;
  // The window is about to be read over: what Dest holds of it is written
  // first.
  if (Dest.shares_ && !Dest.Flush()) return false;
  // Refill from pos.
  if (stream_->SetPosition(static_cast<uint32_t>(pos)) != pos) {
    failed_ = true;
    return false;
  }
  uint64_t wanted = n;
  uint64_t copied = 0;
  uint64_t stream_pos = pos;
  uint64_t chunk = 0;
  // The window is void during the refill, so a stop or failure part way leaves no stale range to
  // serve later.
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
      stream_->NoteFailure();
      failed_ = true;
      return false;
    }
    stream_pos += chunk;
    if (Thread) {
      Seconds += Thread->IdleWait();
      if (StopAllowed && Thread->IsTerminated()) return false;
    }
    // The last chunk stays as the window, and only the part still wanted is shared. In a long file
    // with a 1,000-byte buffer, 2,300 bytes from 500 read chunks at 500, 1,500 and 2,500: 2,000
    // bytes go through Write, 300 are shared, and the window covers 2,500 up to 3,500.
    if (copied + chunk >= wanted) break;
    // The next read overwrites this buffer, so the bytes must be copied or written out now and not
    // shared.
    if (!Dest.Write(buffer_.get(), chunk)) return false;
    copied += chunk;
  }
  if (!Dest.WriteShared(buffer_.get(), wanted - copied)) return false;
  copied_total_ += wanted;
  window_start_ = stream_pos - chunk;
  window_len_ = chunk;
  return true;
}
