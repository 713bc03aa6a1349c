// ArjDecodeHuffman: the decoder of ARJ's methods 1, 2 and 3 (one format; the
// methods differ only in how hard the packer searched). The packed bytes are
// LZ77 over a 26,624-byte window in blocks, each opening with its symbol
// count (16 bits) and three canonical Huffman code-length tables: the
// lengths of the code-length code (up to 19 symbols, 5-bit count), the
// literal-and-length code (510 symbols: bytes 0-255, then match lengths 3
// to 256; 9-bit count, lengths themselves coded, with runs of zeros), and
// the position code (17 symbols, 5-bit count: position bit counts, each
// followed by that many bits less one). A count of 0 gives a table of one
// symbol coded by no bits. Bits are read from the high end of each byte.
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

// Decodes In into Out (replacing what it held) until Out holds Size bytes;
// false when the packed bytes are damaged (Out then holds what was decoded
// before the damage).
bool ArjDecodeHuffman(std::string_view In, uint64_t Size, std::string& Out);
