// TMailByteSource: the bytes of a mail store file (a Thunderbird mailbox, a
// The Bat! message base) read at any 64-bit offset, from a file or from
// memory, so the store readers cut and walk files and buffers alike. One
// thread uses an object at a time.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/file_handle.h"

class TMailByteSource {
 public:
  virtual ~TMailByteSource() = default;
  virtual int64_t Size() const = 0;
  // Reads up to Count bytes at Offset; the bytes read (0 at the end), or -1
  // on an error.
  virtual int64_t ReadAt(char* Buffer, int64_t Count, int64_t Offset) const = 0;
  // Reads exactly Count bytes at Offset; false on a short read or an error.
  bool ReadExact(void* Buffer, int64_t Count, int64_t Offset) const {
    return Count >= 0 && ReadAt(static_cast<char*>(Buffer), Count, Offset) == Count;
  }
};

// Bytes held by the caller, who keeps them alive while the object is used.
class TMailBytesInMemory : public TMailByteSource {
 public:
  explicit TMailBytesInMemory(std::string_view Bytes) : Bytes_(Bytes) {}
  int64_t Size() const override { return static_cast<int64_t>(Bytes_.size()); }
  int64_t ReadAt(char* Buffer, int64_t Count, int64_t Offset) const override;

 private:
  std::string_view Bytes_;
};

// A file opened read-only; Valid() is false when it did not open. Its size
// is taken when it is opened.
class TMailFileBytes : public TMailByteSource {
 public:
  TMailFileBytes() = default;
  explicit TMailFileBytes(const std::string& Path) { Open(Path); }
  bool Open(const std::string& Path);
  void Close();
  bool Valid() const { return File_.Valid(); }
  // Why the open or the last read failed (the file and errno), for the line
  // that reports it.
  const platform::IoError& Failure() const { return File_.Failure(); }
  // The open descriptor (-1 when none), for a reader that reads a range
  // in place; it stays owned by this object.
  int Fd() const { return File_.Fd(); }
  int64_t Size() const override { return Size_; }
  int64_t ReadAt(char* Buffer, int64_t Count, int64_t Offset) const override;

 private:
  mutable platform::FileHandle File_;
  int64_t Size_ = -1;
};
