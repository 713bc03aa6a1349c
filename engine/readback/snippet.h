// Snippet building: the short piece of a stored document's text shown under
// a result row, cut from the one 3,000-byte fragment that holds the start of
// the best hit window. Body positions are 100-byte block numbers, so a
// fragment holds 30 blocks. Pure functions (any thread).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

inline constexpr size_t kSnippetBytes = 250;

// The hit window (first and last block) of a result item's positions: n term
// indexes followed by the window's first and last block (PosCount = n + 2).
// Without a window (PosCount < 3), or when the window starts at a name or
// tag code (above the category's body limit), the window is block 1; a last
// block that is such a code is set to the first.
void SnippetWindow(const uint16_t* Positions, int32_t PosCount, int Category, int32_t& First,
                   int32_t& Last);

// The 1-based fragment holding Block, clamped to 1 .. FragmentCount (the
// last fragment can hold more than 3,000 bytes, so a block past the table
// lies in it).
uint32_t SnippetFragment(int32_t Block, uint32_t FragmentCount);

// Cuts the snippet from Fragment (the decompressed text of fragment F, which
// starts at byte (F - 1) x 3,000 of the whole text) for the window First ..
// Last whose last block lies in fragment G, and filters it for display.
// Sets SnippetStart to the snippet's offset in the whole text. The edges
// move back to character boundaries.
void BuildSnippet(std::string_view Fragment, uint32_t F, uint32_t G, int32_t First, int32_t Last,
                  std::string& Text, int32_t& SnippetStart);
