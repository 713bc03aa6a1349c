/*
 * Works out playing time and tag through one routine fed from two sources: ReadFromMemory and
 * ReadFromFile clear the object, then hand ReadRange a callback that delivers an exact count of
 * bytes at an offset or fails. ReadRange finds and confirms a frame header, looks for a Xing
 * count, then reads the trailer tag; the bit-rate estimate comes last because it must know whether
 * a tag takes 128 bytes off the audio.
 */
#include "readers/audio/audio_info.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstring>

void TAudioInfo::Reset() {
  Header = TMpegFrameHdr();
  FirstFrame = -1;
  IsXing = false;
  Tag.Reset();
  Duration = 0;
  FileSize = -1;
}

bool TAudioInfo::ReadRange(const TReadAt& ReadAt, int64_t Size) {
  // Sync scan in blocks of 128 bytes, keeping the last 4 of each block.
  uint8_t buffer[128];
  int64_t have = std::min<int64_t>(128, Size);
  if (have > 0 && !ReadAt(0, buffer, have)) return false;
  int64_t base = 0;  // range offset of buffer[0]
  int64_t read = have;
  for (;;) {
    const int64_t hit = TMpegFrameHdr::FindSync(Header, buffer, have);
    if (hit >= 0) {
      FirstFrame = base + hit;
      break;
    }
    Header.Valid = false;
    if (read >= kScanLimit || read >= Size || have < 4) break;
    // A header may straddle two blocks, so the last 4 bytes move to the front: after the first
    // block base is 124 and new data begins at buffer[4], which is file byte 128.
    std::memmove(buffer, buffer + have - 4, 4);
    base += have - 4;
    const int64_t more = std::min<int64_t>(124, Size - read);
    if (!ReadAt(read, buffer + 4, more)) return false;
    read += more;
    have = 4 + more;
  }

  if (Header.Valid) {
    const int64_t second = FirstFrame + Header.FrameLength;
    // A file that ends at or before the end of the second header keeps its first header
    // unconfirmed.
    if (second + 4 < Size) {
      uint8_t next[4];
      TMpegFrameHdr check;
      if (!ReadAt(second, next, 4)) return false;
      if (!check.Parse(next, 4)) Header.Valid = false;
    }
  }
  if (!Header.Valid) FirstFrame = -1;

  if (Header.Valid) {
    const bool mono = Header.Mono();
    // The Xing mark follows the 4-byte header and the Layer III side information: 32 or 17 bytes
    // in MPEG-1, 17 or 9 otherwise.
    const int64_t offset = FirstFrame + (Header.Version == 1 ? (mono ? 21 : 36) : (mono ? 13 : 21));
    if (offset + 12 < Size) {
      uint8_t xing[12];
      if (!ReadAt(offset, xing, 12)) return false;
      if (std::memcmp(xing, "Xing", 4) == 0) {
        IsXing = true;
        int64_t frames = 0;
        if (xing[7] & 1)
          frames = (int64_t{xing[8]} << 24) | (xing[9] << 16) | (xing[10] << 8) | xing[11];
        const int samples = Header.Version == 1 ? 1152 : 576;
        // Rounded to whole seconds before scaling: 1,000 frames of 1152 samples at 44,100 Hz last
        // 26.12 s and give 26,000.
        Duration = Header.SampleRate > 0 ? static_cast<int64_t>(std::nearbyint(
                                               static_cast<double>(samples) / Header.SampleRate *
                                               static_cast<double>(frames))) *
                                               1000
                                         : 0;
      }
    }
  }

  const int64_t tag_from = Header.Valid ? FirstFrame + Header.FrameLength : 0;
  if (Size - tag_from >= 128) {
    uint8_t tag[128];
    if (!ReadAt(Size - 128, tag, 128)) return false;
    Tag.Parse(tag);
  }

  if (!IsXing) {
    Duration = 0;
    // The division drops part seconds: 1,000,000 bytes at 128 kbit/s are 62.5 s and give 62,000.
    // Free format (rate 0) stays at 0.
    if (Header.Valid && Header.BitRate > 0)
      Duration =
          ((Size - FirstFrame - (Tag.Exists ? 128 : 0)) * 8 / (int64_t{Header.BitRate} * 1000)) *
          1000;
  }
  return true;
}

void TAudioInfo::ReadFromMemory(const uint8_t* Data, int64_t Size) {
  Reset();
  if (!Data || Size <= 0) return;
  ReadRange(
      [Data, Size](int64_t Offset, uint8_t* Buffer, int64_t Count) {
        if (Offset < 0 || Count < 0 || Offset + Count > Size) return false;
        std::memcpy(Buffer, Data + Offset, static_cast<size_t>(Count));
        return true;
      },
      Size);
}

bool TAudioInfo::ReadFromFile(const std::string& FileName) {
  Reset();
  // O_NONBLOCK keeps the open from waiting on a pipe, which the regular-file test then refuses.
  const int fd = ::open(FileName.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return false;
  struct stat st {};
  bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
  if (ok) {
    const int64_t size = st.st_size;
    ok = ReadRange(
        [fd](int64_t Offset, uint8_t* Buffer, int64_t Count) {
          return ::pread(fd, Buffer, static_cast<size_t>(Count), Offset) == Count;
        },
        size);
    FileSize = size;
  }
  ::close(fd);
  return ok;
}
