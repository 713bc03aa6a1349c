// FragmentCuts: the helper cuts a text where the body scan cuts it. The
// model below steps through the text as the scan does, one word character
// and one separator at a time; the fast cutter must agree with it on every
// text, whatever lies at the fragment ends and at the 64-byte steps.
#include "engine/store/fragment_compressor.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "engine/store/index_format.h"
#include "platform/utf8.h"

namespace {

std::vector<uint32_t> ModelCuts(std::string_view Text) {
  std::vector<uint32_t> cuts;
  const size_t n = Text.size();
  size_t start = 0;
  for (size_t i = 0; i < n;) {
    if (const size_t w = platform::WordCharLenAt(Text, i); w > 0) {
      i += w;
      continue;
    }
    if (i - start > kFragmentChars) {
      cuts.push_back(static_cast<uint32_t>(kFragmentChars));
      start += kFragmentChars;
    }
    i += platform::CharLenAt(Text, i);
  }
  if (n > 0 && start < n - 1) cuts.push_back(static_cast<uint32_t>(n - start));
  return cuts;
}

// Pieces a text is built from: ASCII words and separators, letters and
// separators of two and three bytes, and broken UTF-8 (a lone continuation
// byte, a cut sequence, a byte that never starts one).
const char* const kPieces[] = {"a",        "Z9",           " ",
                               ".",        "\n",           "\xC3\xA9",
                               "\xD0\xBC", "\xE2\x80\x94", "\xE4\xB8\x96",
                               "\x80",     "\xE2\x82",     "\xFF",
                               "\xC2\xA0"};

std::string RandomText(std::mt19937& Gen, size_t Bytes, int Mix) {
  std::string text;
  std::uniform_int_distribution<int> pick(0, static_cast<int>(std::size(kPieces)) - 1);
  std::uniform_int_distribution<int> run(1, 400);
  while (text.size() < Bytes) {
    switch (Mix) {
      case 0:  // words and spaces
        text.append(static_cast<size_t>(run(Gen) % 12 + 1), 'w');
        text += ' ';
        break;
      case 1:  // long words, few separators
        text.append(static_cast<size_t>(run(Gen) * 8), 'q');
        text += (run(Gen) % 2) ? "\xE2\x80\x94" : ",";
        break;
      default:  // any piece
        text += kPieces[pick(Gen)];
        break;
    }
  }
  text.resize(Bytes);
  return text;
}

}  // namespace

TEST(FragmentCuts, AgreeWithTheScanOnEveryKindOfText) {
  // Lengths and separators around the fragment end and the chunk steps.
  std::vector<std::string> texts = {
      "",
      "x",
      "xy",
      std::string(kFragmentChars, 'a'),
      std::string(kFragmentChars + 1, 'a') + " ",
      std::string(kFragmentChars, 'a') + " b",
      std::string(kFragmentChars + 1, 'a') + " b",
      std::string(kFragmentChars + 1, 'a') + "\xE2\x80\x94" + "b",
      std::string(kFragmentChars - 1, 'a') + "\xD0\xBC\xD0\xBC b",
      std::string(3 * kFragmentChars + 7, 'a') + " " + std::string(5000, 'b') + " c d"};
  for (size_t shift = 0; shift < 70; ++shift) {
    texts.push_back(std::string(shift, ' ') + std::string(kFragmentChars, 'a') + " \x80 " +
                    std::string(kFragmentChars, 'b') + "\xFF" + "c");
  }
  std::mt19937 gen(7);
  for (int mix = 0; mix < 3; ++mix) {
    for (int k = 0; k < 60; ++k) {
      std::uniform_int_distribution<size_t> len(2900, 16000);
      texts.push_back(RandomText(gen, len(gen), mix));
    }
  }
  for (size_t t = 0; t < texts.size(); ++t) {
    EXPECT_EQ(FragmentCuts(texts[t]), ModelCuts(texts[t])) << "text " << t;
  }
}
