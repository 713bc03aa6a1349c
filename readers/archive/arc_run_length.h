// TArcRunLength: the output of ARC's decoders. With Expand it undoes ARC's
// run-length coding (0x90 n repeats the byte before it n - 1 more times,
// 0x90 0 is a literal 0x90, which does not become the byte to repeat);
// without it bytes pass as they are. Either way it never writes past Limit
// bytes. Out must outlive it.
#pragma once

#include <cstdint>
#include <string>

class TArcRunLength {
 public:
  TArcRunLength(std::string& Out, uint64_t Limit, bool Expand)
      : out_(Out), limit_(Limit), expand_(Expand) {}

  // False when the output would pass the limit or a repeat has no byte.
  bool Put(uint8_t c) {
    if (!expand_) return Emit(c);
    if (in_repeat_) {
      in_repeat_ = false;
      if (c == 0) return Emit(kRepeat);
      if (last_ < 0) return false;
      for (int n = 1; n < c; ++n)
        if (!Emit(static_cast<uint8_t>(last_))) return false;
      return true;
    }
    if (c == kRepeat) {
      in_repeat_ = true;
      return true;
    }
    last_ = c;
    return Emit(c);
  }

 private:
  static constexpr uint8_t kRepeat = 0x90;

  bool Emit(uint8_t c) {
    if (out_.size() >= limit_) return false;
    out_.push_back(static_cast<char>(c));
    return true;
  }

  std::string& out_;
  uint64_t limit_;
  bool expand_;
  int last_ = -1;
  bool in_repeat_ = false;
};
