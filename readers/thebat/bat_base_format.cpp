/*
 * Reads fixed-size blocks of the two base files and picks single fields from the raw bytes. The
 * headers come first: ReadTbiRecord needs the first-record offset from ReadTbiHeader, and the
 * caller adds the base from ReadTbbBase to a record's offset to get the position
 * ReadTbbMessageHeader takes.
 */
#include "readers/thebat/bat_base_format.h"

#include <algorithm>

#include "platform/little_endian.h"

bool ReadTbiHeader(const TMailByteSource& Tbi, TTbiHeader& Header) {
  uint8_t raw[kTbiHeaderSize];
  if (!Tbi.ReadExact(raw, kTbiHeaderSize, 0)) return false;
  Header.FirstRecord = platform::le::Get32(raw + 4);
  Header.RecordCount = platform::le::Get32(raw + 12);
  return true;
}

bool ReadTbiRecord(const TMailByteSource& Tbi, const TTbiHeader& Header, int64_t Index,
                   int64_t& Offset) {
  uint8_t raw[kTbiRecordSize];
  // Index is not compared with RecordCount; the caller keeps the range. With FirstRecord 164,
  // Index 2 reads at 164 + 2 * 32 = 228.
  if (!Tbi.ReadExact(raw, kTbiRecordSize, Header.FirstRecord + Index * kTbiRecordSize))
    return false;
  Offset = platform::le::Get32(raw + 4);
  return true;
}

bool ReadTbbBase(const TMailByteSource& Tbb, int64_t& Base) {
  uint8_t raw[kTbbHeaderSize];
  if (!Tbb.ReadExact(raw, kTbbHeaderSize, 0)) return false;
  Base = platform::le::Get32(raw + 4);
  return true;
}

bool ReadTbbMessageHeader(const TMailByteSource& Tbb, int64_t Position, TTbbMessageHeader& Header) {
  uint8_t raw[kTbbMessageHeaderSize];
  if (Position < 0 || !Tbb.ReadExact(raw, kTbbMessageHeaderSize, Position)) return false;
  Header.HeaderSize = platform::le::Get32(raw + 4);
  Header.Deleted = (raw[0x14] & 1) != 0;
  Header.Priority = platform::le::GetI32(raw + 0x20);
  Header.TextLength = platform::le::Get32(raw + 0x24);
  // A written size of 20 still counts as 48; one of 60 puts the text at Position + 60.
  Header.TextOffset = Position + std::max(Header.HeaderSize, kTbbMessageHeaderSize);
  const int64_t size = Tbb.Size();
  if (Header.TextOffset > size) return false;
  // The test above keeps the difference from going negative; a text that starts exactly at the
  // file's end gets 0.
  Header.AvailableText = std::min(Header.TextLength, size - Header.TextOffset);
  return true;
}
