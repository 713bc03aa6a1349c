/*
 * Owns one descriptor and moves bytes through it, hiding interrupted calls and short transfers
 * from callers. Read, Write and WriteAllFd share LoopIo, while ReadAt and WriteAt run their own
 * loops because they carry an explicit offset. Fail copies errno into failure_, so it has to run
 * before any other call can change errno. Calls on an invalid handle return their failure value at
 * once and leave failure_ as it was.
 */
#include "platform/file_handle.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace platform {

FileHandle& FileHandle::operator=(FileHandle&& other) noexcept {
  if (this != &other) {
    // Closes the descriptor held so far before taking the other; Release leaves the source at -1,
    // so only one object closes it.
    Close();
    fd_ = other.Release();
    path_ = std::move(other.path_);
    failure_ = std::move(other.failure_);
  }
  return *this;
}

FileHandle FileHandle::Open(const std::string& path, int flags, mode_t mode, int* err) {
  int fd;
  do {
    fd = ::open(path.c_str(), flags | O_CLOEXEC, mode);
  } while (fd < 0 && errno == EINTR);
  // errno is saved at once, before the string copies below can disturb it.
  const int e = fd < 0 ? errno : 0;
  if (err) *err = e;
  FileHandle h(fd);
  h.path_ = path;
  if (fd < 0) h.failure_ = IoError{path, e != 0 ? e : EIO, "open"};
  return h;
}

void FileHandle::Fail(std::string_view op) const {
  // EIO stands in when errno is 0, so a noted failure always carries an error number.
  failure_ = IoError{path_, errno != 0 ? errno : EIO, op};
}

void FileHandle::Close() {
  if (fd_ >= 0) {
    // close(2) must not be retried on EINTR: the descriptor is gone either way.
    ::close(fd_);
    fd_ = -1;
  }
}

namespace {

// Repeats read(2) or write(2) until count bytes moved, the end of the file
// or an error; EINTR is retried. The bytes moved, or -1 when none moved
// before an error.
template <typename Byte, typename Io>
int64_t LoopIo(int fd, Byte* p, size_t count, Io io) {
  size_t done = 0;
  while (done < count) {
    ssize_t n = io(fd, p + done, count - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      // Bytes already moved take precedence over the error: 4 of 10 bytes followed by a failure
      // returns 4, and an error that persists shows as -1 on the next call.
      return done > 0 ? static_cast<int64_t>(done) : -1;
    }
    // End of file for a read; for a write it also prevents looping without progress.
    if (n == 0) break;
    done += static_cast<size_t>(n);
  }
  return static_cast<int64_t>(done);
}

}  // namespace

int64_t FileHandle::Read(void* buffer, size_t count) {
  if (fd_ < 0) return -1;
  const int64_t n = LoopIo(fd_, static_cast<char*>(buffer), count, ::read);
  if (n < 0) Fail("read");
  return n;
}

int64_t FileHandle::ReadOnce(void* buffer, size_t count) {
  if (fd_ < 0) return -1;
  for (;;) {
    const ssize_t n = ::read(fd_, buffer, count);
    if (n >= 0) return static_cast<int64_t>(n);
    if (errno != EINTR) {
      Fail("read");
      return -1;
    }
  }
}

int64_t FileHandle::Write(const void* buffer, size_t count) {
  if (fd_ < 0) return -1;
  const int64_t n = LoopIo(fd_, static_cast<const char*>(buffer), count, ::write);
  // A short write counts as a failure although its byte count is returned. The sign is tested
  // first because -1 cast to size_t would be the largest value and never below count.
  if (n < 0 || static_cast<size_t>(n) < count) Fail("write");
  return n;
}

bool FileHandle::ReadToEnd(std::string& out) {
  if (fd_ < 0) return false;
  // Reserve what fstat promises; the file may still grow or shrink meanwhile.
  const int64_t size = Size();
  const int64_t pos = Seek(0, SEEK_CUR);
  // Only a saving of reallocations: at position 40 of 100 bytes, room for 60 more is reserved. A
  // descriptor that cannot seek gives pos -1 and is read without it.
  if (size > 0 && pos >= 0 && size > pos) out.reserve(out.size() + static_cast<size_t>(size - pos));
  char chunk[65536];
  for (;;) {
    const int64_t n = Read(chunk, sizeof chunk);
    if (n < 0) return false;
    // Only a read of 0 bytes ends the loop. A short chunk may hide an error, which the next Read
    // then meets.
    if (n == 0) return true;
    out.append(chunk, static_cast<size_t>(n));
  }
}

int64_t FileHandle::ReadAt(void* buffer, size_t count, int64_t offset) {
  if (fd_ < 0 || offset < 0) return -1;
  char* p = static_cast<char*>(buffer);
  size_t done = 0;
  while (done < count) {
    // pread does not move the file position, so the offset has to advance by done. Unlike Read, a
    // failure here is noted even when some bytes were already read.
    ssize_t n = ::pread(fd_, p + done, count - done, static_cast<off_t>(offset + done));
    if (n < 0) {
      if (errno == EINTR) continue;
      Fail("read");
      return done > 0 ? static_cast<int64_t>(done) : -1;
    }
    if (n == 0) break;
    done += static_cast<size_t>(n);
  }
  return static_cast<int64_t>(done);
}

int64_t FileHandle::WriteAt(const void* buffer, size_t count, int64_t offset) {
  if (fd_ < 0 || offset < 0) return -1;
  const char* p = static_cast<const char*>(buffer);
  size_t done = 0;
  while (done < count) {
    ssize_t n = ::pwrite(fd_, p + done, count - done, static_cast<off_t>(offset + done));
    if (n < 0) {
      if (errno == EINTR) continue;
      Fail("write");
      return done > 0 ? static_cast<int64_t>(done) : -1;
    }
    if (n == 0) break;
    done += static_cast<size_t>(n);
  }
  return static_cast<int64_t>(done);
}

int64_t FileHandle::Seek(int64_t offset, int whence) {
  if (fd_ < 0) return -1;
  off_t r = ::lseek(fd_, static_cast<off_t>(offset), whence);
  return r < 0 ? -1 : static_cast<int64_t>(r);
}

int64_t FileHandle::Size() const {
  if (fd_ < 0) return -1;
  struct stat st {};
  if (::fstat(fd_, &st) != 0) {
    Fail("size");
    return -1;
  }
  return static_cast<int64_t>(st.st_size);
}

bool FileHandle::Truncate(int64_t size) {
  if (fd_ < 0 || size < 0) return false;
  int r;
  do {
    r = ::ftruncate(fd_, static_cast<off_t>(size));
  } while (r != 0 && errno == EINTR);
  if (r != 0) Fail("truncate");
  return r == 0;
}

bool FileHandle::Sync() {
  if (fd_ < 0) return false;
  if (::fsync(fd_) == 0) return true;
  // fsync is not repeated: after a failure a second call may succeed although the earlier data
  // never reached the disk.
  Fail("sync");
  return false;
}

bool FileHandle::StartWriteback() {
  // A length of 0 means up to the end of the file. This gives no durability, as metadata is not
  // written, so Sync is still needed. A refusal is not noted in failure_.
  return fd_ >= 0 && ::sync_file_range(fd_, 0, 0, SYNC_FILE_RANGE_WRITE) == 0;
}

bool WriteAllFd(int fd, const void* data, size_t size) {
  // Both -1 and a short count differ from size and give false; a size of 0 gives true without
  // calling write.
  return LoopIo(fd, static_cast<const char*>(data), size, ::write) == static_cast<int64_t>(size);
}

}  // namespace platform
