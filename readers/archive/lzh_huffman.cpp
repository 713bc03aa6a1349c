/*
 * Decodes LZ77 data packed with canonical Huffman codes into a string of a given size.
 * LzhDecodeHuffman builds a TDecoder on the heap and its Run loop takes one symbol at a time: a
 * literal byte is appended, a match is copied from the output already made. TBits supplies the
 * bits, and at the start of each block DecodeC reads three codes in a fixed order before symbols
 * can be decoded. The tables and trees are shared and overwritten from block to block, so that
 * order matters. Damage shows up as false passed up through the calls.
 */
#include "readers/archive/lzh_huffman.h"

#include <algorithm>
#include <array>
#include <memory>

namespace {

constexpr int kThreshold = 3;
constexpr int kMaxMatch = 256;
constexpr int kNC = 255 + kMaxMatch + 2 - kThreshold;  // 510 literal-and-length symbols
constexpr int kMaxNP = 17;                             // position symbols, at most
constexpr int kNT = 19;                                // code-length symbols
constexpr int kNPT = kNT > kMaxNP ? kNT : kMaxNP;
constexpr int kCBit = 9;
constexpr int kTBit = 5;
constexpr int kCTableBits = 12;
constexpr int kPTableBits = 8;
// The symbols of the largest code plus the inner nodes of its tree: a complete binary tree with
// 510 leaves has 509 inner nodes, 1019 in all.
constexpr int kNodes = 2 * kNC - 1;

// Bits from the high end of each byte. Past the end of the input it gives
// zero bits; Overrun says when more bits were taken than the input holds.
class TBits {
 public:
  explicit TBits(std::string_view In) : in_(In) { Fill(); }
  uint32_t Peek16() const { return buf_ >> 16; }
  void Skip(int n) {
    buf_ <<= n;
    count_ -= n;
    taken_ += static_cast<uint64_t>(n);
    Fill();
  }
  uint32_t Get(int n) {
    if (n == 0) return 0;
    const uint32_t v = Peek16() >> (16 - n);
    Skip(n);
    return v;
  }
  // Compares bits taken, not bits loaded: Fill reads ahead of the decoder, so next_ may be past
  // the end while the stream is still whole.
  bool Overrun() const { return taken_ > static_cast<uint64_t>(in_.size()) * 8; }

 private:
  // Leaves at least 25 bits loaded, so Peek16 has its 16 real or padding bits after a Skip of up
  // to 16.
  void Fill() {
    while (count_ <= 24) {
      const uint32_t b = next_ < in_.size() ? static_cast<uint8_t>(in_[next_]) : 0;
      ++next_;
      buf_ |= b << (24 - count_);
      count_ += 8;
    }
  }
  std::string_view in_;
  size_t next_ = 0;
  uint32_t buf_ = 0;  // the next bits, from bit 31 down
  int count_ = 0;     // how many bits of buf_ are loaded
  uint64_t taken_ = 0;
};

class TDecoder {
 public:
  TDecoder(std::string_view In, const TLzhFormat& Format) : bits_(In), format_(Format) {}

  bool Run(uint64_t Size, std::string& Out) {
    while (Out.size() < Size) {
      int c = 0;
      if (!DecodeC(c)) return false;
      if (c < 256) {
        Out.push_back(static_cast<char>(c));
      } else {
        // Symbol 256 is a match of 3 bytes and symbol 509 one of 256.
        const uint64_t length = static_cast<uint64_t>(c - (256 - kThreshold));
        int position = 0;
        if (!DecodePosition(position)) return false;
        const uint64_t distance = static_cast<uint64_t>(position) + 1;
        // Distance 1 is the last byte written. The match must start inside the output, stay within
        // the window and end by Size; the subtraction cannot wrap because the loop holds
        // Out.size() below Size.
        if (distance > Out.size() || distance > format_.Window || length > Size - Out.size())
          return false;
        size_t from = Out.size() - distance;
        // Copied byte by byte because a match may overlap its own output: distance 1 with length 5
        // repeats the last byte five times.
        for (uint64_t n = 0; n < length; ++n) Out.push_back(Out[from++]);
      }
      if (bits_.Overrun()) return false;
    }
    return true;
  }

 private:
  // A canonical code of nchar symbols with lengths bitlen: codes of up to
  // tablebits bits fill table directly, longer ones hang trees of left_ and
  // right_ below it. False when the lengths are not one complete code.
  bool MakeTable(int nchar, const uint8_t* bitlen, int tablebits, uint16_t* table) {
    std::array<uint32_t, 17> count{};
    std::array<uint32_t, 18> start{};
    std::array<uint32_t, 17> weight{};
    for (int i = 0; i < nchar; ++i) ++count[bitlen[i]];
    start[1] = 0;
    // Code starts are counted in units of a 16-bit code space. Lengths 1, 2, 2 give starts 0 and
    // 32768 and end at 65536, a complete code; another sum leaves gaps or overlaps and is refused.
    for (int i = 1; i <= 16; ++i) start[i + 1] = start[i] + (count[i] << (16 - i));
    if (start[17] != (1u << 16)) return false;
    const int jutbits = 16 - tablebits;
    int i = 1;
    for (; i <= tablebits; ++i) {
      // Lengths that fit the table are rescaled to table slots. With 8 table bits a 1-bit code
      // fills 128 slots; longer codes keep the 16-bit scale.
      start[i] >>= jutbits;
      weight[i] = 1u << (tablebits - i);
    }
    for (; i <= 16; ++i) weight[i] = 1u << (16 - i);
    const uint32_t table_size = 1u << tablebits;
    // Slots that lead to longer codes are cleared of the previous table's values, since 0 means
    // that no tree node hangs there yet.
    for (uint32_t k = start[tablebits + 1] >> jutbits; k < table_size; ++k) table[k] = 0;

    // Node numbers begin at nchar, so a value below nchar is a symbol and a larger one a node. The
    // literal code's nodes start at 510 and the position code's far lower, so both trees fit in
    // left_ and right_ together.
    int avail = nchar;
    const uint32_t mask = 1u << (15 - tablebits);
    for (int ch = 0; ch < nchar; ++ch) {
      const int len = bitlen[ch];
      if (len == 0) continue;
      const uint32_t next = start[len] + weight[len];
      if (len <= tablebits) {
        if (next > table_size) return false;
        for (uint32_t k = start[len]; k < next; ++k) table[k] = static_cast<uint16_t>(ch);
      } else {
        uint32_t k = start[len];
        if ((k >> jutbits) >= table_size) return false;
        uint16_t* p = &table[k >> jutbits];
        // A 14-bit code under a 12-bit table goes down two levels: the top 12 bits choose the
        // slot, then k shifts left so that mask tests the next bit each time.
        for (int n = len - tablebits; n != 0; --n) {
          if (*p == 0) {
            if (avail >= kNodes) return false;
            right_[avail] = left_[avail] = 0;
            *p = static_cast<uint16_t>(avail++);
          }
          if (*p >= kNodes) return false;
          p = (k & mask) ? &right_[*p] : &left_[*p];
          k <<= 1;
        }
        *p = static_cast<uint16_t>(ch);
      }
      start[len] = next;
    }
    return true;
  }

  // The symbol at the current bits of a code made by MakeTable: its table
  // entry, then down its tree, one bit at a time below the table's bits.
  bool Walk(const uint16_t* table, int tablebits, int nchar, const uint8_t* bitlen, int& Symbol) {
    const uint32_t peek = bits_.Peek16();
    uint32_t j = table[peek >> (16 - tablebits)];
    uint32_t mask = 1u << (15 - tablebits);
    while (j >= static_cast<uint32_t>(nchar)) {
      // The mask reaches 0 once all 16 peeked bits are used, which stops a walk that has found no
      // symbol.
      if (mask == 0 || j >= static_cast<uint32_t>(kNodes)) return false;
      j = (peek & mask) ? right_[j] : left_[j];
      mask >>= 1;
    }
    // Only the symbol's own length is consumed, though 16 bits were peeked. A one-symbol table has
    // length 0 and takes nothing.
    bits_.Skip(bitlen[j]);
    Symbol = static_cast<int>(j);
    return true;
  }

  bool ReadPtLen(int nn, int nbit, int special) {
    const int n = static_cast<int>(bits_.Get(nbit));
    if (n == 0) {
      const uint32_t c = bits_.Get(nbit);
      if (c >= static_cast<uint32_t>(nn)) return false;
      pt_len_.fill(0);
      pt_table_.fill(static_cast<uint16_t>(c));
      return true;
    }
    if (n > nn) return false;
    int i = 0;
    while (i < n) {
      int c = static_cast<int>(bits_.Peek16() >> 13);
      if (c == 7) {
        // Lengths 0 to 6 take 3 bits. From 7 on, each further 1 bit adds one and a 0 bit closes
        // it: 111110 is length 9, in 6 bits.
        for (uint32_t mask = 1u << 12; mask & bits_.Peek16(); mask >>= 1) ++c;
        if (c > 16) return false;
      }
      bits_.Skip(c < 7 ? 3 : c - 3);
      pt_len_[static_cast<size_t>(i++)] = static_cast<uint8_t>(c);
      // Only the code-length code has this 2-bit count of zero lengths, after its third length;
      // the position code passes -1 and never meets it.
      if (i == special) {
        const int zeros = static_cast<int>(bits_.Get(2));
        if (i + zeros > nn) return false;
        for (int z = 0; z < zeros; ++z) pt_len_[static_cast<size_t>(i++)] = 0;
      }
    }
    while (i < kNPT) pt_len_[static_cast<size_t>(i++)] = 0;
    return MakeTable(nn, pt_len_.data(), kPTableBits, pt_table_.data());
  }

  bool ReadCLen() {
    const int n = static_cast<int>(bits_.Get(kCBit));
    if (n == 0) {
      const uint32_t c = bits_.Get(kCBit);
      if (c >= static_cast<uint32_t>(kNC)) return false;
      c_len_.fill(0);
      c_table_.fill(static_cast<uint16_t>(c));
      return true;
    }
    if (n > kNC) return false;
    int i = 0;
    while (i < n) {
      int c = 0;
      if (!Walk(pt_table_.data(), kPTableBits, kNT, pt_len_.data(), c)) return false;
      if (c <= 2) {
        // Symbol 0 is one unused symbol, 1 a run of 3 to 18 and 2 a run of 20 or more. Larger
        // symbols are a length plus 2, so 18 means 16 bits.
        int zeros = 1;
        if (c == 1)
          zeros = static_cast<int>(bits_.Get(4)) + 3;
        else if (c == 2)
          zeros = static_cast<int>(bits_.Get(kCBit)) + 20;
        if (i + zeros > kNC) return false;
        for (int z = 0; z < zeros; ++z) c_len_[static_cast<size_t>(i++)] = 0;
      } else {
        c_len_[static_cast<size_t>(i++)] = static_cast<uint8_t>(c - 2);
      }
    }
    while (i < kNC) c_len_[static_cast<size_t>(i++)] = 0;
    return MakeTable(kNC, c_len_.data(), kCTableBits, c_table_.data());
  }

  bool DecodeC(int& Symbol) {
    if (block_left_ == 0) {
      block_left_ = bits_.Get(16);
      if (block_left_ == 0 || bits_.Overrun()) return false;
      // ReadCLen decodes through the pt_table_ that the first call fills; the last call then
      // replaces it with the position code. Swapping them would decode lengths with the wrong
      // code.
      if (!ReadPtLen(kNT, kTBit, 3) || !ReadCLen() ||
          !ReadPtLen(format_.PositionCodes, format_.PositionBits, -1))
        return false;
    }
    --block_left_;
    return Walk(c_table_.data(), kCTableBits, kNC, c_len_.data(), Symbol);
  }

  bool DecodePosition(int& Position) {
    int j = 0;
    if (!Walk(pt_table_.data(), kPTableBits, format_.PositionCodes, pt_len_.data(), j))
      return false;
    if (j != 0) {
      --j;
      // The symbol gives the bit count and the top bit is implied: symbol 5 becomes 16 plus 4 more
      // bits, 16 to 31. Large symbols can pass the window, which Run checks.
      j = (1 << j) + static_cast<int>(bits_.Get(j));
    }
    Position = j;
    return true;
  }

  TBits bits_;
  TLzhFormat format_;
  uint32_t block_left_ = 0;
  std::array<uint16_t, kNodes> left_{};
  std::array<uint16_t, kNodes> right_{};
  std::array<uint8_t, kNC> c_len_{};
  std::array<uint8_t, kNPT> pt_len_{};
  std::array<uint16_t, 1u << kCTableBits> c_table_{};
  std::array<uint16_t, 1u << kPTableBits> pt_table_{};
};

}  // namespace

bool LzhDecodeHuffman(std::string_view In, uint64_t Size, const TLzhFormat& Format,
                      std::string& Out) {
  Out.clear();
  // The reserve is capped at 1 MiB so that a large recorded Size does not claim memory before
  // bytes are decoded; Out still grows as needed.
  Out.reserve(static_cast<size_t>(std::min<uint64_t>(Size, 1 << 20)));
  const auto decoder = std::make_unique<TDecoder>(In, Format);  // about 13 KB of tables
  return decoder->Run(Size, Out);
}
