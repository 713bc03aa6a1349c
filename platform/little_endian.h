// Little-endian coding of fixed-width integers and doubles into byte
// buffers, the one coding every file layout and shared-memory block of the
// system uses (index files, the document records, CHM headers, named
// memory). Each value is written and read byte by byte, never by casting a
// struct, so the layouts do not depend on the host's byte order or padding.
// The caller owns the buffer and guarantees the bytes are there.
#pragma once

#include <bit>
#include <cstdint>

namespace platform::le {

inline void Put16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}
inline void Put32(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
  p[2] = static_cast<uint8_t>(v >> 16);
  p[3] = static_cast<uint8_t>(v >> 24);
}
inline void Put64(uint8_t* p, uint64_t v) {
  Put32(p, static_cast<uint32_t>(v));
  Put32(p + 4, static_cast<uint32_t>(v >> 32));
}
inline uint16_t Get16(const uint8_t* p) {
  return static_cast<uint16_t>(p[0] | (p[1] << 8));
}
inline uint32_t Get32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
         (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}
inline uint64_t Get64(const uint8_t* p) {
  return static_cast<uint64_t>(Get32(p)) | (static_cast<uint64_t>(Get32(p + 4)) << 32);
}
inline void PutI32(uint8_t* p, int32_t v) {
  Put32(p, static_cast<uint32_t>(v));
}
inline int32_t GetI32(const uint8_t* p) {
  return static_cast<int32_t>(Get32(p));
}
inline void PutDouble(uint8_t* p, double d) {
  Put64(p, std::bit_cast<uint64_t>(d));
}
inline double GetDouble(const uint8_t* p) {
  return std::bit_cast<double>(Get64(p));
}

}  // namespace platform::le
