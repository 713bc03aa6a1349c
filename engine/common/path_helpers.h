// Small path and value helpers used all over the engine, the crawler and the
// readers. Paths are native byte strings with "/" as the separator (a helper
// whose name says "backslash" works with "/"). Every function is pure and
// thread-safe; none touches the file system.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/date_time.h"

// Path with "/" appended, unless Path is empty or already ends with "/".
std::string AddTrailingBackslash(std::string_view Path);

// The extension with its dot, lower-cased (ASCII letters only): the text from
// the last "." that follows the last "/". Empty when there is none.
std::string LowerFileExt(std::string_view FileName);

// The text after the last "/"; the whole Path when it holds none.
std::string MyExtractFileName(std::string_view Path);

// The text before the last "/" (without it); the empty string when Path holds
// none. A path whose only "/" is its first byte ("/name") gives "/", the
// root, so that the folder of a file at the root stays absolute.
std::string MyExtractFileDir(std::string_view Path);

// Path with short (8.3) components replaced by their long names: there are
// no short names here, so Path itself.
std::string ExpandLongPathName(std::string_view Path);

// Dest = the first 32 bytes of Text, cut back so that no UTF-8 character is
// split.
constexpr size_t kShortStr32Length = 32;
void StrToShortStr32(std::string_view Text, std::string& Dest);
std::string StrToShortStr32(std::string_view Text);

struct TIntPair {
  int32_t A = 0;
  int32_t B = 0;
  bool operator==(const TIntPair&) const = default;
};

inline void SetIntPair(TIntPair& Pair, int32_t A, int32_t B) {
  Pair.A = A;
  Pair.B = B;
}

inline uint32_t MinUnsigned(uint32_t A, uint32_t B) {
  return A < B ? A : B;
}

inline double DateToDouble(TDateTime Date) {
  return static_cast<double>(Date);
}
