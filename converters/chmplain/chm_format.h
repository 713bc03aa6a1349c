// The parts of the compiled-help (ITSS) container that chmplain reads itself:
// the two file headers that locate the directory, the directory's listing
// chunks and the entries in them. chmlib reads everything else (the content
// sections and their LZX compression). All integers are little-endian.
//
// ITSF file header, at offset 0 (88 bytes in version 2, 96 in version 3):
//   0x00  "ITSF"
//   0x04  u32  version (2 or 3)
//   0x08  u32  header length (0x58 or 0x60)
//   0x48  u64  offset of the directory
//   0x50  u64  length of the directory
//   0x58  u64  offset of the content (version 3; version 2: the directory's end)
// Entries of the stored (uncompressed) section 0 lie at content offset + start.
// ITSP directory header, at the directory offset (84 bytes):
//   0x00  "ITSP"
//   0x04  u32  version (1)
//   0x08  u32  header length (0x54); the chunks follow it
//   0x10  u32  chunk (block) length
//   0x1C  i32  the root index chunk (PMGI), -1 when there is none
//   0x20  i32  number of the first listing chunk (the index head)
//   0x2C  u32  number of chunks in the directory (listing and index chunks)
// Chunk n lies at directory offset + ITSP header length + n * block length.
// A listing chunk starts with a 20-byte PMGL header:
//   0x00  "PMGL"
//   0x04  u32  free space: the unused bytes at the chunk's end
//   0x08  u32  (unused)
//   0x0C  i32  previous listing chunk, -1 for none
//   0x10  i32  next listing chunk, -1 for none
// and holds entries from byte 20 up to block length - free space, each:
//   ENCINT path length, the path's bytes (UTF-8, no terminator),
//   ENCINT content section (0 stored, 1 LZX-compressed), ENCINT start,
//   ENCINT length.
// An index chunk (PMGI) starts with "PMGI" and a u32 free space (8 bytes) and
// holds entries of ENCINT name length, name, ENCINT chunk number: the chunk
// below that holds the names from this one up to the next entry's.
// ENCINT: an unsigned number in groups of 7 bits, most significant first;
// every byte but the last has its high bit set.
//
// chmlib decompresses the LZX content with parameters from two entries of
// the uncompressed section, read here first because chmlib trusts them:
// kResetTablePath, the LZXC reset table:
//   0x00  u32  version (2)          0x04  u32  number of blocks
//   0x08  u32  entry size (8)       0x0C  u32  offset of the block table
//   0x10  u64  uncompressed length  0x18  u64  compressed length
//   0x20  u64  block length (uncompressed bytes per block, 0x8000)
// kControlDataPath, the LZXC control data:
//   0x00  u32  length in 32-bit words   0x04  "LZXC"
//   0x08  u32  version (2: the next two count 32 KB units, 1: bytes)
//   0x0C  u32  reset interval           0x10  u32  window size
//   0x14  u32  windows per reset
//
// Every parser here checks each offset and length against the bytes it is
// given and fails (false) instead of reading past them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace chmplain {

inline constexpr size_t kItsfHeaderV2Length = 0x58;
inline constexpr size_t kItsfHeaderV3Length = 0x60;
inline constexpr size_t kItspHeaderLength = 0x54;
inline constexpr size_t kPmglHeaderLength = 20;
inline constexpr size_t kPmgiHeaderLength = 8;

// Chunk lengths outside these bounds are refused: real files use 4,096
// bytes, and the chunk is allocated before anything in it is checked.
inline constexpr uint32_t kMinBlockLength = 64;
inline constexpr uint32_t kMaxBlockLength = 1u << 20;

inline constexpr char kResetTablePath[] =
    "::DataSpace/Storage/MSCompressed/Transform/{7FC28940-9D31-11D0-9B27-00A0C91E9C7C}/"
    "InstanceData/ResetTable";
inline constexpr char kControlDataPath[] = "::DataSpace/Storage/MSCompressed/ControlData";
inline constexpr size_t kResetTableLength = 0x28;
inline constexpr size_t kControlDataLength = 0x18;

// The longest entry path the walker accepts (chmlib's own limit on paths).
inline constexpr size_t kMaxEntryPath = 256;

// Where the directory's chunks are, from the two file headers.
struct ChmDirectory {
  uint64_t chunks_offset = 0;  // file offset of chunk 0
  uint32_t block_length = 0;   // bytes per chunk
  int32_t index_root = -1;     // root index chunk, -1 for none
  int32_t index_head = -1;     // first listing chunk
  uint32_t chunk_count = 0;    // chunks the header announces
};

struct ItsfHeader {
  uint64_t directory_offset = 0;
  uint64_t content_offset = 0;  // where section 0's entries start
};

// Reads the ITSF header from the first bytes of the file. False when the
// bytes are not a version 2 or 3 header.
bool ParseItsfHeader(const uint8_t* data, size_t size, ItsfHeader& header);

// Reads the ITSP header found at directory_offset (data holds the header's
// bytes). False when it is not a version 1 header, its chunk length is out of
// bounds or the chunks' offset does not fit in 64 bits.
bool ParseItspHeader(const uint8_t* data, size_t size, uint64_t directory_offset,
                     ChmDirectory& directory);

struct PmglHeader {
  uint32_t free_space = 0;
  int32_t previous_chunk = -1;
  int32_t next_chunk = -1;
};

// Reads the PMGL header of a listing chunk of `size` bytes. False when the
// signature is wrong or the free space leaves no room for the header.
bool ParsePmglHeader(const uint8_t* chunk, size_t size, PmglHeader& header);

// Decodes one ENCINT at data[pos], pos < end; pos moves past it. False when
// it runs to end or does not fit in 64 bits.
bool ReadEncInt(const uint8_t* data, size_t& pos, size_t end, uint64_t& value);

struct ListingEntry {
  std::string_view path;  // points into the chunk
  uint64_t section = 0;
  uint64_t start = 0;
  uint64_t length = 0;
};

// Parses the entry at chunk[pos], pos < end; pos moves past it. False (a
// parse error) when a field runs past end or the path is longer than
// kMaxEntryPath.
bool ParseListingEntry(const uint8_t* chunk, size_t& pos, size_t end, ListingEntry& entry);

// True when the LZX parameters are ones chmlib handles safely: a block
// length from 1 byte to 2 MB (the largest LZX window; chmlib cuts the block
// length to 32 bits when it allocates and so overruns its buffers for
// larger ones), a window of 2^15 to 2^21 bytes, a reset interval that is a
// non-zero multiple of half the window, and a number of blocks between
// resets (interval / half window * windows per reset, in chmlib's 32-bit
// arithmetic) that is not 0, which chmlib divides by. reset_table and
// control_data hold the first bytes of the two entries.
bool LzxParametersAreSafe(const uint8_t* reset_table, size_t reset_size,
                          const uint8_t* control_data, size_t control_size);

}  // namespace chmplain
