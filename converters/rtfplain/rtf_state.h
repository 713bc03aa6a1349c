// RtfState: the reader's state. The part saved at "{" and restored at "}"
// (GroupState: the format, the colour table, the font and its code page and
// the \uc skip count) and the part that belongs to the whole conversion
// (InTable and the colour being read by the colour table).
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "converters/rtfplain/text_format.h"

namespace rtfplain {

// Entry n is colour number n; a negative red means the default colour.
struct ColourTable {
  std::vector<int32_t> reds, greens, blues;
  size_t size() const { return reds.size(); }
};

struct GroupState {
  TextFormat format;
  // Shared by the saved copies; a new table replaces the pointer.
  std::shared_ptr<const ColourTable> colours;
  int32_t font = -1;         // \f number, -1 before any
  int32_t code_page = 0;     // the font's code page, 0: the document's
  int32_t unicode_skip = 1;  // \uc: characters after \u that stand in for it
};

struct RtfState {
  GroupState group;
  bool in_table = false;
  int32_t red = -1, green = -1, blue = -1;
};

}  // namespace rtfplain
