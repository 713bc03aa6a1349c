// Opening a converter's input (see input_file.h).
#include "peers/converter_common/input_file.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace peers {

UniqueFd OpenSourceFile(const char* path) {
  if (path == nullptr || *path == '\0') return {};
  // O_NONBLOCK so that opening a FIFO cannot wait for a writer; the file
  // type is checked before anything is read.
  UniqueFd fd(::open(path, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
  if (!fd.valid()) return {};
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return {};
  int flags = ::fcntl(fd.get(), F_GETFL);
  if (flags < 0 || ::fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK) != 0) return {};
  return fd;
}

UniqueFd MemoryImageFile(const void* data, size_t size) {
  if (data == nullptr && size > 0) return {};
  UniqueFd fd(::memfd_create("converter-image", MFD_CLOEXEC));
  if (!fd.valid()) return {};
  const char* bytes = static_cast<const char*>(data);
  while (size > 0) {
    ssize_t n = ::write(fd.get(), bytes, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return {};
    }
    bytes += n;
    size -= static_cast<size_t>(n);
  }
  if (::lseek(fd.get(), 0, SEEK_SET) != 0) return {};
  return fd;
}

}  // namespace peers
