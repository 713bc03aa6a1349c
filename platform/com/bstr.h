// BSTR: COM's string, UTF-16 code units with a 32-bit little-endian byte
// count in the four bytes before the first unit and a terminating zero unit
// after the last. A BSTR is the pointer to the first unit; null stands for
// the empty string. Whoever receives a BSTR as an out value owns it and frees
// it with SysFreeString (or hands it to a Bstr).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace platform::com {

using BSTR = char16_t*;

// A new BSTR holding text; null when memory runs out.
BSTR SysAllocString(std::u16string_view text);
// A new BSTR of the UTF-8 text (invalid bytes become U+FFFD).
BSTR SysAllocStringUtf8(std::string_view utf8);
void SysFreeString(BSTR s);
// The length in UTF-16 units, read from the prefix (0 for null).
uint32_t SysStringLen(const char16_t* s);

// UTF-8 of a BSTR's units (a lone surrogate becomes U+FFFD).
std::string BstrToUtf8(const char16_t* s);
std::u16string Utf8ToUtf16(std::string_view utf8);
std::string Utf16ToUtf8(std::u16string_view text);

// An owned BSTR, freed when the Bstr goes.
class Bstr {
 public:
  Bstr() = default;
  explicit Bstr(std::string_view utf8) : s_(SysAllocStringUtf8(utf8)) {}
  ~Bstr() { SysFreeString(s_); }
  Bstr(Bstr&& o) noexcept : s_(o.s_) { o.s_ = nullptr; }
  Bstr& operator=(Bstr&& o) noexcept {
    if (this != &o) {
      SysFreeString(s_);
      s_ = o.s_;
      o.s_ = nullptr;
    }
    return *this;
  }
  Bstr(const Bstr&) = delete;
  Bstr& operator=(const Bstr&) = delete;

  // Where a callee writes its out BSTR (the one held before is freed).
  BSTR* Out() {
    SysFreeString(s_);
    s_ = nullptr;
    return &s_;
  }
  BSTR get() const { return s_; }
  BSTR Detach() {
    BSTR s = s_;
    s_ = nullptr;
    return s;
  }
  std::string Utf8() const { return BstrToUtf8(s_); }

 private:
  BSTR s_ = nullptr;
};

}  // namespace platform::com
