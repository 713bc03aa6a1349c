// BSTR allocation and UTF-8 / UTF-16 conversion.
#include "platform/com/bstr.h"

#include <cstdlib>
#include <cstring>

#include "platform/little_endian.h"
#include "platform/utf8.h"

namespace platform::com {

namespace {

// A block holds the 4-byte length, the UTF-16 units and a 2-byte terminator; callers get a pointer
// to the units.
constexpr size_t kPrefix = 4;

// The pointer must be non-null and come from SysAllocString, since stepping back gives the address
// malloc returned.
uint8_t* BlockOf(const char16_t* s) {
  return reinterpret_cast<uint8_t*>(const_cast<char16_t*>(s)) - kPrefix;
}

}  // namespace

BSTR SysAllocString(std::u16string_view text) {
  // The byte count must fit the 32-bit prefix.
  if (text.size() > (UINT32_MAX - kPrefix - 2) / 2) return nullptr;
  const size_t bytes = text.size() * 2;
  // malloc aligns for any type, so the units after the 4-byte prefix are
  // aligned for char16_t.
  auto* block = static_cast<uint8_t*>(std::malloc(kPrefix + bytes + 2));
  if (!block) return nullptr;
  // The prefix counts bytes without the terminator: three units store 6 in a block of 12.
  le::Put32(block, static_cast<uint32_t>(bytes));
  auto* units = reinterpret_cast<char16_t*>(block + kPrefix);
  if (!text.empty()) std::memcpy(units, text.data(), bytes);
  units[text.size()] = u'\0';
  return units;
}

BSTR SysAllocStringUtf8(std::string_view utf8) {
  return SysAllocString(Utf8ToUtf16(utf8));
}

void SysFreeString(BSTR s) {
  if (s) std::free(BlockOf(s));
}

// The length comes from the prefix, so zero units inside the text are counted.
uint32_t SysStringLen(const char16_t* s) {
  return s ? le::Get32(BlockOf(s)) / 2 : 0;
}

std::u16string Utf8ToUtf16(std::string_view utf8) {
  std::u16string out;
  out.reserve(utf8.size());
  size_t i = 0;
  while (i < utf8.size()) {
    size_t len = 0;
    char32_t c = DecodeUtf8At(utf8, i, len);
    // Stepping at least one byte keeps the loop moving when nothing was decoded.
    if (len == 0) len = 1;
    i += len;
    if (c >= 0x10000 && c <= 0x10FFFF) {
      // U+1F600 leaves 0xF600, whose upper bits give 0xD83D and lower ten bits 0xDE00.
      c -= 0x10000;
      out.push_back(static_cast<char16_t>(0xD800 + (c >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + (c & 0x3FF)));
    } else if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
      out.push_back(u'\uFFFD');
    } else {
      out.push_back(static_cast<char16_t>(c));
    }
  }
  return out;
}

std::string Utf16ToUtf8(std::u16string_view t) {
  std::string out;
  out.reserve(t.size());
  for (size_t i = 0; i < t.size(); ++i) {
    char32_t c = t[i];
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < t.size() && t[i + 1] >= 0xDC00 &&
        t[i + 1] <= 0xDFFF) {
      // The reverse sum: 0xD83D and 0xDE00 give 0x10000 + 0xF400 + 0x200 = 0x1F600. The low half
      // is then skipped, or it would be taken for an unpaired one.
      c = 0x10000 + ((c - 0xD800) << 10) + (t[i + 1] - 0xDC00);
      ++i;
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      // A surrogate without its partner, such as a high half ending the text, has no valid UTF-8
      // form.
      c = 0xFFFD;
    }
    AppendUtf8(out, c);
  }
  return out;
}

std::string BstrToUtf8(const char16_t* s) {
  return s ? Utf16ToUtf8(std::u16string_view(s, SysStringLen(s))) : std::string();
}

}  // namespace platform::com
