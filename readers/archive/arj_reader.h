// TArjReader: the entries of an ARJ archive. The file begins with the
// archive's own head, then one head per entry; each head is the mark 0x60
// 0xEA, the size of its basic part (16 bits, at most 2,600; 0 ends the
// archive), the basic part, its CRC-32 and extension parts (each a 16-bit
// size, the bytes and a CRC-32; size 0 ends them). The basic part: its
// fixed size (8 bits), versions, host, flags (bit 0 encrypted), method, file
// type (3 a folder), DOS date-time, packed and unpacked sizes, the CRC-32 of
// the unpacked bytes, then the name and the comment, each ending in a zero
// byte. The packed bytes follow the head. Every method is unpacked: stored
// (0), LZ77 with Huffman-coded literals, lengths and positions (1 to 3, one
// format: readers/archive/lzh_huffman.h) and the fastest method (4: LZ77
// over a 26,624-byte window with unary-prefixed lengths and distances).
#pragma once

#include "readers/archive/own_archive.h"

class TArjReader final : public TOwnArchive {
 public:
  explicit TArjReader(std::string_view Bytes) : TOwnArchive(Bytes) {}

  bool Next(TOwnArchiveEntry& Entry) override;
  TUnpackResult Unpack(const TOwnArchiveEntry& Entry, uint64_t MaxBytes, std::string& Out) override;
  const char* FormatName() const override { return "ARJ"; }

 private:
  // Reads the head at pos_ (its basic part into Basic); false at the end or
  // on a damaged head (Error set).
  bool ReadHead(std::string_view& Basic);

  uint64_t pos_ = 0;
  bool started_ = false;
  bool ended_ = false;
};
