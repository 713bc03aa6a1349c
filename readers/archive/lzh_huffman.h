// LzhDecodeHuffman: the static-Huffman LZ77 decoder shared by ARJ's methods
// 1, 2 and 3 and by ZOO's method 2 (the -lh5- format of LHA). The two are
// one format that differs only in its window and position code, given by
// TLzhFormat. The packed bytes are LZ77 in blocks, each opening with its
// symbol count (16 bits) and three canonical Huffman code-length tables: the
// lengths of the code-length code (up to 19 symbols, 5-bit count), the
// literal-and-length code (510 symbols: bytes 0-255, then match lengths 3
// to 256; 9-bit count, lengths themselves coded, with runs of zeros), and
// the position code (its symbol count in PositionBits bits: position bit
// counts, each followed by that many bits less one). A count of 0 gives a
// table of one symbol coded by no bits. Bits are read from the high end of
// each byte. ZOO closes its stream with a block count of 0; decoding stops
// at the recorded size before it.
//
// Hostile input is refused, not followed: a table whose lengths are not a
// complete code, a count or run past its table, a match reaching before
// the output or past the window, a block of no symbols or reading past the
// packed bytes all end the decoding. The output never passes Size, so a
// decode takes time and memory bounded by Size.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

struct TLzhFormat {
  uint32_t Window;    // the farthest a match may reach back
  int PositionCodes;  // symbols of the position code
  int PositionBits;   // width of its symbol count
};

// ARJ's methods 1 to 3: a 26,624-byte window, 17 position codes.
inline constexpr TLzhFormat kArjLzh{26624, 17, 5};
// -lh5- (ZOO's method 2): an 8,192-byte window, 14 position codes.
inline constexpr TLzhFormat kLh5{8192, 14, 4};

// Decodes In into Out (replacing what it held) until Out holds Size bytes;
// false when the packed bytes are damaged (Out then holds what was decoded
// before the damage).
bool LzhDecodeHuffman(std::string_view In, uint64_t Size, const TLzhFormat& Format,
                      std::string& Out);
