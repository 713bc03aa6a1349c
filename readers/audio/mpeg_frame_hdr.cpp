#include "readers/audio/mpeg_frame_hdr.h"

namespace {

constexpr int16_t kMpeg1Rates[3][16] = {
    {0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448, -1},
    {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384, -1},
    {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, -1}};
constexpr int16_t kMpeg2Rates[2][16] = {
    {0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256, -1},
    {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, -1}};
// MPEG-2.5 halves MPEG-2's rates again, except at index 2.
constexpr int32_t kSampleRates[3][3] = {
    {44100, 48000, 32000}, {22050, 24000, 16000}, {11025, 12000, 8000}};

}  // namespace

bool TMpegFrameHdr::Parse(const uint8_t* Data, int64_t Len) {
  Valid = false;
  if (Len < 4) return false;
  for (int i = 0; i < 4; ++i) b[i] = Data[i];
  static constexpr int32_t kVersionOf[4] = {3, 0, 2, 1};
  Version = kVersionOf[(b[1] >> 3) & 3];
  Layer = (4 - ((b[1] >> 1) & 3)) & 3;
  const int rate_index = b[2] >> 4;
  const int sample_index = (b[2] >> 2) & 3;
  BitRate = -1;
  SampleRate = -1;
  if (Version != 0 && Layer != 0) {
    BitRate = Version == 1 ? kMpeg1Rates[Layer - 1][rate_index]
                           : kMpeg2Rates[Layer == 1 ? 0 : 1][rate_index];
    if (sample_index != 3) SampleRate = kSampleRates[Version - 1][sample_index];
  }
  // A frame holds whole bytes (Layer I whole 4-byte slots): the length is
  // cut, not rounded, so that the next header is found where encoders put it
  // (417 bytes for 128 kbit/s at 44,100 Hz, not 418).
  FrameLength = 0;
  if (SampleRate > 0 && BitRate >= 0) {
    const int64_t padding = (b[2] & 0x02) ? 1 : 0;
    const int64_t bits = int64_t{BitRate} * 1000;
    if (Layer == 1) {
      FrameLength = static_cast<int32_t>((12 * bits / SampleRate + padding) * 4);
    } else {
      const int k = (Layer == 2 || Version == 1) ? 144 : 72;
      FrameLength = static_cast<int32_t>(k * bits / SampleRate + padding);
    }
  }
  Valid = b[0] == 0xFF && b[1] >= 0xE0 && Version != 0 && Layer != 0 && BitRate != -1 &&
          SampleRate != -1;
  return Valid;
}

int64_t TMpegFrameHdr::FindSync(TMpegFrameHdr& Header, const uint8_t* Data, int64_t Count) {
  for (int64_t i = 0; i + 4 <= Count; ++i)
    if (Data[i] == 0xFF && Data[i + 1] >= 0xE0 && Header.Parse(Data + i, 4)) return i;
  return -1;
}
