// Reader: a converter's input side, driven by calling step until it returns
// false.
#pragma once

#include <cstdint>

namespace rtfplain {

class Reader {
 public:
  // Reads one unit of input; false when the input is finished or the
  // conversion is to stop.
  virtual bool step() = 0;
  // Kept for readers that report progress; does nothing here.
  virtual int32_t progress() { return 0; }
  virtual ~Reader() = default;
};

}  // namespace rtfplain
