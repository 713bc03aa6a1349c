// Writers of old archive formats for the tests of the own ARC and ZOO
// readers, where Debian 12 has no program that writes them: ZOO archives
// (heads byte by byte around given packed bytes), ZOO's LZW (method 1) and
// ARC's old crunch (methods 5 to 7) with ARC's run-length coding. Each
// encoder keeps, beside its own dictionary, the decoder's view of the table
// (when a code is added, when the code width grows), so the codes it writes
// are the ones a decoder of the format expects; round trips through the
// readers and Debian's `arc` 5.21q (which still extracts methods 5 to 7)
// and `unar` 1.10 (which extracts ZOO) check them.
#pragma once

#include <algorithm>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/little_endian.h"
#include "readers/archive/archive_crc.h"

namespace old_archive {

// Bits written from the low bit of each byte up.
class TLowBitWriter {
 public:
  void Put(uint32_t Value, int Bits) {
    for (int i = 0; i < Bits; ++i) {
      if (used_ == 0) out_.push_back('\0');
      if ((Value >> i) & 1) out_.back() = static_cast<char>(out_.back() | (1 << used_));
      used_ = (used_ + 1) & 7;
    }
  }
  std::string Take() { return std::move(out_); }

 private:
  std::string out_;
  int used_ = 0;
};

// The greedy parse of LZW over In: at each point the longest string Dict
// knows (a byte's code is Root(byte)); Emit is given each string's code and
// then Learn that code with the byte after it (which may change Dict).
template <typename Code, typename RootFn, typename EmitFn, typename LearnFn>
void GreedyLzwParse(std::string_view In, const std::map<std::pair<Code, uint8_t>, Code>& Dict,
                    RootFn Root, EmitFn Emit, LearnFn Learn) {
  if (In.empty()) return;
  Code w = Root(static_cast<uint8_t>(In[0]));
  for (size_t i = 1; i < In.size(); ++i) {
    const uint8_t c = static_cast<uint8_t>(In[i]);
    const auto found = Dict.find({w, c});
    if (found != Dict.end()) {
      w = found->second;
      continue;
    }
    Emit(w);
    Learn(w, c);
    w = Root(c);
  }
  Emit(w);
}

// ZOO's LZW: a clear code first, codes of 9 to 13 bits, a clear whenever the
// table of 8,192 codes is full, the end code last.
inline std::string ZooLzwEncode(std::string_view In) {
  constexpr uint32_t kClear = 256, kEnd = 257, kFirst = 258, kTable = 8192;
  TLowBitWriter out;
  std::map<std::pair<uint32_t, uint8_t>, uint32_t> dict;
  uint32_t next = kFirst;  // the encoder's next code
  // The decoder's table: its next free code, width and whether the next
  // code read follows a clear.
  uint32_t dfree = kFirst, dmax = 512;
  int bits = 9;
  bool after_clear = true;
  const auto emit = [&](uint32_t code) {
    out.Put(code, bits);
    if (code == kClear) {
      dfree = kFirst;
      dmax = 512;
      bits = 9;
      after_clear = true;
      dict.clear();
      next = kFirst;
    } else if (after_clear) {
      after_clear = false;
    } else if (dfree < kTable) {
      if (++dfree >= dmax && bits < 13) {
        ++bits;
        dmax <<= 1;
      }
    }
  };
  emit(kClear);
  GreedyLzwParse(
      In, dict, [](uint8_t c) { return static_cast<uint32_t>(c); }, emit,
      [&](uint32_t w, uint8_t c) {
        if (next < kTable)
          dict[{w, c}] = next++;
        else
          emit(kClear);
      });
  emit(kEnd);
  return out.Take();
}

// ARC's run-length coding: a run of 3 to 255 equal bytes becomes the byte,
// 0x90 and the count; 0x90 itself becomes 0x90 0.
inline std::string ArcRunLengthEncode(std::string_view In) {
  std::string out;
  for (size_t i = 0; i < In.size();) {
    const char c = In[i];
    if (c == '\x90') {
      out += std::string("\x90\0", 2);
      ++i;
      continue;
    }
    size_t run = 1;
    while (i + run < In.size() && In[i + run] == c && run < 255) ++run;
    if (run >= 3) {
      out += c;
      out += '\x90';
      out += static_cast<char>(run);
    } else {
      out.append(run, c);
    }
    i += run;
  }
  return out;
}

// The codes of ARC's old crunch (places in a hashed table of 4,096) for In
// as it stands.
inline std::vector<uint16_t> ArcOldCrunchCodes(std::string_view In, bool NewHash) {
  constexpr uint32_t kSize = 4096;
  static constexpr uint16_t kNone = 0xFFFF;
  std::vector<bool> used(kSize);
  std::vector<uint16_t> next(kSize);
  std::map<std::pair<uint16_t, uint8_t>, uint16_t> dict;
  const auto hash = [NewHash](uint16_t p, uint8_t c) -> uint32_t {
    const uint32_t key = (static_cast<uint32_t>(p) + c) & 0xFFFF;
    if (NewHash) return (key * 15073u) & 0xFFF;
    const uint32_t k = key | 0x800;
    return ((k * k) >> 6) & 0xFFF;
  };
  const auto add = [&](uint16_t p, uint8_t c) {
    uint32_t at = hash(p, c);
    if (used[at]) {
      while (next[at] != 0) at = next[at];
      uint32_t free_at = (at + 101) & 0xFFF;
      while (used[free_at]) free_at = (free_at + 1) & 0xFFF;
      next[at] = static_cast<uint16_t>(free_at);
      at = free_at;
    }
    used[at] = true;
    next[at] = 0;
    dict.emplace(std::make_pair(p, c), static_cast<uint16_t>(at));
  };
  for (uint32_t c = 0; c < 256; ++c) add(kNone, static_cast<uint8_t>(c));
  std::vector<uint16_t> codes;
  int room = static_cast<int>(kSize) - 256;
  GreedyLzwParse(
      In, dict,
      [&dict](uint8_t c) {
        return dict.at({kNone, c});
      },
      [&codes](uint16_t w) { codes.push_back(w); },
      [&](uint16_t w, uint8_t c) {
        if (room > 0) {
          add(w, c);
          --room;
        }
      });
  return codes;
}

// 12-bit codes, high bits first, two in three bytes.
inline std::string ArcPackCodes(const std::vector<uint16_t>& codes) {
  std::string out;
  for (size_t i = 0; i < codes.size(); i += 2) {
    out += static_cast<char>(codes[i] >> 4);
    if (i + 1 < codes.size()) {
      out += static_cast<char>(((codes[i] & 0xF) << 4) | (codes[i + 1] >> 8));
      out += static_cast<char>(codes[i + 1] & 0xFF);
    } else {
      out += static_cast<char>((codes[i] & 0xF) << 4);
    }
  }
  return out;
}

// ARC's old crunch over In as it stands: method 5 is ArcOldCrunch(data,
// false), method 6 ArcOldCrunch(ArcRunLengthEncode(data), false), method 7
// the same with NewHash.
inline std::string ArcOldCrunch(std::string_view In, bool NewHash) {
  return ArcPackCodes(ArcOldCrunchCodes(In, NewHash));
}

// One ARC entry head (29 bytes) and its packed bytes.
inline std::string ArcEntry(int Method, const std::string& Name, const std::string& Packed,
                            uint32_t Size, uint16_t Crc) {
  std::string e(29, '\0');
  auto* p = reinterpret_cast<uint8_t*>(e.data());
  p[0] = 0x1A;
  p[1] = static_cast<uint8_t>(Method);
  Name.copy(e.data() + 2, std::min<size_t>(Name.size(), 12));
  platform::le::Put32(p + 15, static_cast<uint32_t>(Packed.size()));
  platform::le::Put16(p + 19, 0x5A31);  // 17 January 2025
  platform::le::Put16(p + 23, Crc);
  platform::le::Put32(p + 25, Size);
  return e + Packed;
}
inline const std::string kArcEnd("\x1A\0", 2);

// One ZOO entry: its name (and folder, in the head's variable part), its
// unpacked bytes and the bytes stored for them (Packed; the unpacked bytes
// themselves when empty and Method is 0).
struct TZooItem {
  std::string Name, Folder, Data;
  int Method = 0;
  bool Deleted = false;
  std::string Packed;
};

// A ZOO archive: the archive head, then one type-2 head per item followed
// by its packed bytes, then the closing head. With Loop the third head
// points back at the first.
inline std::string ZooArchive(const std::vector<TZooItem>& Items, bool Loop = false) {
  std::string out(34, '\0');
  std::string("ZOO 2.10 Archive.\x1A").copy(out.data(), 18);
  auto* p = reinterpret_cast<uint8_t*>(out.data());
  platform::le::Put32(p + 20, 0xFDC4A7DCu);
  platform::le::Put32(p + 24, 34);
  platform::le::Put32(p + 28, static_cast<uint32_t>(-34));  // the check of the offset
  p[32] = 2;                                                // made by version 2.0
  for (size_t i = 0; i <= Items.size(); ++i) {
    const bool closing = i == Items.size();
    const TZooItem item = closing ? TZooItem() : Items[i];
    const std::string& packed = item.Packed.empty() && item.Method == 0 ? item.Data : item.Packed;
    const size_t var = 2 + item.Name.size() + item.Folder.size();
    const size_t start = out.size();
    std::string h(56 + var, '\0');
    auto* q = reinterpret_cast<uint8_t*>(h.data());
    platform::le::Put32(q, 0xFDC4A7DCu);
    q[4] = 2;
    q[5] = static_cast<uint8_t>(item.Method);
    const size_t data_at = start + h.size();
    const size_t next = closing ? 0 : (Loop && i == 2 ? 34 : data_at + packed.size());
    platform::le::Put32(q + 6, static_cast<uint32_t>(next));
    platform::le::Put32(q + 10, static_cast<uint32_t>(data_at));
    platform::le::Put16(q + 14, 0x5A31);  // 17 January 2025
    platform::le::Put16(q + 18, Crc16Arc(item.Data));
    platform::le::Put32(q + 20, static_cast<uint32_t>(item.Data.size()));
    platform::le::Put32(q + 24, static_cast<uint32_t>(packed.size()));
    q[28] = 2;  // the version needed: 2.1 for LZH
    q[29] = 1;
    q[30] = item.Deleted ? 1 : 0;
    std::string("SHORT.TXT").copy(h.data() + 38, 9);
    platform::le::Put16(q + 51, static_cast<uint16_t>(var));
    q[56] = static_cast<uint8_t>(item.Name.size());
    q[57] = static_cast<uint8_t>(item.Folder.size());
    item.Name.copy(h.data() + 58, item.Name.size());
    item.Folder.copy(h.data() + 58 + item.Name.size(), item.Folder.size());
    out += h;
    out += packed;
  }
  return out;
}

}  // namespace old_archive
