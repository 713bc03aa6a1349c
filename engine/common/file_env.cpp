/*
 * Carries the store's file operations to the platform: most go through a platform::FileHandle,
 * while gathered writes, folder syncs and removals call the system directly. A failure shows in
 * the result and, when Error is given, as a note taken from the handle's own failure record or
 * from errno. Apart from the one shared environment, nothing is kept between calls.
 */
#include "engine/common/file_env.h"

#include <fcntl.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>

#include "engine/common/replace_file.h"

namespace {

void NoteHandle(const platform::FileHandle& File, TIoError* Error) {
  if (Error) Error->Note(File.Failure());
}

}  // namespace

platform::FileHandle TFileEnv::Open(const std::string& Path, int Flags, mode_t Mode,
                                    TIoError* Error) {
  platform::FileHandle h = platform::FileHandle::Open(Path, Flags, Mode);
  // A handle that failed to open still answers Failure(), so the cause is read from it before it
  // goes back to the caller.
  if (!h.Valid()) NoteHandle(h, Error);
  return h;
}

int64_t TFileEnv::ReadAt(platform::FileHandle& File, void* Buffer, size_t Count, int64_t Offset,
                         TIoError* Error) {
  const int64_t n = File.ReadAt(Buffer, Count, Offset);
  if (n < 0) NoteHandle(File, Error);
  return n;
}

int64_t TFileEnv::Read(platform::FileHandle& File, void* Buffer, size_t Count, TIoError* Error) {
  const int64_t n = File.Read(Buffer, Count);
  if (n < 0) NoteHandle(File, Error);
  return n;
}

int64_t TFileEnv::Write(platform::FileHandle& File, const void* Data, size_t Count,
                        TIoError* Error) {
  // A short write need not set errno, so it is cleared first and an older call's error cannot pass
  // for the cause.
  errno = 0;
  const int64_t n = File.Write(Data, Count);
  // A short count is noted as a failure, yet still returned: 10 bytes asked and 6 written gives 6
  // with Error filled. Callers must compare the result with Count, not just test for -1.
  if (n < 0 || static_cast<size_t>(n) != Count) NoteHandle(File, Error);
  return n;
}

int64_t TFileEnv::WriteAt(platform::FileHandle& File, const void* Data, size_t Count,
                          int64_t Offset, TIoError* Error) {
  errno = 0;
  const int64_t n = File.WriteAt(Data, Count, Offset);
  if (n < 0 || static_cast<size_t>(n) != Count) NoteHandle(File, Error);
  return n;
}

int64_t TFileEnv::WriteGathered(platform::FileHandle& File, const struct iovec* Pieces, int Count,
                                TIoError* Error) {
  if (!File.Valid() || Count <= 0) return -1;
  for (;;) {
    const ssize_t n = ::writev(File.Fd(), Pieces, Count);
    // A short count is returned as it is and, unlike in Write, not noted; only a call interrupted
    // by a signal is repeated.
    if (n >= 0) return n;
    if (errno != EINTR) {
      if (Error) Error->NoteErrno(File.Path(), "write");
      return -1;
    }
  }
}

bool TFileEnv::Truncate(platform::FileHandle& File, int64_t Size, TIoError* Error) {
  if (File.Truncate(Size)) return true;
  NoteHandle(File, Error);
  return false;
}

bool TFileEnv::Sync(platform::FileHandle& File, TIoError* Error) {
  if (File.Sync()) return true;
  NoteHandle(File, Error);
  return false;
}

bool TFileEnv::SyncFolder(const std::string& Path, TIoError* Error) {
  const size_t slash = Path.rfind('/');
  // The slash stays in the name, so "/a" gives "/" and not an empty path; a bare file name means
  // the current folder.
  const std::string folder = slash == std::string::npos ? "." : Path.substr(0, slash + 1);
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) {
    if (Error) Error->NoteErrno(folder, "open");
    return false;
  }
  const bool ok = ::fsync(fd) == 0;
  // Noted before the close, which could overwrite errno.
  if (!ok && Error) Error->NoteErrno(folder, "sync");
  ::close(fd);
  return ok;
}

bool TFileEnv::Rename(const std::string& From, const std::string& To, TIoError* Error) {
  errno = 0;
  if (RenameIndexFile(From, To, nullptr)) return true;
  if (Error) Error->NoteErrno(To, "rename");
  return false;
}

bool TFileEnv::Remove(const std::string& Path, TIoError* Error) {
  // A missing file counts as success, so a removal can be repeated.
  if (::unlink(Path.c_str()) == 0 || errno == ENOENT) return true;
  if (Error) Error->NoteErrno(Path, "remove");
  return false;
}

int64_t TFileEnv::Size(platform::FileHandle& File, TIoError* Error) {
  const int64_t n = File.Size();
  if (n < 0) NoteHandle(File, Error);
  return n;
}

TFileEnv& TFileEnv::Platform() {
  // Built on the first call and kept until the program exits, so stores may hold its address.
  static TFileEnv env;
  return env;
}
