// TArcReader: the entries of an ARC archive. Each entry is a 0x1A mark, a
// method byte (0 ends the archive) and a head: a 13-byte name, the packed
// size (32 bits), DOS date and time, the CRC-16 of the unpacked bytes and,
// for every method but 1, the unpacked size (32 bits); the packed bytes
// follow. Unpacked here: stored (1, 2), packed (3: run-length coding with
// 0x90 as the repeat mark), squeezed (4: a Huffman tree of up to 256 nodes,
// then run-length), the old crunch (5: 12-bit LZW whose codes are places in
// a hash table, readers/archive/arc_old_crunch.h; 6: the same, then
// run-length; 7: the same with the faster hash, then run-length), crunched
// (8: LZW codes of 9 to 12 bits with a clear code, then run-length) and
// squashed (9: LZW codes of 9 to 13 bits). Any other method is listed only.
#pragma once

#include "readers/archive/own_archive.h"

class TArcReader final : public TOwnArchive {
 public:
  explicit TArcReader(std::string_view Bytes) : TOwnArchive(Bytes) {}

  bool Next(TOwnArchiveEntry& Entry) override;
  TUnpackResult Unpack(const TOwnArchiveEntry& Entry, uint64_t MaxBytes, std::string& Out) override;
  const char* FormatName() const override { return "ARC"; }
  bool HidesEncryption() const override { return true; }

 private:
  uint64_t pos_ = 0;
  bool ended_ = false;
};
