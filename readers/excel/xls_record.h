// TXLSRecord: a bounded view of one BIFF record body. Every field is read
// little-endian, byte by byte, and a field that would lie past the body's
// length throws, so a short or hostile record drops itself inside the
// record loop's guard. Also the UTF-16 to UTF-8 step of the string readers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>

#include "platform/little_endian.h"
#include "platform/utf8.h"

class TXLSRecord {
 public:
  TXLSRecord(const uint8_t* Data, size_t Length) : data_(Data), length_(Length) {}

  void Need(size_t End) const {
    if (End > length_) throw std::out_of_range("field past the record");
  }
  uint8_t B(size_t At) const {
    Need(At + 1);
    return data_[At];
  }
  uint16_t W(size_t At) const {
    Need(At + 2);
    return platform::le::Get16(data_ + At);
  }
  uint32_t L(size_t At) const {
    Need(At + 4);
    return platform::le::Get32(data_ + At);
  }
  double D(size_t At) const {
    Need(At + 8);
    return platform::le::GetDouble(data_ + At);
  }
  // The body from At on, with N bytes required there.
  const uint8_t* At(size_t At, size_t N = 0) const {
    Need(At + N);
    return data_ + At;
  }
  // The bytes left from At on (0 past the end).
  size_t From(size_t At) const { return At < length_ ? length_ - At : 0; }
  // N, after checking that N bytes lie at At.
  size_t Bytes(size_t At, size_t N) const {
    Need(At + N);
    return N;
  }

 private:
  const uint8_t* data_;
  size_t length_;
};

// Appends Count UTF-16LE characters at Data to Out as UTF-8; surrogate
// pairs are joined, a lone surrogate becomes U+FFFD.
inline void AppendUtf16(const uint8_t* Data, size_t Count, std::string& Out) {
  for (size_t i = 0; i < Count; ++i) {
    char32_t c = platform::le::Get16(Data + 2 * i);
    if (c >= 0xD800 && c < 0xDC00 && i + 1 < Count) {
      const char32_t low = platform::le::Get16(Data + 2 * (i + 1));
      if (low >= 0xDC00 && low < 0xE000) {
        c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
        ++i;
      }
    }
    platform::AppendUtf8(Out, c);
  }
}
