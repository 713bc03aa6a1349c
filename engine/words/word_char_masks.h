// Word-character masks of 64 bytes of text at once, for the indexer's body
// scan: bit k of Word is set when byte k is an ASCII word character (0-9,
// A-Z, a-z), bit k of High when byte k is 0x80 or above (a byte of a
// multi-byte character, which the caller classifies one character at a
// time). WordCharMasks64 uses the processor's vector instructions where the
// build has them (SSE2 on x86-64) and WordCharMasks64Plain, byte by byte,
// elsewhere; both give the same masks for every input. Pure functions:
// safe from any thread.
#pragma once

#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

struct TWordCharMasks {
  uint64_t Word = 0;
  uint64_t High = 0;
};

inline constexpr unsigned kWordCharMaskBytes = 64;

// Reads exactly 64 bytes from P.
TWordCharMasks WordCharMasks64Plain(const char* P);

#if defined(__SSE2__)
namespace word_char_masks_detail {

// Bits of the 16 bytes at P that are word characters, and of those >= 0x80.
// A range [lo, lo + n) is tested as one signed comparison: adding 0x80 - lo
// maps lo to -128 and the range onto [-128, -128 + n), every other byte
// outside it. The letters are tested with bit 0x20 set, which folds A-Z onto
// a-z and moves no other byte into a-z.
inline void Masks16(const char* P, uint32_t& Word, uint32_t& High) {
  const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(P));
  const __m128i digit =
      _mm_cmplt_epi8(_mm_add_epi8(v, _mm_set1_epi8(static_cast<char>(0x80 - '0'))),
                     _mm_set1_epi8(static_cast<char>(-128 + 10)));
  const __m128i folded = _mm_or_si128(v, _mm_set1_epi8(0x20));
  const __m128i letter =
      _mm_cmplt_epi8(_mm_add_epi8(folded, _mm_set1_epi8(static_cast<char>(0x80 - 'a'))),
                     _mm_set1_epi8(static_cast<char>(-128 + 26)));
  Word = static_cast<uint32_t>(_mm_movemask_epi8(_mm_or_si128(digit, letter)));
  High = static_cast<uint32_t>(_mm_movemask_epi8(v));
}

}  // namespace word_char_masks_detail

inline TWordCharMasks WordCharMasks64(const char* P) {
  TWordCharMasks m;
  for (unsigned k = 0; k < 4; ++k) {
    uint32_t word, high;
    word_char_masks_detail::Masks16(P + 16 * k, word, high);
    m.Word |= static_cast<uint64_t>(word) << (16 * k);
    m.High |= static_cast<uint64_t>(high) << (16 * k);
  }
  return m;
}
#else
inline TWordCharMasks WordCharMasks64(const char* P) {
  return WordCharMasks64Plain(P);
}
#endif
