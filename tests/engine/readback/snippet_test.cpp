/*
 * Checks how a snippet of at most 250 bytes is cut from a 3000-byte text fragment around a hit.
 * The hit window is given in 1-based blocks of 100 bytes, 30 to a fragment, while the returned
 * start is a 0-based byte offset in the whole text. Further tests cover the choice of fragment and
 * of window that such a cut depends on.
 */
#include "engine/readback/snippet.h"

#include <gtest/gtest.h>

#include <string>

#include "engine/common/indx_types.h"
#include "platform/utf8.h"

namespace {

// A fragment of letters whose bytes differ along the text.
std::string Letters(size_t n) {
  std::string s;
  // The letters repeat every 26 bytes, so a cut shifted by less than that fails the text
  // comparison.
  for (size_t i = 0; i < n; ++i) s += static_cast<char>('a' + i % 26);
  return s;
}

}  // namespace

TEST(Snippet, CutsAroundTheHitWindow) {
  const std::string frag = Letters(3000);
  struct Case {
    const char* name;
    uint32_t f, g;
    int32_t first, last;
    size_t frag_len;
    int32_t want_start;  // in the whole text
    size_t want_len;
  };
  const Case cases[] = {
      {"short span centred on its middle", 1, 1, 5, 5, 3000, 341, 250},
      {"window in the last 249 bytes gives the last 250", 1, 1, 29, 29, 3000, 2750, 250},
      {"long span starts at the window", 1, 1, 5, 8, 3000, 400, 250},
      {"window across fragments starts 75 before", 1, 2, 5, 40, 3000, 325, 250},
      {"second fragment offsets by its base", 2, 2, 35, 35, 3000, 3341, 250},
      {"short text is the whole snippet", 1, 1, 1, 1, 120, 0, 120},
  };
  for (const Case& c : cases) {
    std::string text;
    int32_t start = -1;
    BuildSnippet(std::string_view(frag).substr(0, c.frag_len), c.f, c.g, c.first, c.last, text,
                 start);
    EXPECT_EQ(start, c.want_start) << c.name;
    // Takes off the first fragment's base: for f = 2, 3341 - 3000 = 341.
    const size_t local = static_cast<size_t>(start) - (c.f - 1) * 3000;
    EXPECT_EQ(text, frag.substr(local, c.want_len)) << c.name;
  }
}

TEST(Snippet, EdgesStayOnCharacterBoundaries) {
  std::string frag;
  // Two bytes each, 3000 in all; the plain cut at 341 would split a character, so 340 is expected.
  for (int i = 0; i < 1500; ++i) frag += "é";
  std::string text;
  int32_t start = 0;
  BuildSnippet(frag, 1, 1, 5, 5, text, start);
  EXPECT_EQ(start, 340);
  EXPECT_TRUE(platform::IsValidUtf8(text));
  EXPECT_EQ(text.size(), 250u);
}

TEST(Snippet, FragmentIsClampedToTheTable) {
  struct Case {
    int32_t block;
    uint32_t count, want;
  };
  // Block 30 still belongs to fragment 1 and 31 opens fragment 2; block 200 would fall in fragment
  // 7 and is held to 3.
  for (const Case& c : {Case{1, 3, 1}, Case{30, 3, 1}, Case{31, 3, 2}, Case{200, 3, 3},
                        Case{0, 3, 1}, Case{5, 0, 0}}) {
    EXPECT_EQ(SnippetFragment(c.block, c.count), c.want) << c.block << "/" << c.count;
  }
}

TEST(Snippet, WindowFromItemPositions) {
  struct Case {
    std::vector<uint16_t> pos;
    int32_t first, last;
  };
  // In the first three rows the window is the last two positions; a leading code falls back to 1,
  // 1, a trailing one repeats the first block.
  const Case cases[] = {
      {{0, 5, 9}, 5, 9},
      {{0, 1, 65535, 9}, 1, 1},  // window starts at a name code
      {{0, 5, 65535}, 5, 5},     // only the last block is a code
      {{0, 5}, 1, 1},            // no window
  };
  for (const Case& c : cases) {
    int32_t first = 0, last = 0;
    SnippetWindow(c.pos.data(), static_cast<int32_t>(c.pos.size()), icDocuments, first, last);
    EXPECT_EQ(first, c.first);
    EXPECT_EQ(last, c.last);
  }
}
