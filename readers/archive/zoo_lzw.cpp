/*
 * Expands an LZW stream code by code: Read takes the next code, Run follows its string back to the
 * first byte and writes it out in order through Put, which enforces the size limit. Two parallel
 * arrays give each added code its preceding code and its last byte. On damage the output keeps
 * what was decoded before it.
 */
#include "readers/archive/zoo_lzw.h"

#include <algorithm>
#include <array>
#include <memory>

namespace {

constexpr uint32_t kClear = 256;
constexpr uint32_t kEnd = 257;
constexpr uint32_t kFirstFree = 258;
constexpr int kMinBits = 9;
constexpr int kMaxBits = 13;
constexpr uint32_t kTableSize = 1u << kMaxBits;

class TZooLzw {
 public:
  TZooLzw(std::string_view In, uint64_t Size, std::string& Out) : in_(In), size_(Size), out_(Out) {}

  bool Run() {
    Reset();
    for (;;) {
      uint32_t code = 0;
      if (!Read(code)) return true;  // the input ends on a whole code
      if (code == kEnd) return true;
      if (code == kClear) {
        // After a clear comes a byte, another clear or the end.
        do {
          Reset();
          if (!Read(code)) return true;
        } while (code == kClear);
        if (code == kEnd) return true;
        if (code > 255) return false;
        old_code_ = code;
        fin_char_ = static_cast<uint8_t>(code);
        if (!Put(fin_char_)) return false;
        continue;
      }
      const uint32_t in_code = code;
      size_t depth = 0;
      // A code equal to free_ is the one this pass is about to add: the previous string plus that
      // string's first byte. After a clear, codes 65 and 258 write 65, then 65 65.
      if (code >= free_) {
        if (code > free_) return false;
        stack_[depth++] = fin_char_;
        code = old_code_;
      }
      // The chain gives bytes last to first, hence the stack. A prefix is always lower than the
      // code it belongs to, so the walk ends at a byte.
      while (code > 255) {
        if (depth >= stack_.size()) return false;
        stack_[depth++] = suffix_[code];
        code = prefix_[code];
      }
      fin_char_ = static_cast<uint8_t>(code);
      if (!Put(fin_char_)) return false;
      while (depth > 0)
        if (!Put(stack_[--depth])) return false;
      if (free_ < kTableSize) {
        prefix_[free_] = static_cast<uint16_t>(old_code_);
        suffix_[free_] = fin_char_;
        ++free_;
        // Adding code 511 makes free_ 512, so the next code is read with 10 bits.
        if (free_ >= max_code_ && bits_ < kMaxBits) {
          ++bits_;
          max_code_ <<= 1;
        }
      }
      old_code_ = in_code;
    }
  }

 private:
  // Old table entries can stay, because codes above free_ are refused and free_ itself is handled
  // without a lookup.
  void Reset() {
    bits_ = kMinBits;
    max_code_ = 1u << kMinBits;
    free_ = kFirstFree;
  }

  // The next code; false when the input holds no whole code more.
  bool Read(uint32_t& Code) {
    if (bit_pos_ + static_cast<uint64_t>(bits_) > static_cast<uint64_t>(in_.size()) * 8)
      return false;
    // Three bytes are enough: a code starts at most 7 bits into a byte and is at most 13 bits
    // long, 20 in all.
    uint32_t window = 0;
    const size_t first = static_cast<size_t>(bit_pos_ >> 3);
    for (size_t i = 0; i < 3 && first + i < in_.size(); ++i)
      window |= static_cast<uint32_t>(static_cast<uint8_t>(in_[first + i])) << (8 * i);
    Code = (window >> (bit_pos_ & 7)) & ((1u << bits_) - 1);
    bit_pos_ += static_cast<uint64_t>(bits_);
    return true;
  }

  bool Put(uint8_t c) {
    if (out_.size() >= size_) return false;
    out_.push_back(static_cast<char>(c));
    return true;
  }

  std::string_view in_;
  uint64_t size_;
  std::string& out_;
  uint64_t bit_pos_ = 0;
  int bits_ = kMinBits;
  uint32_t max_code_ = 1u << kMinBits;
  uint32_t free_ = kFirstFree;
  // A stream that does not open with a clear starts as if the code before
  // it had been the byte 0.
  uint32_t old_code_ = 0;
  uint8_t fin_char_ = 0;
  std::array<uint16_t, kTableSize> prefix_{};
  std::array<uint8_t, kTableSize> suffix_{};
  std::array<uint8_t, kTableSize> stack_{};
};

}  // namespace

bool ZooDecodeLzw(std::string_view In, uint64_t Size, std::string& Out) {
  Out.clear();
  // Size is only a claim until the data bears it out, so at most 1 MiB is reserved up front.
  Out.reserve(static_cast<size_t>(std::min<uint64_t>(Size, 1 << 20)));
  const auto decoder = std::make_unique<TZooLzw>(In, Size, Out);  // about 40 KB of tables
  return decoder->Run();
}
