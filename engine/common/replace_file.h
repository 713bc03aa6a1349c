// TReplaceFile: writes a file of the index aside and renames it over the old
// one, so that a reader (or the next start after a crash) sees either the
// whole old file or the whole new one. The new content goes to the name with
// ".new" appended (created 0600); Commit flushes it to disk and renames it
// into place; an object destroyed without Commit deletes the aside file and
// leaves the old file as it was. Writes smaller than the buffer are gathered
// and go to the file a buffer at a time (a word list's postings arrive a few
// bytes at a time); larger ones go straight through. A failed or short write
// is sticky: every later write is refused and Commit fails; a failure of
// gathered bytes shows at the write that sends them or at Commit; Failure()
// then names the file and the system's error. Every call on the file goes
// through the TFileEnv given (the platform's by default), which must outlive
// the object. Used by one thread at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "engine/common/file_env.h"
#include "engine/common/io_error.h"
#include "platform/file_handle.h"

class TReplaceFile {
 public:
  explicit TReplaceFile(std::string FileName, TFileEnv& Files = TFileEnv::Platform());
  ~TReplaceFile();
  TReplaceFile(const TReplaceFile&) = delete;
  TReplaceFile& operator=(const TReplaceFile&) = delete;

  bool Ok() const { return ok_; }
  bool Write(const void* Data, size_t Count);
  // Flushes, closes and renames the new file over the old one; false (the
  // old file kept, the new one deleted) when any step or an earlier write
  // failed.
  bool Commit();
  void Abort();
  // The first failure of the open, a write, the flush or the rename.
  const TIoError& Failure() const { return failure_; }

  // Bytes gathered before they go to the file.
  static constexpr size_t kBufferSize = 256 * 1024;

 private:
  // Sends the gathered bytes to the file; false once a write failed.
  bool Flush();

  TFileEnv& files_;
  std::string name_;
  std::string temp_;
  platform::FileHandle fh_;
  std::unique_ptr<uint8_t[]> buffer_;  // kBufferSize bytes, made at the first small write
  size_t in_buffer_ = 0;
  bool ok_ = false;
  bool done_ = false;
  TIoError failure_;
};

// Writes the whole of Data as FileName through a TReplaceFile; a failure is
// noted in *Error when given.
bool ReplaceFileWith(const std::string& FileName, const void* Data, size_t Count,
                     TIoError* Error = nullptr, TFileEnv& Files = TFileEnv::Platform());

// Helpers of the index files: existence, size (-1 when missing), deletion
// (true when the file is gone afterwards), rename (replacing the target),
// and a folder's durability after renames. A failed rename is noted in
// *Error when given.
bool IndexFileExists(const std::string& FileName);
int64_t IndexFileSize(const std::string& FileName);
bool DeleteIndexFile(const std::string& FileName);
bool RenameIndexFile(const std::string& From, const std::string& To, TIoError* Error = nullptr);
// A second name for an existing file (a hard link); false when the system
// refuses (another file system, a name that exists).
bool LinkIndexFile(const std::string& Existing, const std::string& NewName);
// How many names the file has (-1 when it is missing or not a regular file).
int IndexFileLinkCount(const std::string& FileName);
void SyncFolderOf(const std::string& FileName);

// Called with the new name right after each rename of an index file (a
// replaced file, a swapped pair, a journal) has succeeded; tests end the
// process there to see what a crash at that moment leaves. Set it only
// while no index file is being written; unset: nothing.
using TIndexRenameHook = void (*)(const std::string& NewName);
void SetIndexRenameHook(TIndexRenameHook Hook);
