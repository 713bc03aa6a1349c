/*
 * Decodes and encodes UTF-8 one character at a time, and builds word classification, lower-casing,
 * cutting and validation on that. Multi-byte sequences are judged in DecodeUtf8At alone; its
 * length is at least 1, so a loop that adds it comes to an end. U+FFFD with length 1 marks a bad
 * byte, while a U+FFFD really present in the text has length 3, so code that must tell them apart
 * tests the length too. Functions that take a position i read s[i] unchecked and need i below the
 * size.
 */
#include "platform/utf8.h"

#include <cstring>

#include <unicode/uchar.h>

namespace platform {

// Indexed by byte value, so the index must be below 0x80. The underscore (0x5F) is 0 and therefore
// separates words.
const bool kAsciiWordChar[128] = {
    // 0x00 - 0x2F: controls, blank and punctuation
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    // 0x30 - 0x39 digits, 0x3A - 0x40 punctuation
    1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0,
    // 0x41 - 0x5A A-Z, 0x5B - 0x60 punctuation
    1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0,
    // 0x61 - 0x7A a-z, 0x7B - 0x7F
    1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0};

namespace {

inline bool IsCont(unsigned char b) {
  return (b & 0xC0) == 0x80;
}

}  // namespace

char32_t DecodeUtf8At(std::string_view s, size_t i, size_t& len) {
  const size_t n = s.size();
  unsigned char b0 = static_cast<unsigned char>(s[i]);
  // Set before any check, so every early return below reports one bad byte and the scan resumes at
  // the very next byte.
  len = 1;
  if (b0 < 0x80) return b0;
  if (b0 < 0xC2) return 0xFFFD;  // continuation byte or overlong lead
  if (b0 < 0xE0) {
    if (i + 1 >= n || !IsCont(static_cast<unsigned char>(s[i + 1]))) return 0xFFFD;
    len = 2;
    return (char32_t(b0 & 0x1F) << 6) | (static_cast<unsigned char>(s[i + 1]) & 0x3F);
  }
  if (b0 < 0xF0) {
    if (i + 2 >= n) return 0xFFFD;
    unsigned char b1 = static_cast<unsigned char>(s[i + 1]);
    unsigned char b2 = static_cast<unsigned char>(s[i + 2]);
    if (!IsCont(b1) || !IsCont(b2)) return 0xFFFD;
    if (b0 == 0xE0 && b1 < 0xA0) return 0xFFFD;   // overlong
    if (b0 == 0xED && b1 >= 0xA0) return 0xFFFD;  // surrogate
    len = 3;
    // The lead byte gives 4 bits and each continuation byte 6: E2 82 AC becomes 0x2000 | 0x80 |
    // 0x2C = U+20AC.
    return (char32_t(b0 & 0x0F) << 12) | (char32_t(b1 & 0x3F) << 6) | (b2 & 0x3F);
  }
  if (b0 < 0xF5) {
    if (i + 3 >= n) return 0xFFFD;
    unsigned char b1 = static_cast<unsigned char>(s[i + 1]);
    unsigned char b2 = static_cast<unsigned char>(s[i + 2]);
    unsigned char b3 = static_cast<unsigned char>(s[i + 3]);
    if (!IsCont(b1) || !IsCont(b2) || !IsCont(b3)) return 0xFFFD;
    // F0 90 80 80 is U+10000, the first code point that needs four bytes; a smaller second byte
    // would encode something three bytes can hold.
    if (b0 == 0xF0 && b1 < 0x90) return 0xFFFD;   // overlong
    if (b0 == 0xF4 && b1 >= 0x90) return 0xFFFD;  // above U+10FFFF
    len = 4;
    return (char32_t(b0 & 0x07) << 18) | (char32_t(b1 & 0x3F) << 12) | (char32_t(b2 & 0x3F) << 6) |
           (b3 & 0x3F);
  }
  return 0xFFFD;
}

char32_t DecodeUtf8Before(std::string_view s, size_t end, size_t& len) {
  len = 1;
  if (end == 0 || end > s.size()) return 0xFFFD;
  unsigned char last = static_cast<unsigned char>(s[end - 1]);
  if (last < 0x80) return last;
  size_t start = end - 1;
  while (start > 0 && end - start < 4 && IsCont(static_cast<unsigned char>(s[start]))) --start;
  size_t n;
  char32_t c = DecodeUtf8At(s, start, n);
  // The sequence must end exactly at end. For C3 A9 A9 with end 3 the walk reaches C3, which
  // decodes to 2 bytes, so the last A9 is reported alone as a bad byte.
  if (start + n == end && !(c == 0xFFFD && n == 1)) {
    len = n;
    return c;
  }
  return 0xFFFD;
}

size_t EncodeUtf8(char32_t c, char* out) {
  // Surrogates and values above 0x10FFFF are replaced first, so the output is always valid UTF-8
  // and at most 4 bytes long.
  if (c >= 0xD800 && c <= 0xDFFF) c = 0xFFFD;
  if (c > 0x10FFFF) c = 0xFFFD;
  if (c < 0x80) {
    out[0] = static_cast<char>(c);
    return 1;
  }
  if (c < 0x800) {
    out[0] = static_cast<char>(0xC0 | (c >> 6));
    out[1] = static_cast<char>(0x80 | (c & 0x3F));
    return 2;
  }
  if (c < 0x10000) {
    out[0] = static_cast<char>(0xE0 | (c >> 12));
    out[1] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out[2] = static_cast<char>(0x80 | (c & 0x3F));
    return 3;
  }
  out[0] = static_cast<char>(0xF0 | (c >> 18));
  out[1] = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
  out[2] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
  out[3] = static_cast<char>(0x80 | (c & 0x3F));
  return 4;
}

void AppendUtf8(std::string& out, char32_t c) {
  char bytes[4];
  out.append(bytes, EncodeUtf8(c, bytes));
}

bool IsWordCodePoint(char32_t c) {
  if (c < 0x80) return kAsciiWordChar[c];
  // A bad byte arrives here as U+FFFD, so it separates words.
  if (c == 0xFFFD) return false;
  return u_isalpha(static_cast<UChar32>(c)) || u_isdigit(static_cast<UChar32>(c));
}

size_t WordCharLenNonAscii(std::string_view s, size_t i) {
  size_t len;
  char32_t c = DecodeUtf8At(s, i, len);
  if (c == 0xFFFD) return 0;
  return IsWordCodePoint(c) ? len : 0;
}

size_t CharLenAt(std::string_view s, size_t i) {
  if (static_cast<unsigned char>(s[i]) < 0x80) return 1;
  size_t len;
  DecodeUtf8At(s, i, len);
  return len;
}

void LowerKeepLengthInPlace(char* data, size_t n) {
  const std::string_view s(data, n);
  for (size_t i = 0; i < n;) {
    // The view s shares these bytes, but only characters already passed have been rewritten, so
    // decoding at i still sees the original text.
    unsigned char b = static_cast<unsigned char>(data[i]);
    if (b < 0x80) {
      if (b >= 'A' && b <= 'Z') data[i] = static_cast<char>(b + 32);
      ++i;
      continue;
    }
    size_t len;
    char32_t c = DecodeUtf8At(s, i, len);
    if (len > 1) {
      char32_t lc = static_cast<char32_t>(u_tolower(static_cast<UChar32>(c)));
      if (lc != c && !(lc >= 0xD800 && lc <= 0xDFFF) && lc <= 0x10FFFF) {
        char enc[4];
        // É (C3 89) becomes é (C3 A9) in place; the Kelvin sign U+212A takes three bytes and its
        // lower case k one, so it stays.
        if (EncodeUtf8(lc, enc) == len)
          for (size_t k = 0; k < len; ++k) data[i + k] = enc[k];
      }
    }
    i += len;
  }
}

std::string LowerKeepLength(std::string_view s) {
  std::string out(s);
  LowerKeepLengthInPlace(out.data(), out.size());
  return out;
}

std::string LowerAscii(std::string_view s) {
  std::string out(s);
  for (char& ch : out)
    if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch + 32);
  return out;
}

size_t CutPointAtCharBoundary(std::string_view s, size_t max_bytes) {
  // Past this line s[max_bytes] exists, which the walk back relies on.
  if (s.size() <= max_bytes) return s.size();
  // Walk back over continuation bytes to the start of the character that
  // straddles the cut, then keep it only if it ends at or before the cut.
  size_t start = max_bytes;
  while (start > 0 && IsCont(static_cast<unsigned char>(s[start]))) --start;
  if (start == max_bytes) return max_bytes;
  size_t len;
  DecodeUtf8At(s, start, len);
  // With 61 E2 82 AC and max_bytes 3 the walk stops at 1, and 1 + 3 passes the cut, so the result
  // is 1. With 61 80 80 80 and max_bytes 2 it stops at the 61, which ends before the cut, so 2
  // stands.
  if (start + len <= max_bytes) return max_bytes;  // invalid bytes are single units
  return start;
}

std::string CutAtCharBoundary(std::string_view s, size_t max_bytes) {
  return std::string(s.substr(0, CutPointAtCharBoundary(s, max_bytes)));
}

bool IsValidUtf8(std::string_view s) {
  const size_t n = s.size();
  for (size_t i = 0; i < n;) {
    unsigned char b = static_cast<unsigned char>(s[i]);
    if (b < 0x80) {
      // ASCII runs, the bulk of most texts, are passed eight bytes at a time.
      ++i;
      while (n - i >= 8) {
        uint64_t v;
        // Copied rather than read through a cast pointer, since the position may be unaligned. A
        // set top bit in any of the eight bytes sends the scan back to single steps.
        std::memcpy(&v, s.data() + i, 8);
        if ((v & 0x8080808080808080ULL) != 0) break;
        i += 8;
      }
      continue;
    }
    size_t len;
    char32_t c = DecodeUtf8At(s, i, len);
    if (c == 0xFFFD && len == 1) return false;
    i += len;
  }
  return true;
}

std::string Cp1252ToUtf8(std::string_view s) {
  // Only 0x80 to 0x9F need a table: 0x80 gives U+20AC. From 0xA0 up the byte value is the code
  // point, so 0xE9 becomes U+00E9.
  static const char16_t kHigh[32] = {
      0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
      0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
      0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};
  std::string out;
  out.reserve(s.size() + s.size() / 4);
  for (char ch : s) {
    unsigned char b = static_cast<unsigned char>(ch);
    if (b < 0x80)
      out.push_back(ch);
    else if (b < 0xA0)
      AppendUtf8(out, kHigh[b - 0x80]);
    else
      AppendUtf8(out, b);
  }
  return out;
}

std::string ToUtf8Guess(std::string_view s) {
  // One bad byte makes the whole string count as Windows-1252: C3 A9 FF comes out as Ã©ÿ, although
  // C3 A9 alone would have stayed é.
  if (IsValidUtf8(s)) return std::string(s);
  return Cp1252ToUtf8(s);
}

size_t CharCount(std::string_view s) {
  size_t count = 0;
  for (size_t i = 0; i < s.size(); i += CharLenAt(s, i)) ++count;
  return count;
}

}  // namespace platform
