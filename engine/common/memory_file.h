// TMemoryFile: a buffered sequential writer and range copier over a
// TBigFileStream (not owned), used by the merge of the word lists and the
// segment join for the large index files. As a writer it gathers writes in
// its buffer and writes them to the stream when the buffer fills; as a copy
// source (CopyRange) it reads the stream in buffer-sized chunks and keeps the
// last chunk as a read window, so ranges copied in ascending order from one
// region are read from disk once. Ranges must be copied in ascending order.
//
// A range copied from a source's read window is not copied into the
// writer's buffer: the writer keeps a reference to it and writes it, in
// order with the bytes of its own buffer, by one gathered write (writev)
// when its buffer fills, its list of pieces fills, or the source is about to
// read over its window. A copy source must therefore outlive the Flush of
// every writer it copied to.
//
// Failures are sticky: a short or failed write or read, or output that would
// take the file past 4 GB - 1 bytes (offsets are 32-bit), marks the object
// failed; every later write is refused. The owner calls Flush before freeing
// the object and checks Failed(); the stream's Failure() then names the file
// and the system's error. Belongs to the routine that creates it.
#pragma once

#include <sys/uio.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "engine/common/io_error.h"

class TBigFileStream;
class TIndxBaseThread;

class TMemoryFile {
 public:
  // Moves the stream to position 0 and allocates the buffer.
  TMemoryFile(TBigFileStream* Stream, size_t BufferSize);
  TMemoryFile(const TMemoryFile&) = delete;
  TMemoryFile& operator=(const TMemoryFile&) = delete;

  bool Write(const void* Data, size_t Count);
  // The same for bytes that stay as they are until the next Flush: long
  // runs are written from where they lie, without a copy.
  bool WriteKept(const void* Data, size_t Count) {
    return WriteShared(static_cast<const uint8_t*>(Data), Count);
  }
  bool Flush();

  // Copies min(Count, stream size - Position) bytes of this file's stream,
  // from Position on, to Dest (through Dest.Write). With Continue the
  // position is the total this source has copied so far. Calls the thread's
  // IdleWait around each chunk read (adding the seconds to Seconds) and
  // returns false when the thread was asked to stop and StopAllowed is set;
  // false too when a read or Dest's write fails.
  bool CopyRange(TMemoryFile& Dest, uint32_t Position, double& Seconds, bool StopAllowed,
                 TIndxBaseThread* Thread, bool Continue, uint32_t Count);

  bool Failed() const { return failed_; }
  // The stream's first failure (its path and errno).
  const TIoError& Failure() const;
  // The output would have passed 4 GB - 1 bytes.
  bool TooBig() const { return too_big_; }
  // Bytes given to Write since creation (the output's size once flushed).
  uint64_t Written() const { return written_; }
  uint64_t CopiedTotal() const { return copied_total_; }

 private:
  // Ranges shorter than this are copied into the buffer: a piece of the
  // gathered write costs more than copying a few hundred bytes.
  static constexpr size_t kMinShared = 512;
  // Pieces of one gathered write (within every system's IOV_MAX).
  static constexpr size_t kMaxPieces = 1024;

  // False (and failed, too big) when Count more bytes would take the output
  // past 4 GB - 1 bytes.
  bool Admit(size_t Count);
  // Adds Count bytes at Data to the output without copying them; they must
  // stay as they are until the next Flush.
  bool WriteShared(const uint8_t* Data, size_t Count);
  // Writes the pieces gathered so far; false (and failed) when the write
  // fails or is short.
  bool WritePieces();

  TBigFileStream* stream_;
  size_t buffer_size_;
  std::unique_ptr<uint8_t[]> buffer_;
  size_t in_buffer_ = 0;
  // The output not yet written, in order: runs of the buffer and ranges
  // shared from copy sources.
  std::vector<iovec> pieces_;
  bool shares_ = false;  // some piece lies outside the buffer
  bool first_copy_ = true;
  uint64_t window_start_ = 0;
  uint64_t window_len_ = 0;
  uint64_t copied_total_ = 0;
  uint64_t written_ = 0;
  int64_t source_size_ = -1;
  bool failed_ = false;
  bool too_big_ = false;
};
