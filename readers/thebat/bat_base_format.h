// The two files of a The Bat! message folder, as far as they are read
// (little-endian, read field by field; the other bytes are not read):
//
//   messages.tbi  offset 0, 164 bytes: header
//                   +4  uint32  file offset of the first message record
//                   +12 uint32  number of message records
//                 32 bytes per record from the first-record offset:
//                   +4  uint32  offset of the message in messages.tbb,
//                               counted from the .tbb header's base
//   messages.tbb  offset 0, 3,080 bytes: header
//                   +4  uint32  base of the records' message offsets
//                 a message: a header of at least 48 bytes, then its text
//                   +4    uint32  header size (above 48: the bytes past the
//                                 first 48 are skipped)
//                   +0x14 byte    bit 0: the message is deleted
//                   +0x20 int32   priority: 0 normal, above 0 high, below 0 low
//                   +0x24 uint32  length of the text (RFC 822 headers and body)
//
// A message's position (its key) is base + the record's offset, in 64-bit
// arithmetic: a base past 2 GB stays positive. A text length is never
// trusted beyond the bytes the file holds after the header.
#pragma once

#include <cstdint>
#include <string>

#include "readers/mail/mail_byte_source.h"

inline constexpr int64_t kTbiHeaderSize = 164;
inline constexpr int64_t kTbiRecordSize = 32;
inline constexpr int64_t kTbbHeaderSize = 3080;
inline constexpr int64_t kTbbMessageHeaderSize = 48;
inline constexpr char kTbiFileName[] = "messages.tbi";
inline constexpr char kTbbFileName[] = "messages.tbb";

struct TTbiHeader {
  int64_t FirstRecord = 0;
  int64_t RecordCount = 0;
};

struct TTbbMessageHeader {
  int64_t HeaderSize = 0;  // as written (at least 48 counts)
  bool Deleted = false;
  int32_t Priority = 0;
  int64_t TextLength = 0;  // as written
  int64_t TextOffset = 0;  // where the text begins
  // TextLength capped by what the file holds from TextOffset on.
  int64_t AvailableText = 0;
};

bool ReadTbiHeader(const TMailByteSource& Tbi, TTbiHeader& Header);
// The message offset of record Index (from 0); false when it does not read.
bool ReadTbiRecord(const TMailByteSource& Tbi, const TTbiHeader& Header, int64_t Index,
                   int64_t& Offset);
bool ReadTbbBase(const TMailByteSource& Tbb, int64_t& Base);
// The header of the message at Position; false when its 48 bytes, or the
// text's start, lie beyond the file.
bool ReadTbbMessageHeader(const TMailByteSource& Tbb, int64_t Position, TTbbMessageHeader& Header);
