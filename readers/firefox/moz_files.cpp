/*
 * Wraps POSIX file calls and zlib so that the readers get whole results or a plain failure. Files
 * are checked to be regular through the open descriptor before any byte is read, and interrupted
 * calls are repeated. Descriptors, the directory handle and the inflate state are released by
 * guards on every return.
 */
#include "readers/firefox/moz_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <cerrno>
#include <memory>

#include "platform/file_handle.h"
#include "platform/utf8.h"

namespace mozfiles {

namespace {

// Opens a regular file for reading without blocking on a FIFO or device.
int OpenRegular(const std::string& Path) {
  const int fd = ::open(Path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return -1;
  struct stat st {};
  // The check is made on the descriptor, not the path, so it holds for the very file that will be
  // read even if the name is replaced meanwhile.
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return -1;
  }
  return fd;
}

struct FdCloser {
  int fd;
  ~FdCloser() {
    if (fd >= 0) ::close(fd);
  }
};

}  // namespace

int64_t RegularFileSize(const std::string& Path) {
  struct stat st {};
  if (::stat(Path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return -1;
  return static_cast<int64_t>(st.st_size);
}

bool ReadRange(const std::string& Path, int64_t Offset, int64_t Count, std::string& Bytes,
               platform::IoError* Failure) {
  Bytes.clear();
  // A bad range fails without a note in Failure, as does an Offset past the end, so a caller must
  // not count on finding an error there.
  if (Offset < 0 || Count < 0) return false;
  const auto fail = [&](std::string_view Op, int Error) {
    if (Failure) Failure->Note(Path, Error != 0 ? Error : EIO, Op);
    return false;
  };
  const int fd = ::open(Path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return fail("open", errno);
  const FdCloser file{fd};
  struct stat st {};
  if (::fstat(file.fd, &st) != 0) return fail("size", errno);
  if (!S_ISREG(st.st_mode)) return fail("open", S_ISDIR(st.st_mode) ? EISDIR : EINVAL);
  const int64_t size = static_cast<int64_t>(st.st_size);
  if (Offset >= size) return Count == 0 || Offset == size;
  // With a size of 100, an Offset of 90 and a Count of 50, want is 10.
  const int64_t want = std::min(Count, size - Offset);
  Bytes.resize(static_cast<size_t>(want));
  int64_t got = 0;
  while (got < want) {
    const ssize_t n = ::pread(file.fd, Bytes.data() + got, static_cast<size_t>(want - got),
                              static_cast<off_t>(Offset + got));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      const int error = errno;
      Bytes.clear();
      return fail("read", error);
    }
    // The file shrank after its size was taken; the bytes read so far still count as success.
    if (n == 0) break;
    got += n;
  }
  Bytes.resize(static_cast<size_t>(got));
  return true;
}

std::string FindAnyCase(const std::string& Dir, std::string_view Name) {
  const std::string exact = Dir + "/" + std::string(Name);
  struct stat st {};
  // lstat only shows that the name exists, whatever it names, so callers check the type
  // themselves.
  if (::lstat(exact.c_str(), &st) == 0) return exact;
  const std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(Dir.c_str()), ::closedir);
  if (!dir) return {};
  const std::string wanted = platform::LowerAscii(Name);
  while (const dirent* entry = ::readdir(dir.get())) {
    if (platform::LowerAscii(entry->d_name) == wanted) return Dir + "/" + entry->d_name;
  }
  return {};
}

bool CopyRegularFile(const std::string& From, const std::string& To) {
  const FdCloser in{OpenRegular(From)};
  if (in.fd < 0) return false;
  ::unlink(To.c_str());
  // With O_EXCL the copy is a new file, never one reached through an existing link, and 0600 keeps
  // it to the user.
  const FdCloser out{::open(To.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600)};
  if (out.fd < 0) return false;
  char buffer[64 * 1024];
  for (;;) {
    const ssize_t n = ::read(in.fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 || (n > 0 && !platform::WriteAllFd(out.fd, buffer, static_cast<size_t>(n)))) {
      ::unlink(To.c_str());
      return false;
    }
    if (n == 0) return true;
  }
}

bool InflateBounded(std::string_view Packed, int64_t Limit, std::string& Body) {
  Body.clear();
  if (Limit <= 0) return false;
  z_stream zs{};
  // 32 + MAX_WBITS: a gzip or a zlib header, told apart by its first bytes.
  if (inflateInit2(&zs, 32 + MAX_WBITS) != Z_OK) return false;
  const std::unique_ptr<z_stream, int (*)(z_stream*)> guard(&zs, inflateEnd);
  zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(Packed.data()));
  zs.avail_in = static_cast<uInt>(std::min<size_t>(Packed.size(), UINT32_MAX));
  char chunk[64 * 1024];
  for (;;) {
    zs.next_out = reinterpret_cast<Bytef*>(chunk);
    zs.avail_out = sizeof chunk;
    const int rc = inflate(&zs, Z_NO_FLUSH);
    const size_t produced = sizeof chunk - zs.avail_out;
    // Body is shorter than Limit here, so this cannot wrap. With a Limit of 100000, a full first
    // chunk of 65536 leaves room for 34464.
    const size_t room = static_cast<size_t>(Limit) - Body.size();
    Body.append(chunk, std::min(produced, room));
    // Tested before rc, so a body that fills the limit is accepted whatever follows in the stream.
    if (Body.size() >= static_cast<size_t>(Limit)) return true;
    if (rc == Z_STREAM_END) return true;
    // No output with no input left means that the stream stopped before its end mark.
    if (rc != Z_OK || (produced == 0 && zs.avail_in == 0)) {
      Body.clear();
      return false;
    }
  }
}

}  // namespace mozfiles
