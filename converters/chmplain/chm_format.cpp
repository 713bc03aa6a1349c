/*
 * Decodes the fixed fields and variable-length integers of a CHM container from buffers the caller
 * has already filled; it does no I/O and keeps no state. The directory offset from the ITSF header
 * tells the caller where to read the ITSP header, whose chunk offset and block length in turn
 * locate the listing chunks and their entries. Output arguments may be partly filled when a parser
 * returns false, so use them only after true.
 */
#include "converters/chmplain/chm_format.h"

#include <cstring>

#include "platform/little_endian.h"

namespace chmplain {
namespace {

using platform::le::Get32;
using platform::le::Get64;
using platform::le::GetI32;

}  // namespace

bool ParseItsfHeader(const uint8_t* data, size_t size, ItsfHeader& header) {
  if (size < kItsfHeaderV2Length || std::memcmp(data, "ITSF", 4) != 0) return false;
  const uint32_t version = Get32(data + 0x04);
  const uint32_t header_length = Get32(data + 0x08);
  if (version == 2) {
    if (header_length != kItsfHeaderV2Length) return false;
  } else if (version == 3) {
    // The first size check covers only 0x58 bytes, but version 3 reads its content offset from
    // 0x58 to 0x5F.
    if (header_length != kItsfHeaderV3Length || size < kItsfHeaderV3Length) return false;
  } else {
    return false;
  }
  header.directory_offset = Get64(data + 0x48);
  if (version == 3) {
    header.content_offset = Get64(data + 0x58);
  } else {
    const uint64_t directory_length = Get64(data + 0x50);
    // Tested by subtraction because the sum itself could wrap. A directory at 0x60 of length
    // 0x1000 puts the content at 0x1060.
    if (header.directory_offset > UINT64_MAX - directory_length) return false;
    header.content_offset = header.directory_offset + directory_length;
  }
  return true;
}

bool ParseItspHeader(const uint8_t* data, size_t size, uint64_t directory_offset,
                     ChmDirectory& directory) {
  if (size < kItspHeaderLength || std::memcmp(data, "ITSP", 4) != 0) return false;
  if (Get32(data + 0x04) != 1 || Get32(data + 0x08) != kItspHeaderLength) return false;
  const uint32_t block_length = Get32(data + 0x10);
  // The lower bound also keeps later divisions by the block length away from zero.
  if (block_length < kMinBlockLength || block_length > kMaxBlockLength) return false;
  if (directory_offset > UINT64_MAX - kItspHeaderLength) return false;
  directory.chunks_offset = directory_offset + kItspHeaderLength;
  directory.block_length = block_length;
  directory.index_root = GetI32(data + 0x1C);
  directory.index_head = GetI32(data + 0x20);
  directory.chunk_count = Get32(data + 0x2C);
  return true;
}

bool ParsePmglHeader(const uint8_t* chunk, size_t size, PmglHeader& header) {
  if (size < kPmglHeaderLength || std::memcmp(chunk, "PMGL", 4) != 0) return false;
  header.free_space = Get32(chunk + 0x04);
  // Cannot wrap, since size is at least 20 here. In a 4096-byte chunk, free space of 4076 is
  // accepted and means no entries.
  if (header.free_space > size - kPmglHeaderLength) return false;
  header.previous_chunk = GetI32(chunk + 0x0C);
  header.next_chunk = GetI32(chunk + 0x10);
  return true;
}

bool ReadEncInt(const uint8_t* data, size_t& pos, size_t end, uint64_t& value) {
  uint64_t result = 0;
  while (pos < end) {
    const uint8_t byte = data[pos++];
    // Tested before the shift, which would drop any of the top 7 bits that are set. Bytes 0x81
    // 0x02 give 1 << 7 | 2 = 130.
    if (result > (UINT64_MAX >> 7)) return false;
    result = result << 7 | (byte & 0x7F);
    if ((byte & 0x80) == 0) {
      value = result;
      return true;
    }
  }
  return false;
}

bool ParseListingEntry(const uint8_t* chunk, size_t& pos, size_t end, ListingEntry& entry) {
  uint64_t path_length = 0;
  if (!ReadEncInt(chunk, pos, end, path_length)) return false;
  // Comparing with end - pos avoids overflow in pos + path_length; pos never exceeds end here.
  if (path_length > kMaxEntryPath || path_length > end - pos) return false;
  entry.path = std::string_view(reinterpret_cast<const char*>(chunk + pos), path_length);
  pos += path_length;
  // The calls must stay in this order, as each one moves pos to the next field.
  return ReadEncInt(chunk, pos, end, entry.section) && ReadEncInt(chunk, pos, end, entry.start) &&
         ReadEncInt(chunk, pos, end, entry.length);
}

bool LzxParametersAreSafe(const uint8_t* reset_table, size_t reset_size,
                          const uint8_t* control_data, size_t control_size) {
  if (reset_size < kResetTableLength || control_size < kControlDataLength) return false;
  const uint64_t block_length = Get64(reset_table + 0x20);
  if (block_length == 0 || block_length > (1u << 21)) return false;
  if (std::memcmp(control_data + 0x04, "LZXC", 4) != 0) return false;
  // 32-bit unsigned throughout, wrapping as chmlib's own computation does.
  uint32_t reset_interval = Get32(control_data + 0x0C);
  uint32_t window_size = Get32(control_data + 0x10);
  const uint32_t windows_per_reset = Get32(control_data + 0x14);
  if (Get32(control_data + 0x08) == 2) {
    // Two units become 0x10000 bytes. A count of 0x20000 wraps to 0 and is refused below.
    reset_interval *= 0x8000u;
    window_size *= 0x8000u;
  }
  if (window_size < (1u << 15) || window_size > (1u << 21)) return false;
  // Only a power of two passes: 0x18000 is within the range but has two bits set.
  if ((window_size & (window_size - 1)) != 0) return false;
  if (reset_interval == 0 || reset_interval % (window_size / 2) != 0) return false;
  // The product can wrap to 0 with non-zero factors, as 2 * 0x80000000 does, so the result is
  // tested rather than the factors.
  const uint32_t blocks_per_reset = reset_interval / (window_size / 2) * windows_per_reset;
  return blocks_per_reset != 0;
}

}  // namespace chmplain
