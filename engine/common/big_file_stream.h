// TBigFileStream: the file stream that carries every index file. It owns one
// file descriptor and closes it when destroyed. Outside, positions and sizes
// are unsigned 32-bit values (files up to 4 GB less one byte); inside they
// are 64-bit, so an offset of 2 GB or more from the beginning is simply that
// position. Failures are reported only through results: 0 bytes from Read
// and Write, 0xFFFFFFFF (kInvalidPosition) from a failed Seek; nothing here
// throws. Every call on the file goes through the stream's file system
// (TFileEnv, the platform's unless the opener gives one), one call per
// buffer. The stream keeps the first failure of an open, a read, a write, a
// truncation, a sizing or a flush (its operation, path and errno:
// Failure()), for the line that reports it; a read that needed a whole
// record or block and got less is noted as a failed "read" with EIO. An
// object is used by one thread at a time (the index store's locks decide
// which).
//
// Open modes (OpenFileByMode, the constructor): 0xFFFF creates or truncates
// the file, read and write (mode 0600). Any other value opens an existing
// file: bits 0-1 are the access (0 read, 1 write, 2 read and write; 3 is not
// an access mode and fails), bits 4-7 the Windows sharing, which has no
// meaning here (the engine's locks give the exclusion). Only regular files
// are opened: a FIFO, device or folder fails at once and never blocks.
#pragma once

#include <sys/uio.h>

#include <cerrno>
#include <cstdint>
#include <initializer_list>
#include <string>

#include "engine/common/file_env.h"
#include "engine/common/io_error.h"
#include "platform/file_handle.h"

class TIndxBaseThread;

// The open modes the system uses.
constexpr uint32_t kFileModeCreate = 0xFFFF;
constexpr uint32_t kFileModeRead = 0x00;                // read, no sharing
constexpr uint32_t kFileModeReadShared = 0x40;          // read, others read and write
constexpr uint32_t kFileModeReadWriteShareRead = 0x22;  // read and write, others read

// The open-existing branch of the open modes: an invalid handle when the file
// cannot be opened (*err, when given, holds errno). *size, when given, gets
// the file's size as the open found it (the open examines the file anyway,
// which spares the caller one more fstat).
platform::FileHandle OpenFileByMode(const std::string& FileName, uint32_t Mode, int* err = nullptr,
                                    int64_t* size = nullptr);
// The same through Env; a failure is noted in *Error when given.
platform::FileHandle OpenFileByMode(TFileEnv& Env, const std::string& FileName, uint32_t Mode,
                                    TIoError* Error, int64_t* size = nullptr);

class TBigFileStream;

// The first failure among Streams (null ones skipped), in their order; each
// stream forgets its own.
TIoError TakeFailure(std::initializer_list<TBigFileStream*> Streams);

class TBigFileStream {
 public:
  static constexpr uint32_t kInvalidPosition = 0xFFFFFFFFu;
  // CopyFrom's buffer size.
  static constexpr uint32_t kCopyBufferSize = 61440;
  // The step of WriteBehind for the large outputs of the merges and joins:
  // a few buffers of theirs, large enough that the disk gets long runs.
  static constexpr uint64_t kWriteBehindStep = uint64_t{4} << 20;

  // Opens or creates FileName by Mode; never throws. When the file cannot be
  // opened the stream is invalid and every later read, write and seek fails.
  // Env must outlive the stream.
  TBigFileStream(const std::string& FileName, uint32_t Mode, TFileEnv& Env = TFileEnv::Platform());
  // Takes over an open handle (invalid handles give an invalid stream).
  explicit TBigFileStream(platform::FileHandle Handle, TFileEnv& Env = TFileEnv::Platform());
  ~TBigFileStream() = default;
  TBigFileStream(const TBigFileStream&) = delete;
  TBigFileStream& operator=(const TBigFileStream&) = delete;
  TBigFileStream(TBigFileStream&&) noexcept = default;
  TBigFileStream& operator=(TBigFileStream&&) noexcept = default;

  bool IsOpen() const { return Handle_.Valid(); }
  // errno of the failed open, 0 after a successful one.
  int OpenError() const { return OpenError_; }

  // Bytes read (fewer at end of file); 0 when the read fails or Count <= 0.
  int32_t Read(void* Buffer, int32_t Count);
  // Count bytes at Offset (the position unchanged): the bytes read, -1 on
  // failure. Fewer than Count is noted as a failed read: the callers read
  // records and blocks the file's size says are there.
  int64_t ReadAt(void* Buffer, size_t Count, int64_t Offset);
  // Bytes written; 0 when the write fails or Count <= 0.
  int32_t Write(const void* Buffer, int32_t Count);
  // Count bytes at Offset (the position unchanged): the bytes written
  // (fewer when the write was cut short), -1 on failure.
  int64_t WriteAt(const void* Buffer, size_t Count, int64_t Offset);
  // One gathered write of Count pieces at the current position (writev):
  // the bytes written (fewer when the write was cut short), -1 on failure.
  int64_t WriteGathered(const struct iovec* Pieces, int Count);

  // Moves Offset bytes forward from Origin (0 beginning, 1 current, 2 end);
  // Offset is unsigned, so a backward move cannot be expressed. Returns the
  // new position, or kInvalidPosition when the stream is invalid, Origin is
  // unknown, or the new position would not fit in 32 bits (the position is
  // then unchanged).
  uint32_t Seek(uint32_t Offset, int Origin);
  // The file's size (end of file sought, the position restored);
  // kInvalidPosition on an invalid stream or a file of 4 GB or more.
  uint32_t GetSize();
  uint32_t GetPosition() { return Seek(0, 1); }
  uint32_t SetPosition(uint32_t Position) { return Seek(Position, 0); }

  // Copies Count bytes from Source's current position to this stream's
  // current position; Count 0 copies the whole Source from its start. Works
  // in pieces of at most kCopyBufferSize bytes through one buffer. Before
  // reading and before writing each piece it calls Thread->IdleWait (when a
  // thread is given), adds the seconds waited to Seconds, and stops when the
  // thread was asked to terminate and StopAllowed is true. Returns the bytes
  // copied, or 0 when the copy was stopped, or a piece could not be read or
  // written completely (the target then holds the pieces before it).
  uint32_t CopyFrom(TBigFileStream& Source, uint32_t Count, TIndxBaseThread* Thread,
                    bool StopAllowed, double& Seconds);

  // 64-bit views for callers that need them.
  int64_t Size64();
  // Sets the file's size (truncate or extend with zeros); false on failure.
  bool Truncate(uint32_t Size);
  // Flushes the file to disk; false on failure.
  bool Sync();
  // For a file that is written whole and then synced: once Step bytes or
  // more have been written since the last start, the writes ask the system
  // to start writing the file out (FileHandle::StartWriteback), so that the
  // disk works while the writer goes on and Sync waits only for the tail.
  // 0 (the default) leaves the writing to the system.
  void WriteBehind(uint64_t Step) { write_behind_step_ = Step; }
  platform::FileHandle& Handle() { return Handle_; }

  // The first failed open, write, truncation or flush (none: not Known()).
  const TIoError& Failure() const { return Failure_; }
  // Notes errno of a failure of this stream's file met outside it.
  void NoteFailure() { Failure_.NoteErrno(Name_); }
  // Notes a read that gave fewer bytes than were needed.
  void NoteShortRead() { Failure_.Note(Name_, EIO, "read"); }
  // Forgets the failure once it has been reported.
  void ClearFailure() { Failure_.Clear(); }

 private:
  platform::FileHandle Handle_;
  TFileEnv* Env_;
  std::string Name_;
  int OpenError_ = 0;
  TIoError Failure_;
  uint64_t write_behind_step_ = 0;
  uint64_t not_started_ = 0;  // bytes written since writeback was last started

  // Counts Bytes written and starts writeback when a step is full.
  void WroteBytes(int64_t Bytes) {
    if (write_behind_step_ == 0 || Bytes <= 0) return;
    not_started_ += static_cast<uint64_t>(Bytes);
    if (not_started_ < write_behind_step_) return;
    not_started_ = 0;
    Handle_.StartWriteback();
  }
};
