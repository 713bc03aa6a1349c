/*
 * Turns field values into term ids and file sizes into size classes and KB figures. Numbers are
 * written in decimal and then take the same path as text, so the number 5 and the text "5" get the
 * same id in a field.
 */
#include "engine/common/indx_fields.h"

#include <cassert>
#include <charconv>

#include "engine/common/crc_32.h"

std::string_view GetFieldTagName(int index) {
  assert(index >= 0 && index < kIndxFieldCount);
  return IndxFieldTags[index];
}

int FieldHasPositions(int index) {
  assert(index >= 0 && index < kIndxFieldCount);
  return index == fldBody ? 1 : 0;
}

int FieldIsText(int index) {
  assert(index >= 0 && index < kIndxFieldCount);
  return kFieldIsText[index];
}

int32_t FieldTermId(int field, std::string_view value) {
  uint32_t crc = StringCrc32Update(0, GetFieldTagName(field));
  // Field 15 with the value "3" gives the checksum of "size1983:3".
  crc = StringCrc32Update(crc, ":");
  return static_cast<int32_t>(StringCrc32Update(crc, value));
}

int32_t FieldNumberTermId(int field, int64_t number) {
  // The longest int64_t takes 20 characters with its sign, so the conversion cannot run out of
  // room.
  char digits[24];
  const auto result = std::to_chars(digits, digits + sizeof digits, number);
  return FieldTermId(field, std::string_view(digits, static_cast<size_t>(result.ptr - digits)));
}

std::string_view FileDirValue(std::string_view path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string_view::npos) return "/";
  return path.substr(0, slash + 1);
}

int GetSizeClass(double size_kb) {
  for (int k = 0; k < 5; ++k)
    if (size_kb <= SizeClassLimits[k]) return k + 1;
  return 6;
}

uint16_t SizeKBFromSize(int64_t size) {
  if (size <= 0) return 0;
  const int64_t kb = size / 1024;
  if (kb < 1) return 1;
  // Capped before the cast, since 65,536 would wrap to 0.
  if (kb > 65535) return 65535;
  return static_cast<uint16_t>(kb);
}
