// How the result list lays out one line of cell or snippet text: which bytes
// are shown, which of them are highlighted as hits (and in which hit
// colour), where "..." goes when the text is cut, how a folder path too wide
// for its column is shortened around its last element, and how a snippet is
// broken into at most a few lines.
//
// Texts are UTF-8 and hit positions count bytes (1-based), as the search side
// makes them; every cut falls on a character boundary. Widths come from a
// TTextMeasure (the widget's font metrics; a fixed-width fake in tests), at
// most two measurements per cell, never one per character. Pure functions.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engine/readback/text_hits.h"

class TTextMeasure {
 public:
  virtual ~TTextMeasure() = default;
  // The advance of Text in pixels.
  virtual int Width(std::string_view Text) const = 0;
  // The number of leading bytes of Text whose advance fits in MaxWidth
  // (0 when MaxWidth <= 0), on a character boundary.
  virtual size_t FitBytes(std::string_view Text, int MaxWidth) const = 0;
};

// One piece drawn in one go: plain (the row's colours) or a hit (the hit
// colour Color as background, black text).
struct TTextPiece {
  std::string Text;
  bool Highlight = false;
  uint8_t Color = 0;
  bool operator==(const TTextPiece&) const = default;
};
using TTextPieces = std::vector<TTextPiece>;

inline constexpr std::string_view kEllipsis = "...";

// The hits of a cell: the first Count records of the buffer.
struct THitSpan {
  const THitRec* Recs = nullptr;
  size_t Count = 0;
};

struct TFitResult {
  size_t Fit = 0;  // bytes shown
  bool Truncated = false;
};
// Fit: the whole text when it fits in Width + Margin, else the leading
// bytes that fit in Width + Margin less the width of "..." (Truncated).
TFitResult FitText(const TTextMeasure& Measure, std::string_view Text, int Width, int Margin);

// Appends the pieces of the first Fit bytes of Line (then "..." when
// Truncated), highlighting the hits from Cursor on. LineStart is the 1-based
// position of Line's first byte in the text the hits refer to. Cursor moves
// past the hits used; a hit that starts after the shown part stays for the
// next line; a hit running past the cut is highlighted up to it and the
// "..." carries its colour.
void HitLinePieces(std::string_view Line, size_t LineStart, size_t Fit, bool Truncated,
                   THitSpan Hits, size_t& Cursor, TTextPieces& Out);

// The pieces of a whole cell text, cut to fit.
TTextPieces CellTextPieces(const TTextMeasure& Measure, std::string_view Text, int Width,
                           int Margin, THitSpan Hits);

// How a folder path is shortened. Elide: it does not fit. Then, with HeadLen
// >= 0 the cell shows the first HeadLen bytes, "..." and the path from
// TailStart (the separator before the last element) to its end; with HeadLen
// -1 it shows "..." and the path from TailStart on (as much of the end as
// fits).
struct TElideResult {
  bool Elide = false;
  size_t TailStart = 0;  // 1-based
  long HeadLen = -1;
};
TElideResult ElidePath(const TTextMeasure& Measure, std::string_view Path, int Width, int Margin);

// The pieces of a path cell: whole when it fits, else shortened by ElidePath;
// head and tail keep the highlighting of the hits covering them, the "..." is
// plain.
TTextPieces PathPieces(const TTextMeasure& Measure, std::string_view Path, int Width, int Margin,
                       THitSpan Hits);

// A snippet broken into at most MaxLines lines of Width + Margin: each line
// ends after the last blank, CR or LF that fits, or hard at the width when
// the fitting part has none; the last allowed line ends with "..." when text
// remains. One hit cursor runs over all lines.
std::vector<TTextPieces> SnippetLines(const TTextMeasure& Measure, std::string_view Text, int Width,
                                      int Margin, size_t MaxLines, THitSpan Hits);
