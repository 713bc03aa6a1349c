// ArcDecodeOldCrunch: the decoder of ARC's old crunch (methods 5 to 7). The
// packed bytes are 12-bit codes, high bits first, two codes in three bytes
// (an odd last code takes two). A code is a place in a table of 4,096: the
// 256 single bytes are placed first, then each code read after the first
// adds the string of the code before it plus the first byte of its own
// string, as long as fewer than 3,840 strings were added. A string's place
// is its hash (method 7: (prefix + byte) * 15073, low 12 bits; else the
// middle 12 bits of the square of (prefix + byte) | 0x800), or when that is
// taken, the first free place from 101 past the end of the chain of strings
// sharing that hash, which the new place then ends. The first code must be
// a single byte; a code not yet placed must be the place the next string
// will take (the string before it plus its own first byte).
//
// Hostile input is refused: any other unplaced code, or output past the
// sink's limit, ends the decoding. Each string's prefix was placed before
// it, so the walk back through a string is at most 4,096 steps.
#pragma once

#include <string_view>

#include "readers/archive/arc_run_length.h"

// Decodes In through Out (run-length expanding for methods 6 and 7, as Out
// was made); NewHash for method 7. True when the codes ran out without
// damage; the caller checks the size and CRC.
bool ArcDecodeOldCrunch(std::string_view In, bool NewHash, TArcRunLength& Out);
