// ZooDecodeLzw: the decoder of ZOO's method 1, LZW with codes of 9 to 13
// bits packed from the low bit of each byte up, with no gaps. Codes 0-255
// are bytes, 256 clears the table (codes start again at 9 bits, and the
// code after it is a byte), 257 ends the stream, and each further code
// read adds the string of the code before it plus the first byte of its
// own string as the next free code (from 258). The width grows by one bit
// once the next free code reaches 512, 1024, 2048 and 4096; the table
// holds at most 8,192 codes and takes no more after that until a clear.
//
// Hostile input is refused: a code past the next free one, a byte code
// after a clear that is not a byte, or output past Size end the decoding.
// Every string is built from codes added before it, so a code's string is
// at most the table's size long; the walk is bounded by that too.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// Decodes In into Out (replacing what it held), never past Size bytes; true
// when the stream ended (its end code, or its last whole code) without
// damage. The caller checks the size and CRC.
bool ZooDecodeLzw(std::string_view In, uint64_t Size, std::string& Out);
