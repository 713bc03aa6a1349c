// The text form of a Guid.
#include "platform/com/guid.h"

#include <cstdio>

namespace platform::com {

// The text is 38 characters: 32 hex digits, 4 dashes and 2 braces. With the terminating zero it
// needs 39 of the 40 bytes.
std::string GuidToString(const Guid& g) {
  char buf[40];
  std::snprintf(buf, sizeof buf, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}",
                static_cast<unsigned>(g.Data1), static_cast<unsigned>(g.Data2),
                static_cast<unsigned>(g.Data3), g.Data4[0], g.Data4[1], g.Data4[2], g.Data4[3],
                g.Data4[4], g.Data4[5], g.Data4[6], g.Data4[7]);
  return buf;
}

namespace {

// -1 marks a character that is not hex; ReadHex relies on valid digits being 0 to 15.
int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The value of count hex digits at text[pos]; false when one is not hex.
bool ReadHex(std::string_view text, size_t pos, size_t count, uint64_t& value) {
  // The caller must make sure that pos + count lies within text, as nothing here checks it;
  // GuidFromString does so by testing the length first.
  value = 0;
  for (size_t i = 0; i < count; ++i) {
    int d = HexDigit(text[pos + i]);
    if (d < 0) return false;
    // Each digit moves the earlier ones up four bits: "1F" gives 1, then 1 * 16 + 15 = 31.
    value = value << 4 | static_cast<uint64_t>(d);
  }
  return true;
}

}  // namespace

std::optional<Guid> GuidFromString(std::string_view t) {
  // {8-4-4-4-12}: 38 characters, dashes at 9, 14, 19 and 24.
  if (t.size() != 38 || t.front() != '{' || t.back() != '}') return std::nullopt;
  // The length test above makes these fixed indexes valid.
  if (t[9] != '-' || t[14] != '-' || t[19] != '-' || t[24] != '-') return std::nullopt;
  Guid g;
  uint64_t v = 0;
  if (!ReadHex(t, 1, 8, v)) return std::nullopt;
  g.Data1 = static_cast<uint32_t>(v);
  if (!ReadHex(t, 10, 4, v)) return std::nullopt;
  g.Data2 = static_cast<uint16_t>(v);
  if (!ReadHex(t, 15, 4, v)) return std::nullopt;
  g.Data3 = static_cast<uint16_t>(v);
  for (size_t i = 0; i < 2; ++i) {
    if (!ReadHex(t, 20 + 2 * i, 2, v)) return std::nullopt;
    g.Data4[i] = static_cast<uint8_t>(v);
  }
  // The last group starts at 25, after the dash at 24; its sixth byte is read at 35 and 36, just
  // before the closing brace at 37.
  for (size_t i = 0; i < 6; ++i) {
    if (!ReadHex(t, 25 + 2 * i, 2, v)) return std::nullopt;
    g.Data4[2 + i] = static_cast<uint8_t>(v);
  }
  return g;
}

}  // namespace platform::com
