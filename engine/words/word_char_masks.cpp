/*
 * Sorts 64 bytes one by one into two masks that never overlap.
 */
#include "engine/words/word_char_masks.h"

#include "platform/utf8.h"

TWordCharMasks WordCharMasks64Plain(const char* P) {
  TWordCharMasks m;
  for (unsigned k = 0; k < kWordCharMaskBytes; ++k) {
    const unsigned char b = static_cast<unsigned char>(P[k]);
    if (b >= 0x80) {
      // The one must be 64 bits wide: k reaches 63.
      m.High |= uint64_t{1} << k;
    } else if (platform::kAsciiWordChar[b]) {
      m.Word |= uint64_t{1} << k;
    }
  }
  return m;
}
