// TZooReader: the entries of a ZOO archive. The file begins with a 20-byte
// text, the mark 0xFDC4A7DC (32 bits) and the offset of the first entry
// head. Each head: the mark, its type (1 or 2), the method, the offsets of
// the next head and of the packed bytes, DOS date and time, the CRC-16 of
// the unpacked bytes, the unpacked and packed sizes, versions, a deleted
// flag, the comment's place, a 13-byte short name and, in type 2 heads, a
// variable part with the long name and the folder. A head whose next offset
// is 0 ends the list. Deleted entries are passed over. Every method is
// unpacked: stored (0), LZW (1: readers/archive/zoo_lzw.h) and LZH (2: the
// -lh5- format, readers/archive/lzh_huffman.h); the unpacked bytes must
// match the head's size and CRC-16.
#pragma once

#include <unordered_set>

#include "readers/archive/own_archive.h"

class TZooReader final : public TOwnArchive {
 public:
  explicit TZooReader(std::string_view Bytes) : TOwnArchive(Bytes) {}

  bool Next(TOwnArchiveEntry& Entry) override;
  TUnpackResult Unpack(const TOwnArchiveEntry& Entry, uint64_t MaxBytes, std::string& Out) override;
  const char* FormatName() const override { return "ZOO"; }

 private:
  uint64_t pos_ = 0;
  bool started_ = false;
  bool ended_ = false;
  std::unordered_set<uint64_t> seen_;  // heads already read: a loop ends the walk
};
