/*
 * Replaces a whole file by way of an aside file, and wraps the plain file calls the index needs.
 * Bytes pass from Write through a buffer to the aside file; Commit sends the rest, syncs, closes,
 * renames and syncs the folder, in that order. Two flags steer this: ok_ drops at a failed open or
 * write and stays down, and done_ marks that Commit or Abort has run. The helpers after
 * ReplaceFileWith call the system directly, not through a TFileEnv.
 */
#include "engine/common/replace_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>

namespace {

TIndexRenameHook g_rename_hook = nullptr;

bool Rename(const std::string& From, const std::string& To) {
  if (::rename(From.c_str(), To.c_str()) != 0) return false;
  if (g_rename_hook) g_rename_hook(To);
  return true;
}

}  // namespace

void SetIndexRenameHook(TIndexRenameHook Hook) {
  g_rename_hook = Hook;
}

TReplaceFile::TReplaceFile(std::string FileName, TFileEnv& Files)
    : files_(Files), name_(std::move(FileName)) {
  temp_ = name_ + ".new";
  fh_ = files_.Open(temp_, O_RDWR | O_CREAT | O_TRUNC, 0600, &failure_);
  ok_ = fh_.Valid();
  if (!ok_) failure_.Note(temp_, EIO, "open");
}

TReplaceFile::~TReplaceFile() {
  // Commit sets done_ even when it fails and removes the aside file itself, so only an object that
  // saw neither call cleans up here.
  if (!done_) Abort();
}

bool TReplaceFile::Flush() {
  if (!ok_) return false;
  if (in_buffer_ == 0) return true;
  int64_t n = files_.Write(fh_, buffer_.get(), in_buffer_, &failure_);
  if (n < 0 || static_cast<size_t>(n) != in_buffer_) {
    failure_.Note(temp_, EIO, "write");
    ok_ = false;
  }
  in_buffer_ = 0;
  return ok_;
}

bool TReplaceFile::Write(const void* Data, size_t Count) {
  if (!ok_) return false;
  if (Count == 0) return true;
  // Gathered bytes go out first, which keeps the file in call order even when this write bypasses
  // the buffer. With 262,000 of the 262,144 bytes used, 144 are left, so a write of 200 flushes
  // first.
  if (Count > kBufferSize - in_buffer_ && !Flush()) return false;
  if (!buffer_ && Count < kBufferSize) {
    // Left uninitialised: only the bytes copied in are ever written out.
    // Without the memory the writes simply go straight through.
    try {
      buffer_ = std::make_unique_for_overwrite<uint8_t[]>(kBufferSize);
    } catch (const std::bad_alloc&) {
    }
  }
  if (Count >= kBufferSize || !buffer_) {
    int64_t n = files_.Write(fh_, Data, Count, &failure_);
    if (n < 0 || static_cast<size_t>(n) != Count) {
      failure_.Note(temp_, EIO, "write");
      ok_ = false;
    }
    return ok_;
  }
  std::memcpy(buffer_.get() + in_buffer_, Data, Count);
  in_buffer_ += Count;
  return true;
}

bool TReplaceFile::Commit() {
  if (done_) return false;
  done_ = true;
  bool ok = Flush();
  // Synced before the rename: otherwise a crash could leave the final name on a file whose data
  // never reached the disk.
  if (ok && !files_.Sync(fh_, &failure_)) {
    failure_.Note(temp_, EIO, "sync");
    ok = false;
  }
  fh_.Close();
  if (ok && !files_.Rename(temp_, name_, &failure_)) {
    failure_.Note(name_, EIO, "rename");
    ok = false;
  }
  if (!ok) {
    files_.Remove(temp_, nullptr);
    return false;
  }
  // The new file is already in place, so a failed folder sync does not change the result.
  files_.SyncFolder(name_, nullptr);
  return true;
}

void TReplaceFile::Abort() {
  done_ = true;
  fh_.Close();
  files_.Remove(temp_, nullptr);
}

bool ReplaceFileWith(const std::string& FileName, const void* Data, size_t Count, TIoError* Error,
                     TFileEnv& Files) {
  TReplaceFile f(FileName, Files);
  // The result can be ignored, since a failed write clears ok_ and Commit then fails.
  f.Write(Data, Count);
  const bool ok = f.Commit();
  if (!ok && Error) Error->Note(f.Failure());
  return ok;
}

bool IndexFileExists(const std::string& FileName) {
  struct stat st {};
  return ::stat(FileName.c_str(), &st) == 0;
}

int64_t IndexFileSize(const std::string& FileName) {
  struct stat st {};
  if (::stat(FileName.c_str(), &st) != 0) return -1;
  return static_cast<int64_t>(st.st_size);
}

bool DeleteIndexFile(const std::string& FileName) {
  if (::unlink(FileName.c_str()) == 0) return true;
  return errno == ENOENT;
}

bool RenameIndexFile(const std::string& From, const std::string& To, TIoError* Error) {
  errno = 0;
  if (Rename(From, To)) return true;
  if (Error) Error->NoteErrno(To);
  return false;
}

bool LinkIndexFile(const std::string& Existing, const std::string& NewName) {
  return ::link(Existing.c_str(), NewName.c_str()) == 0;
}

int IndexFileLinkCount(const std::string& FileName) {
  struct stat st {};
  if (::stat(FileName.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return -1;
  return static_cast<int>(st.st_nlink);
}

void SyncFolderOf(const std::string& FileName) {
  size_t slash = FileName.rfind('/');
  // Keeping the slash makes "/x" give "/" rather than an empty name.
  std::string folder = slash == std::string::npos ? "." : FileName.substr(0, slash + 1);
  int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd >= 0) {
    ::fsync(fd);
    ::close(fd);
  }
}
