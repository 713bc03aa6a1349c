/*
 * Lists and unpacks the entries of an ARJ archive held in memory. ReadHead checks one head and
 * leaves pos_ just behind it, which is where an entry's packed bytes begin. The first call of Next
 * reads one head more, to pass the archive's own; each call then fills the entry and steps over
 * its data. Unpack picks a decoder by method and accepts the output only when its size and CRC-32
 * match the head.
 */
#include "readers/archive/arj_reader.h"

#include <algorithm>
#include <vector>

#include "platform/little_endian.h"
#include "readers/archive/archive_crc.h"
#include "readers/archive/lzh_huffman.h"

namespace {

using platform::le::Get16;
using platform::le::Get32;

constexpr uint8_t kMark0 = 0x60;
constexpr uint8_t kMark1 = 0xEA;
constexpr size_t kMaxBasicBytes = 2600;
constexpr size_t kFixedBytes = 30;
constexpr uint8_t kFlagEncrypted = 0x01;
constexpr uint8_t kTypeFolder = 3;
constexpr int kMaxExtensions = 64;

// Method 4's bit reader: bits from the high end of each byte down; past the
// end of the input it gives zero bits and says so through Overrun.
class TBitReader {
 public:
  explicit TBitReader(std::string_view In) : in_(In) {}
  int Bit() {
    if (pos_ >= in_.size() * 8) {
      overrun_ = true;
      return 0;
    }
    const int bit = (static_cast<uint8_t>(in_[pos_ >> 3]) >> (7 - (pos_ & 7))) & 1;
    ++pos_;
    return bit;
  }
  int Bits(int Count) {
    int v = 0;
    for (int i = 0; i < Count; ++i) v = (v << 1) | Bit();
    return v;
  }
  bool Overrun() const { return overrun_; }

 private:
  std::string_view in_;
  size_t pos_ = 0;
  bool overrun_ = false;
};

// A number written as up to (Stop - Start) one bits ended by a zero (the
// zero left out at the maximum), then as many bits as ones were seen plus
// Start, added to the sum of the ranges passed.
int PrefixedNumber(TBitReader& In, int Start, int Stop) {
  // With Start 0 and Stop 7, the bits 1 1 0 leave plus at 1 + 2 = 3 and width at 2, so two more
  // bits give 3 to 6; seven ones give 127 to 254. With 9 and 13 the results run from 0 to 15871.
  int plus = 0;
  int power = 1 << Start;
  int width = Start;
  for (; width < Stop; ++width) {
    if (In.Bit() == 0) break;
    plus += power;
    power <<= 1;
  }
  return plus + (width != 0 ? In.Bits(width) : 0);
}

// Out must be empty on entry: its length measures the progress towards Size, and matches copy from
// what it holds.
bool DecodeFastest(std::string_view In, uint64_t Size, std::string& Out) {
  constexpr int kThreshold = 3;
  constexpr int kWindow = 26624;
  TBitReader bits(In);
  while (Out.size() < Size) {
    const int length = PrefixedNumber(bits, 0, 7);
    // Past the end the zero bits would read as length 0, a literal, so this is checked before the
    // length is used.
    if (bits.Overrun()) return false;
    if (length == 0) {
      Out.push_back(static_cast<char>(bits.Bits(8)));
    } else {
      // Length 1 is the shortest match, 3 bytes, and 254 the longest, 256.
      const uint64_t count = static_cast<uint64_t>(length) - 1 + kThreshold;
      const uint64_t distance = static_cast<uint64_t>(PrefixedNumber(bits, 9, 13)) + 1;
      if (distance > Out.size() || distance > kWindow || count > Size - Out.size()) return false;
      size_t from = Out.size() - distance;
      // Copied byte by byte because a match may run into bytes it has just written: distance 1 and
      // count 3 after "a" give "aaaa".
      for (uint64_t n = 0; n < count; ++n) Out.push_back(Out[from++]);
    }
    if (bits.Overrun()) return false;
  }
  return true;
}

}  // namespace

bool TArjReader::ReadHead(std::string_view& Basic) {
  const auto* data = reinterpret_cast<const uint8_t*>(Bytes_.data());
  if (pos_ + 4 > Bytes_.size() || data[pos_] != kMark0 || data[pos_ + 1] != kMark1) {
    Error = "no head mark at offset " + std::to_string(pos_);
    return false;
  }
  const size_t size = Get16(data + pos_ + 2);
  // A zero size is the regular end of the archive, so Error is not set.
  if (size == 0) return false;
  if (size > kMaxBasicBytes || size < kFixedBytes || pos_ + 4 + size + 4 > Bytes_.size()) {
    Error = "damaged head at offset " + std::to_string(pos_);
    return false;
  }
  Basic = Bytes_.substr(pos_ + 4, size);
  if (Crc32Arj(Basic) != Get32(data + pos_ + 4 + size)) {
    Error = "head CRC mismatch at offset " + std::to_string(pos_);
    return false;
  }
  pos_ += 4 + size + 4;
  for (int n = 0;; ++n) {
    // n counts the extensions already passed: up to 64 are accepted, and the closing zero size may
    // still follow the last of them.
    if (n > kMaxExtensions || pos_ + 2 > Bytes_.size()) {
      Error = "damaged extension heads at offset " + std::to_string(pos_);
      return false;
    }
    const size_t ext = Get16(data + pos_);
    pos_ += 2;
    if (ext == 0) break;
    if (ext + 4 > Bytes_.size() - pos_) {
      Error = "extension head passes the end of the file";
      return false;
    }
    // Steps over the extension's bytes and its CRC without looking at them.
    pos_ += ext + 4;
  }
  return true;
}

bool TArjReader::Next(TOwnArchiveEntry& Entry) {
  Entry = TOwnArchiveEntry();
  if (ended_) return false;
  // Left set by every failure below, so a damaged head ends the listing for good.
  ended_ = true;
  std::string_view basic;
  if (!started_) {
    started_ = true;
    if (!ReadHead(basic)) return false;  // the archive's own head
  }
  if (!ReadHead(basic)) return false;
  const auto* b = reinterpret_cast<const uint8_t*>(basic.data());
  const size_t fixed = b[0];
  // The lower bound keeps the fixed offsets read below, up to b[23], inside basic; the upper one
  // keeps substr from throwing.
  if (fixed < kFixedBytes || fixed > basic.size()) {
    Error = "damaged basic head";
    return false;
  }
  const std::string_view rest = basic.substr(fixed);
  Entry.Name.assign(rest.substr(0, std::min(rest.find('\0'), rest.size())));
  Entry.Encrypted = (b[4] & kFlagEncrypted) != 0;
  Entry.Method = b[5];
  Entry.Directory = b[6] == kTypeFolder;
  Entry.PackedSize = Get32(b + 12);
  Entry.Size = Get32(b + 16);
  Entry.Crc = Get32(b + 20);
  Entry.DataOffset = pos_;
  if (Entry.PackedSize > Bytes_.size() - pos_) {
    Error = "entry " + Entry.Name + " passes the end of the file";
    return false;
  }
  // An encrypted entry is still listed with its name and sizes; Unpack answers NotSupported for
  // it.
  Entry.CanUnpack = !Entry.Encrypted && Entry.Method >= 0 && Entry.Method <= 4;
  pos_ += Entry.PackedSize;
  ended_ = false;
  return true;
}

TUnpackResult TArjReader::Unpack(const TOwnArchiveEntry& Entry, uint64_t MaxBytes,
                                 std::string& Out) {
  Out.clear();
  if (!Entry.CanUnpack) return TUnpackResult::NotSupported;
  if (Entry.Size > MaxBytes) return TUnpackResult::TooLarge;
  const std::string_view in = PackedBytes(Entry);
  if (in.size() != Entry.PackedSize) return TUnpackResult::Corrupt;
  bool ok = false;
  if (Entry.Method == 0) {
    ok = in.size() == Entry.Size;
    if (ok) Out.assign(in);
  } else if (Entry.Method == 4) {
    Out.reserve(static_cast<size_t>(std::min<uint64_t>(Entry.Size, 1 << 20)));
    ok = DecodeFastest(in, Entry.Size, Out);
  } else {
    ok = LzhDecodeHuffman(in, Entry.Size, kArjLzh, Out);
  }
  if (!ok || Out.size() != Entry.Size || Crc32Arj(Out) != Entry.Crc) {
    Out.clear();
    return TUnpackResult::Corrupt;
  }
  return TUnpackResult::Ok;
}
