#include "readers/archive/arc_old_crunch.h"

#include <array>
#include <cstdint>
#include <memory>

namespace {

constexpr uint32_t kTableSize = 4096;
constexpr uint32_t kMaxAdded = kTableSize - 256;
constexpr uint16_t kNoPrefix = 0xFFFF;

class TOldCrunch {
 public:
  TOldCrunch(std::string_view In, bool NewHash) : in_(In), new_hash_(NewHash) {
    for (uint32_t c = 0; c < 256; ++c) Add(kNoPrefix, static_cast<uint8_t>(c));
  }

  bool Run(TArcRunLength& Out) {
    uint32_t code = 0;
    if (!Read(code)) return true;
    if (!used_[code] || prefix_[code] != kNoPrefix) return false;
    uint32_t old_code = code;
    uint8_t fin_char = suffix_[code];
    if (!Out.Put(fin_char)) return false;
    uint32_t added = 0;
    while (Read(code)) {
      const uint32_t new_code = code;
      size_t depth = 0;
      if (!used_[code]) {
        // Only the string about to be added may be used before it is.
        if (added >= kMaxAdded || code != Place(static_cast<uint16_t>(old_code), fin_char, false))
          return false;
        stack_[depth++] = fin_char;
        code = old_code;
      }
      while (prefix_[code] != kNoPrefix) {
        if (depth >= stack_.size()) return false;
        stack_[depth++] = suffix_[code];
        code = prefix_[code];
      }
      fin_char = suffix_[code];
      if (!Out.Put(fin_char)) return false;
      while (depth > 0)
        if (!Out.Put(stack_[--depth])) return false;
      if (added < kMaxAdded) {
        Add(static_cast<uint16_t>(old_code), fin_char);
        ++added;
      }
      old_code = new_code;
    }
    return true;
  }

 private:
  uint32_t Hash(uint16_t Prefix, uint8_t Byte) const {
    const uint32_t key = (static_cast<uint32_t>(Prefix) + Byte) & 0xFFFF;
    if (new_hash_) return (key * 15073u) & 0xFFF;
    const uint32_t k = key | 0x800;
    return ((k * k) >> 6) & 0xFFF;
  }

  // Where the string Prefix + Byte goes; with Link, the chain it joins is
  // made to end at it. The table never fills: at most 4,096 strings are
  // placed in all.
  uint32_t Place(uint16_t Prefix, uint8_t Byte, bool Link) {
    uint32_t at = Hash(Prefix, Byte);
    if (!used_[at]) return at;
    for (uint32_t steps = 0; next_[at] != 0 && steps < kTableSize; ++steps) at = next_[at];
    uint32_t free_at = (at + 101) & 0xFFF;
    while (used_[free_at]) free_at = (free_at + 1) & 0xFFF;
    if (Link) next_[at] = static_cast<uint16_t>(free_at);
    return free_at;
  }

  void Add(uint16_t Prefix, uint8_t Byte) {
    const uint32_t at = Place(Prefix, Byte, true);
    used_[at] = true;
    next_[at] = 0;
    prefix_[at] = Prefix;
    suffix_[at] = Byte;
  }

  // The next 12-bit code; false when the input holds no whole code more.
  bool Read(uint32_t& Code) {
    const auto byte = [this](size_t i) {
      return static_cast<uint32_t>(static_cast<uint8_t>(in_[i]));
    };
    if (!half_) {
      if (pos_ + 2 > in_.size()) return false;
      Code = (byte(pos_) << 4) | (byte(pos_ + 1) >> 4);
      pending_ = byte(pos_ + 1) & 0x0F;
      pos_ += 2;
      half_ = true;
    } else {
      if (pos_ + 1 > in_.size()) return false;
      Code = (pending_ << 8) | byte(pos_);
      pos_ += 1;
      half_ = false;
    }
    return true;
  }

  std::string_view in_;
  bool new_hash_;
  size_t pos_ = 0;
  bool half_ = false;  // a code's low four bits are pending
  uint32_t pending_ = 0;
  std::array<bool, kTableSize> used_{};
  std::array<uint16_t, kTableSize> next_{};
  std::array<uint16_t, kTableSize> prefix_{};
  std::array<uint8_t, kTableSize> suffix_{};
  std::array<uint8_t, kTableSize> stack_{};
};

}  // namespace

bool ArcDecodeOldCrunch(std::string_view In, bool NewHash, TArcRunLength& Out) {
  const auto decoder = std::make_unique<TOldCrunch>(In, NewHash);  // about 36 KB of tables
  return decoder->Run(Out);
}
