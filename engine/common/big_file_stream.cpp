#include "engine/common/big_file_stream.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <vector>

#include "engine/common/indx_base_thread.h"

namespace {

// Opens path with the given flags and keeps it only when it is a regular
// file. O_NONBLOCK makes the open itself return at once on a FIFO; it has
// no effect on a regular file, and is cleared again only for writing.
// *size, when given, gets the size the fstat found (-1 on failure).
platform::FileHandle OpenRegular(const std::string& path, int flags, int* err,
                                 int64_t* size = nullptr) {
  int e = 0;
  if (size) *size = -1;
  platform::FileHandle h = platform::FileHandle::Open(path, flags | O_NONBLOCK, 0600, &e);
  if (h.Valid()) {
    struct stat st {};
    if (fstat(h.Fd(), &st) != 0) {
      e = errno;
      h.Close();
    } else if (!S_ISREG(st.st_mode)) {
      e = S_ISDIR(st.st_mode) ? EISDIR : EACCES;
      h.Close();
    } else {
      // A handle that writes gets blocking writes back: F_SETFL changes only
      // the status flags (append, non-blocking, direct, no-atime), and of
      // those the open set only O_NONBLOCK, so the flags the open was given,
      // without it, clear it with no F_GETFL first. A read-only handle keeps
      // the flag: reads of a regular file never see it, and every document
      // read would pay one more system call for nothing.
      if ((flags & O_ACCMODE) != O_RDONLY) fcntl(h.Fd(), F_SETFL, flags & ~O_NONBLOCK);
      if (size) *size = static_cast<int64_t>(st.st_size);
    }
  }
  if (err) *err = e;
  return h;
}

}  // namespace

platform::FileHandle OpenFileByMode(const std::string& FileName, uint32_t Mode, int* err,
                                    int64_t* size) {
  int flags;
  switch (Mode & 3) {
    case 0:
      flags = O_RDONLY;
      break;
    case 1:
      flags = O_WRONLY;
      break;
    case 2:
      flags = O_RDWR;
      break;
    default:
      if (err) *err = EINVAL;
      return platform::FileHandle();
  }
  return OpenRegular(FileName, flags, err, size);
}

TIoError TakeFailure(std::initializer_list<TBigFileStream*> Streams) {
  TIoError first;
  for (TBigFileStream* s : Streams) {
    if (!s) continue;
    first.Note(s->Failure());
    s->ClearFailure();
  }
  return first;
}

TBigFileStream::TBigFileStream(const std::string& FileName, uint32_t Mode) : Name_(FileName) {
  if (Mode == kFileModeCreate)
    Handle_ = OpenRegular(FileName, O_RDWR | O_CREAT | O_TRUNC, &OpenError_);
  else
    Handle_ = OpenFileByMode(FileName, Mode, &OpenError_);
  Failure_.Note(Name_, OpenError_);
}

TBigFileStream::TBigFileStream(platform::FileHandle Handle) : Handle_(std::move(Handle)) {
  if (!Handle_.Valid()) OpenError_ = EBADF;
}

int32_t TBigFileStream::Read(void* Buffer, int32_t Count) {
  if (Count <= 0) return 0;
  int64_t n = Handle_.Read(Buffer, static_cast<size_t>(Count));
  return n < 0 ? 0 : static_cast<int32_t>(n);
}

int32_t TBigFileStream::Write(const void* Buffer, int32_t Count) {
  if (Count <= 0) return 0;
  errno = 0;
  int64_t n = Handle_.Write(Buffer, static_cast<size_t>(Count));
  if (n != Count) NoteFailure();
  WroteBytes(n);
  return n < 0 ? 0 : static_cast<int32_t>(n);
}

int64_t TBigFileStream::WriteAt(const void* Buffer, size_t Count, int64_t Offset) {
  errno = 0;
  const int64_t n = Handle_.WriteAt(Buffer, Count, Offset);
  if (n != static_cast<int64_t>(Count)) NoteFailure();
  return n;
}

int64_t TBigFileStream::WriteGathered(const struct iovec* Pieces, int Count) {
  if (!Handle_.Valid() || Count <= 0) return -1;
  for (;;) {
    const ssize_t n = ::writev(Handle_.Fd(), Pieces, Count);
    if (n >= 0) {
      WroteBytes(n);
      return n;
    }
    if (errno != EINTR) {
      NoteFailure();
      return -1;
    }
  }
}

bool TBigFileStream::Truncate(uint32_t Size) {
  errno = 0;
  if (Handle_.Truncate(Size)) return true;
  NoteFailure();
  return false;
}

bool TBigFileStream::Sync() {
  errno = 0;
  if (Handle_.Sync()) return true;
  NoteFailure();
  return false;
}

uint32_t TBigFileStream::Seek(uint32_t Offset, int Origin) {
  if (!Handle_.Valid()) return kInvalidPosition;
  int64_t base;
  switch (Origin) {
    case 0:
      base = 0;
      break;
    case 1:
      base = Handle_.Seek(0, SEEK_CUR);
      break;
    case 2:
      base = Handle_.Size();
      break;
    default:
      return kInvalidPosition;
  }
  if (base < 0) return kInvalidPosition;
  const int64_t target = base + static_cast<int64_t>(Offset);
  if (target > static_cast<int64_t>(kInvalidPosition)) return kInvalidPosition;
  int64_t r = Handle_.Seek(target, SEEK_SET);
  return r < 0 ? kInvalidPosition : static_cast<uint32_t>(r);
}

uint32_t TBigFileStream::GetSize() {
  if (!Handle_.Valid()) return kInvalidPosition;
  // The size comes from fstat, so the position is never moved at all.
  int64_t size = Handle_.Size();
  if (size < 0 || size > static_cast<int64_t>(kInvalidPosition)) return kInvalidPosition;
  return static_cast<uint32_t>(size);
}

uint32_t TBigFileStream::CopyFrom(TBigFileStream& Source, uint32_t Count, TIndxBaseThread* Thread,
                                  bool StopAllowed, double& Seconds) {
  if (Count == 0) {
    Source.SetPosition(0);
    Count = Source.GetSize();
    // An unreadable source has no size to copy.
    if (Count == kInvalidPosition) return 0;
  }
  const uint32_t result = Count;
  if (Count == 0) return 0;

  // True when the copy must stop here.
  auto stop_requested = [&]() {
    if (!Thread) return false;
    Seconds += Thread->IdleWait();
    return StopAllowed && Thread->IsTerminated();
  };

  std::vector<char> buffer(std::min(Count, kCopyBufferSize));
  while (Count > 0) {
    const uint32_t piece = std::min(static_cast<uint32_t>(buffer.size()), Count);
    if (stop_requested()) return 0;
    if (Source.Read(buffer.data(), static_cast<int32_t>(piece)) != static_cast<int32_t>(piece))
      return 0;
    if (stop_requested()) return 0;
    if (Write(buffer.data(), static_cast<int32_t>(piece)) != static_cast<int32_t>(piece)) return 0;
    Count -= piece;
  }
  return result;
}
