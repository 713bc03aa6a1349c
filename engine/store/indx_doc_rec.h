// TIndxDocRec: the stored record of one document, kept in memory until it is
// written as a 416-byte record of "_d" (layout in engine/store/index_format.h).
// The document insertion fills it on the indexing thread; the record store
// writes it with WriteTo and the readers decode it with ReadFrom. Both go
// field by field, little-endian, so the in-memory layout never matters.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "engine/store/index_format.h"
#include "platform/date_time.h"

struct TIndxDocRec {
  int32_t DocId = 0;
  TDateTime Date = 0;
  uint8_t Category = 0;
  uint8_t InArchive = 0;
  uint16_t LastBlock = 0;
  uint32_t BinOffset = 0;
  uint32_t TextLength = 0;
  uint32_t FragmentBytes = 0;
  uint32_t CoordBytes = 0;
  uint16_t SizeKB = 0;
  // Stored title and name (separator bytes 0x01 to 0x04 inside for mail,
  // music and contacts). Set them through SetTitle / SetName, which cut at a
  // character boundary; WriteTo cuts again, so a longer value never spills.
  std::string Title;  // at most kDocRecTitleMax bytes
  std::string Name;   // at most kDocRecNameMax bytes

  void SetTitle(std::string_view title);
  void SetName(std::string_view name);

  // Writes the record into out[0, kDocRecSize): every byte is written,
  // padding and unused string bytes zero.
  void WriteTo(uint8_t* out) const;
  std::array<uint8_t, kDocRecSize> ToBytes() const;

  // Reads a record from in[0, kDocRecSize). A length byte larger than its
  // string's room (a damaged record) is clamped to the room and the result is
  // false; every field is filled either way.
  bool ReadFrom(const uint8_t* in);
};

// Checks the 416 bytes of the record of document DocId as the writer leaves
// them: the id DocId, zero padding, each short string within its room with
// zeros after it, a stored name without zero bytes, whole offset-table
// entries, no offset table without fragments (or the other way round) and
// no more fragments than the text length makes. Returns nullptr for a sound
// record, else what is wrong. Simple comparisons over the record's bytes.
const char* DocRecordDamage(const uint8_t* In, int32_t DocId);
