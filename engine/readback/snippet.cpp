/*
 * Turns a hit window, given in 100-byte blocks, into a short display text. SnippetWindow reduces
 * the positions to a usable first and last block, SnippetFragment maps a block to its fragment,
 * and BuildSnippet places the cut inside that one fragment, moves its edges to character starts
 * and filters the piece. Cut offsets are relative to the fragment; its base is added back for
 * SnippetStart.
 */
#include "engine/readback/snippet.h"

#include <algorithm>

#include "engine/common/indx_fields.h"
#include "engine/store/index_format.h"
#include "engine/words/text_filters.h"

namespace {

constexpr int64_t kBlockBytes = 100;
constexpr int64_t kBlocksPerFragment = static_cast<int64_t>(kFragmentChars) / kBlockBytes;

bool IsContinuation(char c) {
  return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

// Moves a cut point back to the start of the character it falls in. A cut
// that walks back to the fragment's start over continuation bytes (a
// character split between two fragments) stays where it was.
size_t BackToCharStart(std::string_view s, size_t at) {
  size_t p = at;
  while (p > 0 && p < s.size() && IsContinuation(s[p]) && at - p < 3) --p;
  // Still on a continuation byte after at most three steps back: the original cut is kept.
  return (p < s.size() && IsContinuation(s[p])) ? at : p;
}

}  // namespace

void SnippetWindow(const uint16_t* Positions, int32_t PosCount, int Category, int32_t& First,
                   int32_t& Last) {
  First = Last = 1;
  if (Positions == nullptr || PosCount < 3) return;
  const int32_t limit = BodyPositionLimit(Category);
  First = Positions[PosCount - 2];
  Last = Positions[PosCount - 1];
  if (First > limit || First < 1) {
    First = Last = 1;
  } else if (Last > limit || Last < First) {
    Last = First;
  }
}

uint32_t SnippetFragment(int32_t Block, uint32_t FragmentCount) {
  if (FragmentCount == 0) return 0;
  if (Block < 1) return 1;
  // Rounds up because blocks count from 1: block 30 gives (30 + 29) / 30 = 1, block 31 gives 2.
  const int64_t f = (static_cast<int64_t>(Block) + kBlocksPerFragment - 1) / kBlocksPerFragment;
  return static_cast<uint32_t>(std::min<int64_t>(f, FragmentCount));
}

void BuildSnippet(std::string_view Fragment, uint32_t F, uint32_t G, int32_t First, int32_t Last,
                  std::string& Text, int32_t& SnippetStart) {
  const int64_t base = static_cast<int64_t>(F > 0 ? F - 1 : 0) * kFragmentChars;
  const int64_t len = static_cast<int64_t>(Fragment.size());
  const int64_t want = static_cast<int64_t>(kSnippetBytes);
  if (len < want) {
    FilterText(Fragment, false, false, Text);
    SnippetStart = static_cast<int32_t>(base);
    return;
  }
  // Block 35 in fragment 2 gives (35 - 30 - 1) * 100 = 400, its offset inside the fragment.
  const int64_t off = std::max<int64_t>(0, (First - base / kBlockBytes - 1) * kBlockBytes);
  const bool room = off + want <= len;
  const int64_t latest = len - want;
  int64_t start;
  if (F == G) {
    const int64_t span = static_cast<int64_t>(Last - First) * kBlockBytes + 132;
    if (span < want) {
      // Centres the window: for a single block span is 132, so the cut starts 125 - 66 = 59 bytes
      // before it.
      start = room ? std::max<int64_t>(0, off + span / 2 - 125) : latest;
    } else {
      start = std::min(off, latest);
    }
  } else {
    start = room ? std::max<int64_t>(0, off - 75) : latest;
  }
  // Keeps from + kSnippetBytes within the fragment, which the end cut below relies on.
  start = std::clamp<int64_t>(start, 0, latest);
  const size_t from = BackToCharStart(Fragment, static_cast<size_t>(start));
  const size_t to = BackToCharStart(Fragment, from + kSnippetBytes);
  FilterText(Fragment.substr(from, to - from), false, false, Text);
  SnippetStart = static_cast<int32_t>(base + static_cast<int64_t>(from));
}
