// FileHandle: an owned file descriptor with 64-bit positions, the base of the
// engine's file streams. Every descriptor is opened O_CLOEXEC; files it
// creates get mode 0600 (the index holds copies of private text). Reads and
// writes loop over short transfers and EINTR, so a result shorter than asked
// means end of file (read) or a real error (write). Not thread-safe: one
// thread uses an object at a time. Closing is idempotent. A handle opened
// by Open knows its path, and every failed call leaves its operation, the
// path and errno in Failure(), for the line that reports it.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/io_error.h"

namespace platform {

class FileHandle {
 public:
  FileHandle() = default;
  explicit FileHandle(int fd) : fd_(fd) {}
  ~FileHandle() { Close(); }
  FileHandle(const FileHandle&) = delete;
  FileHandle& operator=(const FileHandle&) = delete;
  FileHandle(FileHandle&& other) noexcept
      : fd_(other.Release()), path_(std::move(other.path_)), failure_(std::move(other.failure_)) {}
  FileHandle& operator=(FileHandle&& other) noexcept;

  // open(2) with O_CLOEXEC added; mode is used when O_CREAT is in flags.
  // On failure the handle is invalid, *err (when given) holds errno and
  // Failure() says "open", the path and errno.
  static FileHandle Open(const std::string& path, int flags, mode_t mode = 0600,
                         int* err = nullptr);

  bool Valid() const { return fd_ >= 0; }
  int Fd() const { return fd_; }
  // The path given to Open; empty for a handle made from a descriptor.
  const std::string& Path() const { return path_; }
  // The last failed call on this handle (its open included); unknown when
  // none failed.
  const IoError& Failure() const { return failure_; }
  // Gives up ownership without closing.
  int Release() {
    int fd = fd_;
    fd_ = -1;
    return fd;
  }
  void Close();

  // Reads up to count bytes at the current position, looping until count
  // bytes, end of file or an error. Returns the bytes read; -1 when an error
  // came before any byte was read.
  int64_t Read(void* buffer, size_t count);
  // One read(2) of up to count bytes (EINTR is retried): the bytes read, 0 at
  // the end of the file, -1 on an error. A regular file gives fewer bytes
  // than asked only at its end (or when the read is cut short), so a caller
  // that knows the size can stop without the read that returns 0.
  int64_t ReadOnce(void* buffer, size_t count);
  // Writes count bytes at the current position, looping over short writes.
  // Returns the bytes written; -1 when an error came before any byte.
  int64_t Write(const void* buffer, size_t count);
  // Appends everything from the current position to the end of the file to
  // out. False when a read fails (out keeps the bytes read before it).
  bool ReadToEnd(std::string& out);
  // Positional forms; they leave the current position alone.
  int64_t ReadAt(void* buffer, size_t count, int64_t offset);
  int64_t WriteAt(const void* buffer, size_t count, int64_t offset);

  // lseek(2): whence is SEEK_SET, SEEK_CUR or SEEK_END. The new position, or
  // -1 on failure (position unchanged).
  int64_t Seek(int64_t offset, int whence);
  int64_t Position() { return Seek(0, SEEK_CUR); }
  // The file's size from fstat, or -1.
  int64_t Size() const;
  bool Truncate(int64_t size);
  bool Sync();
  // Asks the system to start writing the file's dirty pages to disk and
  // returns without waiting (sync_file_range, SYNC_FILE_RANGE_WRITE over the
  // whole file): a later Sync then waits only for what was written since.
  // A hint: false where the file system does not take it, and nothing is
  // lost then.
  bool StartWriteback();

 private:
  // Notes errno of the call that failed just now as the last failure.
  void Fail(std::string_view op) const;

  int fd_ = -1;
  std::string path_;
  mutable IoError failure_;
};

// Writes all of data to a descriptor the caller owns, looping over short
// writes and EINTR; false when any byte could not be written.
bool WriteAllFd(int fd, const void* data, size_t size);

}  // namespace platform
