// PorterStem: the Porter suffix-stripping algorithm (1980) that reduces a
// lower-case Latin word to the stem its term id is taken from. It works on
// bytes: the letters a to z are its alphabet, every other byte (digits,
// upper-case letters, the bytes of UTF-8 sequences) counts as a consonant.
// It differs from the published algorithm where this system needs it to:
//   - words of one or two bytes are returned unchanged;
//   - step 2 maps "bli" to "ble" (not "abli" to "able") and "logi" to "log";
//   - "y" is a vowel when it is not the first letter and the letter before it
//     is not one of a, e, i, o, u (judged by that letter's spelling alone, so
//     a "y" after a "y" is a vowel);
//   - a suffix is recognised only when it is shorter than the word it is
//     taken from, so "ies" becomes "ie" and "sses" becomes "sse".
// Pure functions, safe to call from any thread.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// Stems the length bytes at word in place and returns the stem's length (the
// stem is never longer than the word). For the hot paths: no allocation.
size_t PorterStemInPlace(char* word, size_t length);

// The stem of word.
std::string PorterStem(std::string_view word);
