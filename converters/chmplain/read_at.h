// ReadAt: reads exactly count bytes at a file offset (pread, retried on
// EINTR and short reads). False on an error, at the end of the file, or for
// an offset that does not fit in off_t. Used by the walker and the chmlib
// guard on the file they keep open.
#pragma once

#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>

namespace chmplain {

inline bool ReadAt(int fd, uint64_t offset, uint8_t* buffer, size_t count) {
  if (offset > static_cast<uint64_t>(INT64_MAX) - count) return false;
  size_t done = 0;
  while (done < count) {
    const ssize_t got = pread(fd, buffer + done, count - done, static_cast<off_t>(offset + done));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    done += static_cast<size_t>(got);
  }
  return true;
}

}  // namespace chmplain
