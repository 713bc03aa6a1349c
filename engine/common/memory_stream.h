// TMemoryStream: a stream over bytes held in memory, passed between the
// readers, the archive and mail sources and the crawler (extracted archive
// entries, decoded attachments, message texts). Position may lie beyond Size:
// a read there gives 0 bytes, a write there fills the gap with zeros. The
// bytes are kept as they are (zero bytes included). Not thread-safe: one
// owner at a time. Nothing here throws except std::bad_alloc when memory runs
// out.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "platform/io_error.h"

class TMemoryStream {
 public:
  TMemoryStream() = default;
  explicit TMemoryStream(std::string Bytes) : Data_(std::move(Bytes)) {}
  TMemoryStream(const TMemoryStream&) = default;
  TMemoryStream& operator=(const TMemoryStream&) = default;
  TMemoryStream(TMemoryStream&&) noexcept = default;
  TMemoryStream& operator=(TMemoryStream&&) noexcept = default;

  // Copies up to Count bytes from Position; returns the bytes read (0 at or
  // beyond the end, or when Count <= 0).
  int64_t Read(void* Buffer, int64_t Count);
  // Writes Count bytes at Position, growing the stream as needed; returns
  // Count (0 when Count <= 0).
  int64_t Write(const void* Buffer, int64_t Count);
  int64_t Write(std::string_view Bytes) {
    return Write(Bytes.data(), static_cast<int64_t>(Bytes.size()));
  }

  // Moves to Offset from Origin (0 beginning, 1 current, 2 end); returns the
  // new position, or -1 (position unchanged) when it would be negative or
  // Origin is unknown.
  int64_t Seek(int64_t Offset, int Origin);
  int64_t GetPosition() const { return Position_; }
  // A negative position is taken as 0.
  void SetPosition(int64_t Position) { Position_ = Position < 0 ? 0 : Position; }
  int64_t GetSize() const { return static_cast<int64_t>(Data_.size()); }
  // Truncates or extends (with zeros); a position beyond the new end moves to
  // the end. A negative size is taken as 0.
  void SetSize(int64_t Size);
  // Size 0, position 0.
  void Clear();

  // The bytes themselves (Size of them).
  char* Memory() { return Data_.data(); }
  const char* Memory() const { return Data_.data(); }
  std::string_view View() const { return Data_; }
  const std::string& Bytes() const { return Data_; }
  // Replaces the content; position 0.
  void Assign(std::string Bytes);
  // Moves the content out; the stream is left empty at position 0.
  std::string TakeBytes();

  // Replaces the content with the whole of a regular file; position 0. False
  // (stream emptied) when the file cannot be opened or read, the file and
  // the system's error then noted in *Failure when given; never blocks on a
  // FIFO or device.
  bool LoadFromFile(const std::string& FileName, platform::IoError* Failure = nullptr);
  // Writes the whole content to FileName (created 0600 or truncated); false on
  // failure.
  bool SaveToFile(const std::string& FileName) const;

  // Copies Count bytes from Source's position to this stream's position;
  // Count 0 copies the whole of Source from its start. Returns the bytes
  // copied (fewer when Source ends first; 0 when Source is this stream).
  int64_t CopyFrom(TMemoryStream& Source, int64_t Count);

 private:
  std::string Data_;
  int64_t Position_ = 0;
};
