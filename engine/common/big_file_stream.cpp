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
platform::FileHandle OpenRegular(TFileEnv& Env, const std::string& path, int flags, TIoError* Error,
                                 int64_t* size = nullptr) {
  if (size) *size = -1;
  TIoError failure;
  platform::FileHandle h = Env.Open(path, flags | O_NONBLOCK, 0600, &failure);
  if (h.Valid()) {
    struct stat st {};
    if (fstat(h.Fd(), &st) != 0) {
      failure.NoteErrno(path, "open");
      h.Close();
    } else if (!S_ISREG(st.st_mode)) {
      failure.Note(path, S_ISDIR(st.st_mode) ? EISDIR : EACCES, "open");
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
  } else if (!failure.Known()) {
    failure.Note(path, EIO, "open");
  }
  if (Error) Error->Note(failure);
  return h;
}

}  // namespace

platform::FileHandle OpenFileByMode(TFileEnv& Env, const std::string& FileName, uint32_t Mode,
                                    TIoError* Error, int64_t* size) {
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
      if (Error) Error->Note(FileName, EINVAL, "open");
      return platform::FileHandle();
  }
  return OpenRegular(Env, FileName, flags, Error, size);
}

platform::FileHandle OpenFileByMode(const std::string& FileName, uint32_t Mode, int* err,
                                    int64_t* size) {
  TIoError failure;
  platform::FileHandle h = OpenFileByMode(TFileEnv::Platform(), FileName, Mode, &failure, size);
  if (err) *err = failure.Errno;
  return h;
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

TBigFileStream::TBigFileStream(const std::string& FileName, uint32_t Mode, TFileEnv& Env)
    : Env_(&Env), Name_(FileName) {
  if (Mode == kFileModeCreate)
    Handle_ = OpenRegular(Env, FileName, O_RDWR | O_CREAT | O_TRUNC, &Failure_);
  else
    Handle_ = OpenFileByMode(Env, FileName, Mode, &Failure_);
  OpenError_ = Handle_.Valid() ? 0 : Failure_.Errno;
}

TBigFileStream::TBigFileStream(platform::FileHandle Handle, TFileEnv& Env)
    : Handle_(std::move(Handle)), Env_(&Env), Name_(Handle_.Path()) {
  if (!Handle_.Valid()) OpenError_ = EBADF;
}

int32_t TBigFileStream::Read(void* Buffer, int32_t Count) {
  if (Count <= 0) return 0;
  int64_t n = Env_->Read(Handle_, Buffer, static_cast<size_t>(Count), &Failure_);
  return n < 0 ? 0 : static_cast<int32_t>(n);
}

int64_t TBigFileStream::ReadAt(void* Buffer, size_t Count, int64_t Offset) {
  const int64_t n = Env_->ReadAt(Handle_, Buffer, Count, Offset, &Failure_);
  if (n >= 0 && static_cast<size_t>(n) != Count) NoteShortRead();
  return n;
}

int32_t TBigFileStream::Write(const void* Buffer, int32_t Count) {
  if (Count <= 0) return 0;
  int64_t n = Env_->Write(Handle_, Buffer, static_cast<size_t>(Count), &Failure_);
  if (n >= 0 && n != Count) NoteFailure();
  WroteBytes(n);
  return n < 0 ? 0 : static_cast<int32_t>(n);
}

int64_t TBigFileStream::WriteAt(const void* Buffer, size_t Count, int64_t Offset) {
  const int64_t n = Env_->WriteAt(Handle_, Buffer, Count, Offset, &Failure_);
  if (n >= 0 && n != static_cast<int64_t>(Count)) NoteFailure();
  return n;
}

int64_t TBigFileStream::WriteGathered(const struct iovec* Pieces, int Count) {
  if (!Handle_.Valid() || Count <= 0) return -1;
  const int64_t n = Env_->WriteGathered(Handle_, Pieces, Count, &Failure_);
  WroteBytes(n);
  return n;
}

bool TBigFileStream::Truncate(uint32_t Size) {
  return Env_->Truncate(Handle_, Size, &Failure_);
}

bool TBigFileStream::Sync() {
  return Env_->Sync(Handle_, &Failure_);
}

int64_t TBigFileStream::Size64() {
  if (!Handle_.Valid()) return -1;
  return Env_->Size(Handle_, &Failure_);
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
      base = Size64();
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
  int64_t size = Size64();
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
    if (Source.Read(buffer.data(), static_cast<int32_t>(piece)) != static_cast<int32_t>(piece)) {
      // The source's size said the bytes were there.
      Source.NoteShortRead();
      return 0;
    }
    if (stop_requested()) return 0;
    if (Write(buffer.data(), static_cast<int32_t>(piece)) != static_cast<int32_t>(piece)) return 0;
    Count -= piece;
  }
  return result;
}
