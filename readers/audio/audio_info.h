// TAudioInfo: the playing time and ID3v1 tag of an MPEG audio file, read
// from a file or from bytes in memory: the first valid frame header within
// the first 10,240 bytes (confirmed by a second header one frame later), a
// Xing frame count when the first frame carries one, else the constant bit
// rate over the bytes between the first frame and the tag. Reused from file
// to file; every read starts with a reset.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "readers/audio/id3_tags.h"
#include "readers/audio/mpeg_frame_hdr.h"

class TAudioInfo {
 public:
  static constexpr int32_t kScanLimit = 10240;

  TMpegFrameHdr Header;
  int64_t FirstFrame = -1;
  bool IsXing = false;
  TID3v1Tag Tag;
  int64_t Duration = 0;  // milliseconds (64-bit: sizes past 256 MB overflow 32 bits)
  int64_t FileSize = -1;

  // False when the file cannot be opened or read.
  bool ReadFromFile(const std::string& FileName);
  void ReadFromMemory(const uint8_t* Data, int64_t Size);

 private:
  using TReadAt = std::function<bool(int64_t Offset, uint8_t* Buffer, int64_t Count)>;
  void Reset();
  bool ReadRange(const TReadAt& ReadAt, int64_t Size);
};
