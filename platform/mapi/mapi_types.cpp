/*
 * Looks up property values by tag and converts FILETIME values and hexadecimal text.
 */
#include "platform/mapi/mapi_types.h"

namespace platform::mapi {

const PropValue* FindProp(const PropRow& Row, uint32_t Tag) {
  for (const PropValue& v : Row)
    if (v.Tag == Tag) return &v;
  return nullptr;
}

TDateTime FileTimeToDays(uint64_t FileTime) {
  const double high = static_cast<double>(static_cast<uint32_t>(FileTime >> 32));
  const double low = static_cast<double>(static_cast<uint32_t>(FileTime & 0xFFFFFFFFu));
  // One step of the high half is 2^32 ticks; divided by the 864,000,000,000 ticks of a day that
  // equals 65,536 / 13,183,593.75. The last term moves day 0 from 1601 to 30 December 1899.
  return high * 65536.0 / 13183593.75 + low / 864000000000.0 - 109205.0;
}

int64_t FileTimeToUnix(uint64_t FileTime) {
  // 100-nanosecond steps from 1 January 1601 to 1 January 1970.
  constexpr uint64_t kUnixEpochSteps = 116444736000000000ull;
  constexpr uint64_t kStepsPerSecond = 10000000ull;
  if (FileTime >= kUnixEpochSteps)
    return static_cast<int64_t>((FileTime - kUnixEpochSteps) / kStepsPerSecond);
  // Before 1970 the division rounds up and is then negated, so times go to the earlier second:
  // half a second before 1970 gives -1, not 0.
  return -static_cast<int64_t>((kUnixEpochSteps - FileTime + kStepsPerSecond - 1) /
                               kStepsPerSecond);
}

TDateTime FileTimeToLocalDateTime(uint64_t FileTime) {
  return DateTimeFromUnix(FileTimeToUnix(FileTime));
}

std::string BytesToHex(std::string_view Bytes) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string hex;
  hex.reserve(Bytes.size() * 2);
  // The unsigned type keeps bytes from 0x80 up from giving a negative index into the digits.
  for (unsigned char c : Bytes) {
    hex.push_back(kDigits[c >> 4]);
    hex.push_back(kDigits[c & 15]);
  }
  return hex;
}

static int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool HexToBytes(std::string_view Hex, std::string& Bytes) {
  if (Hex.size() % 2 != 0) return false;
  std::string out;
  out.reserve(Hex.size() / 2);
  for (size_t i = 0; i < Hex.size(); i += 2) {
    const int hi = HexDigit(Hex[i]), lo = HexDigit(Hex[i + 1]);
    if (hi < 0 || lo < 0) return false;
    out.push_back(static_cast<char>(hi * 16 + lo));
  }
  // Bytes is assigned only here, so failing input leaves the caller's string as it was.
  Bytes = std::move(out);
  return true;
}

}  // namespace platform::mapi
