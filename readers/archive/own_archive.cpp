/*
 * Recognises an ARC, ARJ or ZOO file from its first bytes, builds the matching reader, and gives
 * the readers one bounds-checked way to reach an entry's packed data. Detection and opening are
 * separate steps: the caller carries the detected format from one to the other.
 */
#include "readers/archive/own_archive.h"

#include "platform/little_endian.h"
#include "readers/archive/arc_reader.h"
#include "readers/archive/arj_reader.h"
#include "readers/archive/zoo_reader.h"

std::string_view TOwnArchive::PackedBytes(const TOwnArchiveEntry& Entry) {
  // The offset is tested first so that the subtraction cannot wrap; a sum of offset and size could
  // overflow and let a huge PackedSize through.
  if (Entry.DataOffset > Bytes_.size() || Entry.PackedSize > Bytes_.size() - Entry.DataOffset) {
    Error = "entry " + Entry.Name + " passes the end of the file";
    return std::string_view();
  }
  return Bytes_.substr(Entry.DataOffset, Entry.PackedSize);
}

TOwnFormat DetectOwnFormat(std::string_view Head, bool AllowArc) {
  const auto* p = reinterpret_cast<const uint8_t*>(Head.data());
  if (Head.size() >= 4 && p[0] == 0x60 && p[1] == 0xEA && platform::le::Get16(p + 2) <= 2600)
    return TOwnFormat::Arj;
  if (Head.size() >= 28 && platform::le::Get32(p + 20) == 0xFDC4A7DCu) return TOwnFormat::Zoo;
  // ARC: the mark, a known method and a name of printable bytes ending in a
  // zero within its 13 bytes.
  if (!AllowArc || Head.size() < 29 || p[0] != 0x1A) return TOwnFormat::None;
  const int method = p[1];
  if (method < 1 || method > 11) return TOwnFormat::None;
  // The name starts at byte 2, so a zero there means an empty name and is refused; bytes from 0x80
  // up pass.
  for (size_t i = 2; i < 15; ++i) {
    if (p[i] == 0) return i > 2 ? TOwnFormat::Arc : TOwnFormat::None;
    if (p[i] < 0x20 || p[i] == 0x7F) return TOwnFormat::None;
  }
  return TOwnFormat::None;
}

std::unique_ptr<TOwnArchive> OpenOwnArchive(TOwnFormat Format, std::string_view Bytes) {
  switch (Format) {
    case TOwnFormat::Arc:
      return std::make_unique<TArcReader>(Bytes);
    case TOwnFormat::Arj:
      return std::make_unique<TArjReader>(Bytes);
    case TOwnFormat::Zoo:
      return std::make_unique<TZooReader>(Bytes);
    case TOwnFormat::None:
      break;
  }
  return nullptr;
}
