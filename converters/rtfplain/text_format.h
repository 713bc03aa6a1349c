// TextFormat: the character and paragraph format that the RTF reader keeps
// per group (alignment, bold, italic, underline, colour). The plain-text
// writer ignores it; it is handed to Writer::formatChanged after every format
// command and group end for writers of richer output.
#pragma once

#include <cstdint>

namespace rtfplain {

class TextFormat {
 public:
  enum Alignment : int32_t { kNone = 0, kLeft = 1, kCentre = 2, kRight = 3 };

  int32_t alignment() const { return alignment_; }
  bool bold() const { return bold_; }
  bool italic() const { return italic_; }
  bool underline() const { return underline_; }
  bool default_colour() const { return default_colour_; }
  int32_t red() const { return red_; }
  int32_t green() const { return green_; }
  int32_t blue() const { return blue_; }

  void set_alignment(int32_t a) { alignment_ = a; }
  void set_bold(bool on) { bold_ = on; }
  void set_italic(bool on) { italic_ = on; }
  void set_underline(bool on) { underline_ = on; }
  void SetDefaultColour() { default_colour_ = true; }
  void SetColour(int32_t red, int32_t green, int32_t blue) {
    default_colour_ = false;
    red_ = red;
    green_ = green;
    blue_ = blue;
  }

 private:
  int32_t alignment_ = kNone;
  bool bold_ = false;
  bool italic_ = false;
  bool underline_ = false;
  bool default_colour_ = true;
  int32_t red_ = 0;
  int32_t green_ = 0;
  int32_t blue_ = 0;
};

}  // namespace rtfplain
