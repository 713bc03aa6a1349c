// Writer: the output side of the RTF reader. It receives Unicode characters,
// paragraph breaks, table events and format changes, in document order, from
// the one thread that runs the conversion.
#pragma once

#include <cstdint>

#include "converters/rtfplain/text_format.h"

namespace rtfplain {

// Table events of Writer::table.
enum TableEvent : int32_t {
  kTableStart = 0,
  kCellStart = 1,
  kCellEnd = 2,
  kRowStart = 3,
  kRowEnd = 4,
  kTableEnd = 5,
};

class Writer {
 public:
  virtual void writeChar(char32_t c) = 0;
  virtual void paragraph(int32_t kind) = 0;
  virtual void table(int32_t event) = 0;
  virtual void formatChanged(const TextFormat& format) = 0;
  virtual ~Writer() = default;
};

}  // namespace rtfplain
