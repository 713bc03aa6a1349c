// The word-character masks of the body scan: the vector path and the plain
// path give the same bits as the one classifier of ASCII word characters,
// for every byte value in every lane of the 64.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "engine/words/word_char_masks.h"
#include "platform/utf8.h"

namespace {

// The masks as the definition gives them, one byte at a time.
TWordCharMasks ModelMasks(const std::string& Bytes) {
  TWordCharMasks m;
  for (unsigned k = 0; k < kWordCharMaskBytes; ++k) {
    const unsigned char b = static_cast<unsigned char>(Bytes[k]);
    if (b >= 0x80) m.High |= uint64_t{1} << k;
    if (b < 0x80 && platform::WordCharLenAt(Bytes, k) == 1) m.Word |= uint64_t{1} << k;
  }
  return m;
}

void ExpectAllPathsAgree(const std::string& Bytes) {
  ASSERT_EQ(Bytes.size(), kWordCharMaskBytes);
  const TWordCharMasks model = ModelMasks(Bytes);
  const TWordCharMasks fast = WordCharMasks64(Bytes.data());
  const TWordCharMasks plain = WordCharMasks64Plain(Bytes.data());
  EXPECT_EQ(fast.Word, model.Word);
  EXPECT_EQ(fast.High, model.High);
  EXPECT_EQ(plain.Word, model.Word);
  EXPECT_EQ(plain.High, model.High);
}

}  // namespace

TEST(WordCharMasks, EveryByteValueInEveryLane) {
  // Each value once in each lane, between neighbours of the other kinds: the
  // range tests of the vector path sit next to 0x2F/0x3A, 0x40/0x5B,
  // 0x60/0x7B and the sign bit.
  for (int v = 0; v < 256; ++v) {
    for (unsigned lane = 0; lane < kWordCharMaskBytes; ++lane) {
      std::string bytes(kWordCharMaskBytes, (v % 3 == 0) ? 'a' : (v % 3 == 1 ? ' ' : '\xC3'));
      bytes[lane] = static_cast<char>(v);
      SCOPED_TRACE("value " + std::to_string(v) + " lane " + std::to_string(lane));
      ExpectAllPathsAgree(bytes);
    }
  }
}

TEST(WordCharMasks, RandomBlocksAndTheEdgesOfEachRange) {
  std::mt19937 rng(64);
  const char edges[] = {'/',    '0',  '9', ':',  '@',    'A',    'Z',    '[',
                        '`',    'a',  'z', '{',  '\x7F', '\x80', '\xBF', '\xC0',
                        '\xFF', '\0', ' ', '\t', '\n',   '_',    '-'};
  for (int round = 0; round < 2000; ++round) {
    std::string bytes(kWordCharMaskBytes, ' ');
    for (char& c : bytes) c = (round % 2) ? static_cast<char>(rng()) : edges[rng() % sizeof edges];
    ExpectAllPathsAgree(bytes);
  }
}
