// UTF-8 text helpers: the system stores all text as UTF-8 bytes. Lengths and
// positions of stored text count bytes; classification decodes the character
// first. IsWordCharAt is the one word-character classifier shared by the
// indexer, the query parser and the hit finder: Unicode letters and digits.
// Every function is pure and thread-safe.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace platform {

// Decodes the character at s[i]. Returns the code point and sets len to its
// byte length (1 to 4). An invalid or truncated sequence yields 0xFFFD with
// len 1, so a scan always moves forward.
char32_t DecodeUtf8At(std::string_view s, size_t i, size_t& len);

// Appends the UTF-8 form of a code point (U+FFFD for values that are not
// Unicode scalar values).
void AppendUtf8(std::string& out, char32_t c);
// Writes that form to out (room for 4 bytes) and gives its length.
size_t EncodeUtf8(char32_t c, char* out);

// Decodes the character that ends just before s[end] (end > 0), walking back
// over at most three continuation bytes. Sets len to its byte length. When the
// bytes before end do not form one valid sequence ending exactly at end, the
// last byte counts as a character of its own (0xFFFD, len 1), as a forward
// scan would see it.
char32_t DecodeUtf8Before(std::string_view s, size_t end, size_t& len);

// Slow path of IsWordCharAt for bytes >= 0x80.
size_t WordCharLenNonAscii(std::string_view s, size_t i);

// Table of the ASCII word characters (0-9, A-Z, a-z).
extern const bool kAsciiWordChar[128];

// Byte length of the word character at s[i], or 0 when the character there
// separates words (punctuation, controls, invalid bytes, other symbols).
inline size_t WordCharLenAt(std::string_view s, size_t i) {
  unsigned char b = static_cast<unsigned char>(s[i]);
  if (b < 0x80) return kAsciiWordChar[b] ? 1 : 0;
  return WordCharLenNonAscii(s, i);
}

// Byte length of the character at s[i] whatever it is (1 for invalid bytes).
size_t CharLenAt(std::string_view s, size_t i);

// True when c is a Unicode letter or decimal digit.
bool IsWordCodePoint(char32_t c);

// Unicode simple lower-casing applied per character; a character whose lower
// case has another UTF-8 length stays as it is, so the byte length and every
// byte offset are kept. Invalid bytes are kept.
std::string LowerKeepLength(std::string_view s);

// LowerKeepLength applied in place to n bytes at data (no allocation; for the
// per-word paths of the indexer and the query side).
void LowerKeepLengthInPlace(char* data, size_t n);

// Lower-cases the ASCII letters A-Z only.
std::string LowerAscii(std::string_view s);

// The largest n <= max_bytes such that s[0, n) does not end inside a UTF-8
// sequence. Used for every cut of text for display or for short strings.
size_t CutPointAtCharBoundary(std::string_view s, size_t max_bytes);

// s cut to at most max_bytes without splitting a character.
std::string CutAtCharBoundary(std::string_view s, size_t max_bytes);

// True when every byte sequence of s is valid UTF-8.
bool IsValidUtf8(std::string_view s);

// Windows-1252 bytes to UTF-8 (undefined bytes 0x81, 0x8D, 0x8F, 0x90, 0x9D
// map to the C1 controls of the same value).
std::string Cp1252ToUtf8(std::string_view s);

// s itself when it is valid UTF-8, else s taken as Windows-1252.
std::string ToUtf8Guess(std::string_view s);

// Number of characters (not bytes) in s; invalid bytes count one each.
size_t CharCount(std::string_view s);

}  // namespace platform
