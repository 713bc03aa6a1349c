// TMpegFrameHdr: one MPEG audio frame header (four bytes): version, layer,
// bit rate, sample rate and frame length, and whether it is a valid header.
#pragma once

#include <cstdint>

struct TMpegFrameHdr {
  uint8_t b[4] = {0, 0, 0, 0};
  bool Valid = false;
  int32_t Version = 0;      // 1 MPEG-1, 2 MPEG-2, 3 MPEG-2.5, 0 reserved
  int32_t Layer = 0;        // 1..3, 0 reserved
  int32_t BitRate = -1;     // kbit/s; 0 free format, -1 invalid
  int32_t SampleRate = -1;  // Hz; -1 invalid
  int32_t FrameLength = 0;  // bytes

  bool Parse(const uint8_t* Data, int64_t Len);
  bool Mono() const { return (b[3] >> 6) == 3; }
  // The first offset i (0 <= i <= Count - 4) where a header parses; -1 none.
  static int64_t FindSync(TMpegFrameHdr& Header, const uint8_t* Data, int64_t Count);
};
