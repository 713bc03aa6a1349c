// StringCrc32: the 32-bit checksum of a string's bytes that the whole system
// uses for word ids, document-name, folder and user keys and string hashes.
// Reflected CRC-32 table of polynomial 0xEDB88320, initial value 0 and no
// final inversion, so it differs from the common CRC-32 ("abc" gives
// 0xCA6598D0). The table is built at compile time, so the function is safe to
// call from any thread at any moment.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace crc32_detail {
constexpr std::array<uint32_t, 256> MakeTable() {
  std::array<uint32_t, 256> t{};
  for (uint32_t i = 0; i < 256; ++i) {
    uint32_t v = i;
    for (int k = 0; k < 8; ++k) v = (v & 1) ? (v >> 1) ^ 0xEDB88320u : v >> 1;
    t[i] = v;
  }
  return t;
}
}  // namespace crc32_detail

inline constexpr std::array<uint32_t, 256> Crc32Table = crc32_detail::MakeTable();

// Continues a checksum over more bytes: StringCrc32(a + b) ==
// StringCrc32Update(StringCrc32(a), b). Lets callers checksum a tag prefix
// and a word without building the joined string.
inline uint32_t StringCrc32Update(uint32_t value, std::string_view text) {
  for (unsigned char b : text) value = (value >> 8) ^ Crc32Table[(value ^ b) & 0xFF];
  return value;
}

inline uint32_t StringCrc32(std::string_view text) {
  return StringCrc32Update(0, text);
}

// The checksum as the signed 32-bit value its users store.
inline int32_t StringCrc32Signed(std::string_view text) {
  return static_cast<int32_t>(StringCrc32(text));
}
