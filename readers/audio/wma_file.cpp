/*
 * Walks the objects of an ASF header and gathers audio format and text tags. ReadFromBytes and
 * ReadFromFile both end in ReadHeader, which resets the object, collects the numbers in locals and
 * the texts in the fields, and publishes the result only if the numbers pass a plausibility test.
 * ReadFromFile first reads 24 bytes to learn the header's size, then loads that much in a second
 * read. Its true result means the file was read; whether it is usable WMA is told by Valid.
 */
#include "readers/audio/wma_file.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <string_view>

#include "platform/file_handle.h"
#include "platform/little_endian.h"

namespace {

using platform::le::Get16;
using platform::le::Get32;

constexpr uint8_t kHeaderGuid[16] = {0x30, 0x26, 0xB2, 0x75, 0x8E, 0x66, 0xCF, 0x11,
                                     0xA6, 0xD9, 0x00, 0xAA, 0x00, 0x62, 0xCE, 0x6C};
constexpr uint8_t kFilePropsGuid[16] = {0xA1, 0xDC, 0xAB, 0x8C, 0x47, 0xA9, 0xCF, 0x11,
                                        0x8E, 0xE4, 0x00, 0xC0, 0x0C, 0x20, 0x53, 0x65};
constexpr uint8_t kStreamPropsGuid[16] = {0x91, 0x07, 0xDC, 0xB7, 0xB7, 0xA9, 0xCF, 0x11,
                                          0x8E, 0xE6, 0x00, 0xC0, 0x0C, 0x20, 0x53, 0x65};
constexpr uint8_t kContentGuid[16] = {0x33, 0x26, 0xB2, 0x75, 0x8E, 0x66, 0xCF, 0x11,
                                      0xA6, 0xD9, 0x00, 0xAA, 0x00, 0x62, 0xCE, 0x6C};
constexpr uint8_t kExtContentGuid[16] = {0x40, 0xA4, 0xD0, 0xD2, 0x07, 0xE3, 0xD2, 0x11,
                                         0x97, 0xF0, 0x00, 0xA0, 0xC9, 0x5E, 0xA8, 0x50};
constexpr size_t kMaxTextChars = 250;

// A UTF-16LE text of Len bytes, at most 250 characters kept, cut at a zero.
std::string WideText(const uint8_t* p, size_t Len) {
  std::string out;
  size_t chars = 0;
  // A surrogate pair advances i by 4 in all but counts as one character. An odd last byte is
  // ignored.
  for (size_t i = 0; i + 1 < Len && chars < kMaxTextChars; i += 2, ++chars) {
    uint32_t c = Get16(p + i);
    if (c == 0) break;
    // Both halves must lie inside the text before they are joined: 0xD83D and 0xDE00 give 0x10000
    // + 0xF400 + 0x200 = 0x1F600.
    if (c >= 0xD800 && c < 0xDC00 && i + 3 < Len) {
      const uint32_t low = Get16(p + i + 2);
      if (low >= 0xDC00 && low < 0xE000) {
        c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
        i += 2;
      }
    }
    // A half without its partner has no UTF-8 form and becomes the replacement character U+FFFD;
    // joined pairs are already above this range.
    if (c >= 0xD800 && c < 0xE000) c = 0xFFFD;
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
      // Two-byte form: U+00E9 gives 0xC3 0xA9. The branches below add one continuation byte of 6
      // bits at each step.
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      out += static_cast<char>(0xE0 | (c >> 12));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (c >> 18));
      out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  // Blanks are trimmed at both ends; a text of nothing but blanks becomes empty.
  const size_t first = out.find_first_not_of(" \t\r\n");
  if (first == std::string::npos) return std::string();
  const size_t last = out.find_last_not_of(" \t\r\n");
  return out.substr(first, last - first + 1);
}

// Touches ASCII letters only, so the bytes of multi-byte UTF-8 characters stay intact.
std::string Upper(std::string s) {
  for (char& c : s)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return s;
}

}  // namespace

void TWMAfile::ReadFromBytes(const std::string& Bytes) {
  ReadHeader(reinterpret_cast<const uint8_t*>(Bytes.data()), Bytes.size(),
             static_cast<int64_t>(Bytes.size()));
}

void TWMAfile::ReadHeader(const uint8_t* data, uint64_t size, int64_t WholeSize) {
  Reset();
  FileSize = WholeSize;
  // 30 bytes are the header object's fixed part: GUID, 64-bit size, object count and two reserved
  // bytes. The first child object starts right after them.
  if (size < 30 || std::memcmp(data, kHeaderGuid, 16) != 0) return;
  // Only the header object is read.
  const uint64_t header_end = std::min<uint64_t>(size, platform::le::Get64(data + 16));
  const uint32_t objects = Get32(data + 24);

  uint32_t max_bit_rate = 0, samples_per_sec = 0, avg_bytes = 0;
  uint16_t channels = 0;
  std::string track_text;
  uint64_t pos = 30;
  // The count comes from the file, so the walk is also bounded by the bytes at hand; 24 of them
  // must remain for an object's GUID and size.
  for (uint32_t n = 0; n < objects && pos + 24 <= header_end; ++n) {
    const uint8_t* obj = data + pos;
    const uint64_t obj_size = platform::le::Get64(obj + 16);
    // Comparing with the remaining bytes, instead of adding to pos, cannot overflow on a huge
    // 64-bit size. The lower bound keeps the walk moving: a size of 0 would stay on the same
    // object.
    if (obj_size < 24 || obj_size > header_end - pos) break;
    const uint64_t len = obj_size;
    if (std::memcmp(obj, kFilePropsGuid, 16) == 0 && len >= 104) {
      max_bit_rate = Get32(obj + 100);
    } else if (std::memcmp(obj, kStreamPropsGuid, 16) == 0 && len >= 90) {
      // The wave format begins at offset 78, after the 24-byte head and 54 fixed bytes; its 2-byte
      // format tag is passed over.
      channels = Get16(obj + 80);
      samples_per_sec = Get32(obj + 82);
      avg_bytes = Get32(obj + 86);
    } else if (std::memcmp(obj, kContentGuid, 16) == 0 && len >= 34) {
      // Five 16-bit lengths fill offsets 24 to 33; the texts follow back to back, so each start
      // depends on the lengths before it. A text that overruns the object ends the loop and leaves
      // the rest empty.
      uint64_t at = 34;
      std::string texts[5];
      for (int i = 0; i < 5; ++i) {
        const uint16_t tl = Get16(obj + 24 + 2 * i);
        if (at + tl > len) break;
        texts[i] = WideText(obj + at, tl);
        at += tl;
      }
      // Objects are applied in file order, so these values and those of the extended description
      // replace each other, the later one winning.
      Title = texts[0];
      Artist = texts[1];
      Comment = texts[3];
    } else if (std::memcmp(obj, kExtContentGuid, 16) == 0 && len >= 26) {
      const uint16_t count = Get16(obj + 24);
      uint64_t at = 26;
      for (uint16_t d = 0; d < count; ++d) {
        if (at + 2 > len) break;
        const uint16_t name_len = Get16(obj + at);
        at += 2;
        // The extra 4 bytes cover the type and value length that are read right after the name.
        if (at + name_len + 4 > len) break;
        const std::string name = Upper(WideText(obj + at, name_len));
        at += name_len;
        const uint16_t type = Get16(obj + at);
        const uint16_t value_len = Get16(obj + at + 2);
        at += 4;
        if (at + value_len > len) break;
        // Type 0 is text. Values of other types are stepped over by their length, so the next
        // entry is still found.
        if (type == 0) {
          const std::string value = WideText(obj + at, value_len);
          if (name == "WM/TITLE")
            Title = value;
          else if (name == "WM/AUTHOR")
            Artist = value;
          else if (name == "WM/ALBUMTITLE")
            Album = value;
          else if (name == "WM/TRACK")
            track_text = value;
          else if (name == "WM/YEAR")
            Year = value;
          else if (name == "WM/GENRE")
            Genre = value;
          else if (name == "WM/DESCRIPTION")
            Comment = value;
        }
        at += value_len;
      }
    }
    pos += len;
  }

  Valid = max_bit_rate > 0 && max_bit_rate < 320000 && (channels == 1 || channels == 2) &&
          samples_per_sec >= 8000 && samples_per_sec <= 96000 && avg_bytes > 0 && avg_bytes < 40000;
  // A failed test also discards texts already collected; the file size alone survives.
  if (!Valid) {
    const int64_t file_size = FileSize;
    Reset();
    FileSize = file_size;
    return;
  }
  // Uses the size of the whole file, header included: 4,000,000 bytes at 128,000 bit/s give 250
  // seconds.
  Duration = static_cast<double>(FileSize) * 8.0 / max_bit_rate;
  BitRate = static_cast<int32_t>(avg_bytes * 8 / 1000);
  Channels = channels;
  SampleRate = static_cast<int32_t>(samples_per_sec);
  Track = 0;
  // At most nine digits fit an int, and digits alone keep std::stoi from throwing. "7/12" leaves
  // Track at 0.
  if (!track_text.empty() && track_text.size() < 10 &&
      track_text.find_first_not_of("0123456789") == std::string::npos)
    Track = std::stoi(track_text);
}

bool TWMAfile::ReadFromFile(const std::string& FileName) {
  Reset();
  platform::FileHandle file = platform::FileHandle::Open(FileName, O_RDONLY | O_NONBLOCK);
  if (!file.Valid()) return false;
  struct stat st {};
  if (::fstat(file.Fd(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  const int64_t size = st.st_size;
  // The header object's GUID and size, then the header object alone (at
  // most kMaxHeaderBytes of it): the audio data after it is never read.
  uint8_t head[24];
  const int64_t got = file.ReadAt(head, sizeof head, 0);
  if (got < 0) return false;
  uint64_t want = static_cast<uint64_t>(got);
  if (got == static_cast<int64_t>(sizeof head) && std::memcmp(head, kHeaderGuid, 16) == 0)
    want = std::max<uint64_t>(want, platform::le::Get64(head + 16));
  // The size in the file is capped before the buffer is allocated, so a corrupt value cannot
  // demand more than the file holds or the limit allows.
  want = std::min({want, static_cast<uint64_t>(size), kMaxHeaderBytes});
  std::string header(static_cast<size_t>(want), '\0');
  const int64_t read = file.ReadAt(header.data(), header.size(), 0);
  if (read < 0) return false;
  // A short read, as when the file shrinks meanwhile, must not leave zero filler to be parsed as
  // header data.
  header.resize(static_cast<size_t>(read));
  ReadHeader(reinterpret_cast<const uint8_t*>(header.data()), header.size(), size);
  return true;
}
