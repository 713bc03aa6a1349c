/*
 * Computes both checksums a byte at a time through 256-entry tables built at compile time; an
 * empty buffer gives 0 from either function.
 */
#include "readers/archive/archive_crc.h"

#include <array>

namespace {

template <typename T, T Poly>
constexpr std::array<T, 256> MakeTable() {
  std::array<T, 256> table{};
  for (uint32_t i = 0; i < 256; ++i) {
    T c = static_cast<T>(i);
    // Each step handles one bit, lowest first: for i = 128 seven shifts leave 1, and the eighth
    // gives Poly itself.
    for (int k = 0; k < 8; ++k) c = static_cast<T>((c & 1) ? (c >> 1) ^ Poly : c >> 1);
    table[i] = c;
  }
  return table;
}

constexpr auto kCrc16 = MakeTable<uint16_t, 0xA001>();
constexpr auto kCrc32 = MakeTable<uint32_t, 0xEDB88320u>();

}  // namespace

uint16_t Crc16Arc(std::string_view Bytes) {
  uint16_t crc = 0;
  for (const char ch : Bytes)
    crc = static_cast<uint16_t>((crc >> 8) ^ kCrc16[(crc ^ static_cast<uint8_t>(ch)) & 0xFF]);
  return crc;
}

uint32_t Crc32Arj(std::string_view Bytes) {
  uint32_t crc = 0xFFFFFFFFu;
  for (const char ch : Bytes) crc = (crc >> 8) ^ kCrc32[(crc ^ static_cast<uint8_t>(ch)) & 0xFF];
  return crc ^ 0xFFFFFFFFu;
}
