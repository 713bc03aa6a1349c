// TFileEnv: the store's way to the file system. Opening, reading, writing,
// syncing, renaming, removing and sizing an index file go through one of
// these (the header, the journal, the dumps, the document table, the users
// file, and every TBigFileStream the store opens), so that a test can put an object of its own in
// front of the disk and make a chosen call of a chosen file fail. Platform() is the one the program
// uses: each call is the platform's (platform/file_handle.h), with the rename hook of the index
// files (replace_file.h) after a rename. A failed call notes its operation, the path and errno in
// *Error when given. The store holds a pointer to its environment for its whole life; the
// environment must outlive every store given it. Calls may come from any
// thread that holds the store's lock; an implementation keeps no state that
// needs more.
#pragma once

#include <sys/types.h>
#include <sys/uio.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "engine/common/io_error.h"
#include "platform/file_handle.h"

class TFileEnv {
 public:
  virtual ~TFileEnv() = default;

  // open(2) flags and mode, as platform::FileHandle::Open.
  virtual platform::FileHandle Open(const std::string& Path, int Flags, mode_t Mode,
                                    TIoError* Error);
  // Count bytes at Offset; fewer only at the end of the file. -1 on failure.
  virtual int64_t ReadAt(platform::FileHandle& File, void* Buffer, size_t Count, int64_t Offset,
                         TIoError* Error);
  // Count bytes at the current position, which moves past them; fewer only
  // at the end of the file. -1 on failure.
  virtual int64_t Read(platform::FileHandle& File, void* Buffer, size_t Count, TIoError* Error);
  // Count bytes at the current position: the bytes written, -1 on failure.
  virtual int64_t Write(platform::FileHandle& File, const void* Data, size_t Count,
                        TIoError* Error);
  // Count bytes at Offset, the position unchanged: the bytes written, -1 on
  // failure.
  virtual int64_t WriteAt(platform::FileHandle& File, const void* Data, size_t Count,
                          int64_t Offset, TIoError* Error);
  // One gathered write at the current position (writev): the bytes written,
  // -1 on failure.
  virtual int64_t WriteGathered(platform::FileHandle& File, const struct iovec* Pieces, int Count,
                                TIoError* Error);
  virtual bool Truncate(platform::FileHandle& File, int64_t Size, TIoError* Error);
  virtual bool Sync(platform::FileHandle& File, TIoError* Error);
  // Flushes the folder holding Path, so that a rename or removal in it
  // lasts; its failure is noted with the folder's path.
  virtual bool SyncFolder(const std::string& Path, TIoError* Error);
  // Replaces To; the rename hook of the index files runs after success.
  virtual bool Rename(const std::string& From, const std::string& To, TIoError* Error);
  // True when the file is gone afterwards (a missing file included).
  virtual bool Remove(const std::string& Path, TIoError* Error);
  // The size of an open file, or -1.
  virtual int64_t Size(platform::FileHandle& File, TIoError* Error);

  // The platform's file calls.
  static TFileEnv& Platform();
};
