/*
 * Walks an ARC archive held in memory and unpacks single entries. Next reads the head at the
 * current offset, fills the entry and moves on past its packed bytes, so entries come in file
 * order; Unpack works from a filled entry and leaves that position alone. The compressed methods
 * pass their decoded bytes one at a time to a run-length sink, which writes to Out and refuses to
 * go past the declared size. Whatever a decoder reports, the result counts only when size and
 * CRC-16 both match.
 */
#include "readers/archive/arc_reader.h"

#include <algorithm>
#include <array>
#include <vector>

#include "platform/little_endian.h"
#include "readers/archive/arc_old_crunch.h"
#include "readers/archive/arc_run_length.h"
#include "readers/archive/archive_crc.h"

namespace {

using platform::le::Get16;
using platform::le::Get32;

constexpr uint8_t kMark = 0x1A;
constexpr size_t kNameBytes = 13;
// 29 bytes in all; the head of method 1 lacks the last field and takes 25.
constexpr size_t kHeadBytes = 2 + kNameBytes + 4 + 2 + 2 + 2 + 4;  // with the unpacked size
constexpr size_t kOldHeadBytes = kHeadBytes - 4;

// Walks the tree from node 0, one input bit per step and the low bit of each byte first, and goes
// back to node 0 after each decoded byte. Input that runs out before the end symbol still gives
// true; the size and CRC checks in Unpack then decide.
bool Unsqueeze(std::string_view In, TArcRunLength& Out) {
  if (In.size() < 2) return false;
  const auto* p = reinterpret_cast<const uint8_t*>(In.data());
  const int nodes = static_cast<int16_t>(Get16(p));
  if (nodes < 0 || nodes > 256 || In.size() < 2 + 4 * static_cast<size_t>(nodes)) return false;
  if (nodes == 0) return true;
  std::array<std::array<int16_t, 2>, 256> tree{};
  for (int i = 0; i < nodes; ++i)
    for (int side = 0; side < 2; ++side) {
      tree[static_cast<size_t>(i)][static_cast<size_t>(side)] =
          static_cast<int16_t>(Get16(p + 2 + 4 * i + 2 * side));
    }
  constexpr int kEnd = 256;
  int node = 0;
  for (size_t at = 2 + 4 * static_cast<size_t>(nodes); at < In.size(); ++at) {
    const uint8_t byte = p[at];
    for (int bit = 0; bit < 8; ++bit) {
      const int child = tree[static_cast<size_t>(node)][(byte >> bit) & 1];
      if (child >= 0) {
        if (child >= nodes) return false;
        node = child;
        continue;
      }
      // Leaves are stored as negative numbers, -(value + 1): -66 gives byte 65, and -257 gives
      // 256, the end symbol.
      const int c = -(child + 1);
      if (c == kEnd) return true;
      if (c > 255 || !Out.Put(static_cast<uint8_t>(c))) return false;
      node = 0;
    }
  }
  return true;
}

// The LZW codes of methods 8 and 9: codes packed from the low bit up, read
// in groups of as many bytes as the code width; a group is left unfinished
// whenever the width grows or the table is cleared (code 256).
class TLzwDecoder {
 public:
  TLzwDecoder(std::string_view In, int MaxBits) : in_(In), max_bits_(MaxBits) {
    // Unlike max_code_, this is one past the largest code (4096 for 12 bits). free_ stops there,
    // so once the full width is reached free_ > max_code_ no longer holds and the width stays.
    max_max_code_ = 1 << max_bits_;
    max_code_ = (1 << bits_) - 1;
  }

  template <typename Sink>
  bool Run(Sink&& Put) {
    for (int code = 255; code >= 0; --code) {
      prefix_[static_cast<size_t>(code)] = 0;
      suffix_[static_cast<size_t>(code)] = static_cast<uint8_t>(code);
    }
    int old_code = GetCode();
    if (old_code < 0) return true;
    if (old_code > 255) return false;
    uint8_t fin_char = static_cast<uint8_t>(old_code);
    if (!Put(fin_char)) return false;
    std::vector<uint8_t> stack;
    for (int code = GetCode(); code >= 0; code = GetCode()) {
      if (code == kClear) {
        for (int c = 255; c >= 0; --c) prefix_[static_cast<size_t>(c)] = 0;
        clear_ = true;
        // The first code after a clear has no earlier string to extend, yet the loop still adds an
        // entry for it. Starting at 256 puts that entry in the clear code's own slot, and the next
        // one lands on 257.
        free_ = kFirst - 1;
        code = GetCode();
        if (code < 0) break;
      }
      const int in_code = code;
      stack.clear();
      // A code equal to free_ names the string about to be added: the previous one plus its own
      // first byte, still held in fin_char. Opening codes 97, 257 give "a", then "aa".
      if (code >= free_) {
        if (code > free_) return false;
        stack.push_back(fin_char);
        code = old_code;
      }
      // The prefixes lead from the last byte of the string to its first, hence the stack.
      while (code >= 256) {
        if (stack.size() >= kTableSize) return false;
        stack.push_back(suffix_[static_cast<size_t>(code)]);
        code = prefix_[static_cast<size_t>(code)];
      }
      fin_char = suffix_[static_cast<size_t>(code)];
      stack.push_back(fin_char);
      while (!stack.empty()) {
        if (!Put(stack.back())) return false;
        stack.pop_back();
      }
      if (free_ < max_max_code_) {
        prefix_[static_cast<size_t>(free_)] = static_cast<uint16_t>(old_code);
        suffix_[static_cast<size_t>(free_)] = fin_char;
        ++free_;
      }
      old_code = in_code;
    }
    return true;
  }

 private:
  static constexpr int kClear = 256;
  static constexpr int kFirst = 257;
  static constexpr size_t kTableSize = 1 << 13;

  int GetCode() {
    if (clear_ || offset_ >= group_bits_ || free_ > max_code_) {
      // At 9 bits max_code_ is 511, so free_ reaching 512 makes the next code 10 bits wide.
      if (free_ > max_code_) {
        ++bits_;
        max_code_ = bits_ == max_bits_ ? max_max_code_ : (1 << bits_) - 1;
      }
      if (clear_) {
        bits_ = 9;
        max_code_ = (1 << bits_) - 1;
        clear_ = false;
      }
      if (bits_ > max_bits_) return -1;
      size_t got = 0;
      while (got < static_cast<size_t>(bits_) && pos_ < in_.size())
        group_[got++] = static_cast<uint8_t>(in_[pos_++]);
      if (got == 0) return -1;
      offset_ = 0;
      // Codes may start below this offset. Nine bytes at 9 bits give 72 - 8 = 64: codes start at
      // 0, 9 and so on to 63, and offset 72 calls for a new group.
      group_bits_ = static_cast<int>(got) * 8 - (bits_ - 1);
    }
    // The code's bits lie within the group read (group_bits_ keeps the last
    // code from passing its end).
    int code = 0;
    for (int i = 0; i < bits_; ++i) {
      const int at = offset_ + i;
      if (group_[static_cast<size_t>(at >> 3)] & (1 << (at & 7))) code |= 1 << i;
    }
    offset_ += bits_;
    return code;
  }

  std::string_view in_;
  size_t pos_ = 0;
  int max_bits_;
  int bits_ = 9;
  int max_code_;
  int max_max_code_;
  int free_ = kFirst;
  bool clear_ = false;
  std::array<uint8_t, 16> group_{};
  int offset_ = 0;
  int group_bits_ = 0;
  std::array<uint16_t, kTableSize> prefix_{};
  std::array<uint8_t, kTableSize> suffix_{};
};

}  // namespace

bool TArcReader::Next(TOwnArchiveEntry& Entry) {
  Entry = TOwnArchiveEntry();
  if (ended_) return false;
  // Stays set on each early return below, so after the end or an error later calls give false; a
  // fully read head clears it.
  ended_ = true;
  if (pos_ + 2 > Bytes_.size()) {
    if (pos_ < Bytes_.size()) Error = "truncated entry head";
    return false;
  }
  const auto* p = reinterpret_cast<const uint8_t*>(Bytes_.data()) + pos_;
  if (p[0] != kMark) {
    Error = "no entry mark at offset " + std::to_string(pos_);
    return false;
  }
  const int method = p[1];
  if (method == 0) return false;
  const size_t head = method == 1 ? kOldHeadBytes : kHeadBytes;
  if (pos_ + head > Bytes_.size()) {
    Error = "truncated entry head";
    return false;
  }
  const char* name = reinterpret_cast<const char*>(p + 2);
  Entry.Name.assign(name, std::find(name, name + kNameBytes, '\0'));
  Entry.PackedSize = Get32(p + 15);
  Entry.Crc = Get16(p + 23);
  Entry.Size = method == 1 ? Entry.PackedSize : Get32(p + 25);
  Entry.Method = method;
  Entry.DataOffset = pos_ + head;
  // The head was checked to fit, so this subtraction cannot wrap.
  if (Entry.PackedSize > Bytes_.size() - Entry.DataOffset) {
    Error = "entry " + Entry.Name + " passes the end of the file";
    return false;
  }
  Entry.CanUnpack = method <= 9;
  pos_ = Entry.DataOffset + Entry.PackedSize;
  ended_ = false;
  return true;
}

TUnpackResult TArcReader::Unpack(const TOwnArchiveEntry& Entry, uint64_t MaxBytes,
                                 std::string& Out) {
  Out.clear();
  if (!Entry.CanUnpack) return TUnpackResult::NotSupported;
  if (Entry.Size > MaxBytes) return TUnpackResult::TooLarge;
  const std::string_view in = PackedBytes(Entry);
  if (in.size() != Entry.PackedSize) return TUnpackResult::Corrupt;
  // The size is only what the head claims, so at most 1 MiB is reserved before any byte is
  // decoded.
  Out.reserve(static_cast<size_t>(std::min<uint64_t>(Entry.Size, 1 << 20)));
  bool ok = true;
  TArcRunLength repeat(Out, Entry.Size, Entry.Method != 5);
  switch (Entry.Method) {
    case 1:
    case 2:
      ok = in.size() == Entry.Size;
      if (ok) Out.assign(in);
      break;
    case 3:
      for (const char c : in)
        if (!(ok = repeat.Put(static_cast<uint8_t>(c)))) break;
      break;
    case 4:
      ok = Unsqueeze(in, repeat);
      break;
    case 8: {
      // The first byte names the widest code; only 12 is written.
      ok = !in.empty() && in[0] == 12;
      if (ok) {
        TLzwDecoder lzw(in.substr(1), 12);
        ok = lzw.Run([&repeat](uint8_t c) { return repeat.Put(c); });
      }
      break;
    }
    case 5:
    case 6:
    case 7:
      ok = ArcDecodeOldCrunch(in, Entry.Method == 7, repeat);
      break;
    case 9: {
      // Method 9 has no run-length layer: 0x90 is an ordinary byte here, so the expanding sink
      // above cannot be used.
      TArcRunLength plain(Out, Entry.Size, false);
      TLzwDecoder lzw(in, 13);
      ok = lzw.Run([&plain](uint8_t c) { return plain.Put(c); });
      break;
    }
    default:
      return TUnpackResult::NotSupported;
  }
  if (!ok || Out.size() != Entry.Size || Crc16Arc(Out) != Entry.Crc) {
    Out.clear();
    return TUnpackResult::Corrupt;
  }
  return TUnpackResult::Ok;
}
