/*
 * Turns a text and its hits into runs of plain and highlighted bytes cut to a pixel width. Cells
 * and snippet lines are measured by FitText() and split by HitLinePieces(); paths are shortened by
 * ElidePath() and split by RangePieces(). Both ways append through Add(), so neighbouring runs of
 * the same look become one piece. Hits must come ordered by position, because the text is walked
 * forward once and bytes already put out are not revisited.
 */
#include "ui/result_list/hit_pieces.h"

#include <algorithm>

namespace {

bool IsContinuation(char C) {
  return (static_cast<unsigned char>(C) & 0xC0) == 0x80;
}

// Appends bytes From..To (1-based, inclusive) of Line as one piece; merges
// with the previous piece when it has the same look.
void Add(TTextPieces& Out, std::string_view Line, size_t From, size_t To, bool Highlight,
         uint8_t Color) {
  // Callers may pass empty ranges, such as 1..0 for a line with nothing shown; they add no piece.
  if (From < 1 || To < From || From > Line.size()) return;
  To = std::min(To, Line.size());
  std::string_view part = Line.substr(From - 1, To - From + 1);
  if (!Out.empty() && Out.back().Highlight == Highlight &&
      (!Highlight || Out.back().Color == Color)) {
    Out.back().Text.append(part);
    return;
  }
  // A plain piece stores colour 0, so plain pieces of equal text compare equal whatever colour was
  // passed.
  Out.push_back(TTextPiece{std::string(part), Highlight, Highlight ? Color : uint8_t{0}});
}

void AddEllipsis(TTextPieces& Out, bool Highlight, uint8_t Color) {
  Add(Out, kEllipsis, 1, kEllipsis.size(), Highlight, Color);
}

// Bytes From..To of Text (1-based positions of the full text), highlighted
// where the hits cover them.
void RangePieces(std::string_view Text, size_t From, size_t To, THitSpan Hits, TTextPieces& Out) {
  // cur is the first byte not yet put out. For the range 1..10 and a hit with Pos 3 and Len 4, the
  // pieces are 1..2 plain, 3..6 highlighted and 7..10 plain.
  size_t cur = From;
  for (size_t i = 0; i < Hits.Count && cur <= To; ++i) {
    const THitRec& h = Hits.Recs[i];
    if (h.Pos < 1 || h.Len == 0) continue;
    const size_t s = static_cast<size_t>(h.Pos);
    const size_t e = s + h.Len - 1;
    if (e < cur || s > To) continue;
    if (s > cur) Add(Out, Text, cur, s - 1, false, 0);
    // Where hits overlap, the shared bytes keep the colour of the earlier one.
    const size_t hs = std::max(s, cur);
    const size_t he = std::min(e, To);
    Add(Out, Text, hs, he, true, h.Color);
    cur = he + 1;
  }
  if (cur <= To) Add(Out, Text, cur, To, false, 0);
}

bool IsBreak(char C) {
  return C == '\n' || C == '\r' || C == ' ';
}

}  // namespace

TFitResult FitText(const TTextMeasure& Measure, std::string_view Text, int Width, int Margin) {
  TFitResult r{Text.size(), false};
  const int room = Width + Margin;
  if (Measure.Width(Text) <= room) return r;
  r.Truncated = true;
  // When the room is no wider than the dots, FitBytes() gets a width of zero or less and returns
  // 0, which leaves only the "...".
  r.Fit = std::min(Text.size(), Measure.FitBytes(Text, room - Measure.Width(kEllipsis)));
  return r;
}

void HitLinePieces(std::string_view Line, size_t LineStart, size_t Fit, bool Truncated,
                   THitSpan Hits, size_t& Cursor, TTextPieces& Out) {
  Fit = std::min(Fit, Line.size());
  if (!Hits.Recs || Cursor >= Hits.Count) {
    Add(Out, Line, 1, Fit, false, 0);
    if (Truncated) AddEllipsis(Out, false, 0);
    return;
  }
  // Positions relative to the line may be negative for a hit that began on
  // an earlier line.
  const auto fit = static_cast<long>(Fit);
  // Like cur in RangePieces(), the first byte not yet put out, but counted from 1 within the line.
  long from = 1;
  for (;;) {
    if (Cursor >= Hits.Count) {
      Add(Out, Line, static_cast<size_t>(from), Fit, false, 0);
      if (Truncated) AddEllipsis(Out, false, 0);
      return;
    }
    const THitRec& h = Hits.Recs[Cursor++];
    // With LineStart 21, a hit with Pos 25 and Len 3 covers bytes 5..7 of the line.
    const long p = static_cast<long>(h.Pos) + 1 - static_cast<long>(LineStart);
    const long end = p + static_cast<long>(h.Len) - 1;
    if (p > from) {
      if (p > fit) {
        Add(Out, Line, static_cast<size_t>(from), Fit, false, 0);
        if (Truncated) AddEllipsis(Out, false, 0);
        --Cursor;  // the hit belongs to a later line
        return;
      }
      Add(Out, Line, static_cast<size_t>(from), static_cast<size_t>(p - 1), false, 0);
    }
    const long start = std::max(p, from);
    if (end > fit) {
      if (start <= fit) Add(Out, Line, static_cast<size_t>(start), Fit, true, h.Color);
      if (Truncated) AddEllipsis(Out, true, h.Color);
      return;
    }
    if (end >= start)
      Add(Out, Line, static_cast<size_t>(start), static_cast<size_t>(end), true, h.Color);
    // The maximum keeps a nested hit from moving back: after a hit on 3..10, one on 4..6 leaves
    // from at 11 and adds nothing.
    from = std::max(from, end + 1);
  }
}

TTextPieces CellTextPieces(const TTextMeasure& Measure, std::string_view Text, int Width,
                           int Margin, THitSpan Hits) {
  TFitResult f = FitText(Measure, Text, Width, Margin);
  // A cut cell ends its text before the blanks at the cut: the "..." follows
  // the last word ("Inventory Clerk..."), and Qt's line layout lets trailing
  // blanks hang past the width it was given, which pushed the dots out of
  // the cell.
  if (f.Truncated)
    while (f.Fit > 0 && Text[f.Fit - 1] == ' ') --f.Fit;
  TTextPieces out;
  size_t cursor = 0;
  HitLinePieces(Text, 1, f.Fit, f.Truncated, Hits, cursor, out);
  return out;
}

TElideResult ElidePath(const TTextMeasure& Measure, std::string_view Path, int Width, int Margin) {
  TElideResult r;
  const int room = Width + Margin;
  r.Elide = Measure.Width(Path) > room;
  if (!r.Elide) return r;
  const size_t sep = Path.rfind('/');
  const std::string_view tail = sep == std::string_view::npos ? Path : Path.substr(sep);
  const int rest = room - Measure.Width(kEllipsis);
  const int tail_width = Measure.Width(tail);
  // The whole room goes to the end of the path when the last element is too wide beside the dots,
  // or when no folder part stands before it.
  if (tail_width > rest || sep == std::string_view::npos || sep == 0) {
    r.HeadLen = -1;
    // The byte count is measured from the front of tail and then taken from the end of the path. A
    // start inside a character moves forward, so the shown part never grows.
    size_t f = std::min(tail.size(), Measure.FitBytes(tail, rest));
    size_t start = Path.size() - f;
    while (start < Path.size() && IsContinuation(Path[start])) ++start;
    r.TailStart = start + 1;
    return r;
  }
  // For "/srv/data/docs" sep is 9, so the tail "/docs" starts at byte 10, counted from 1.
  r.TailStart = sep + 1;
  // The path before the separator, less its last character.
  size_t head_end = sep;
  // At least one character gives way to the dots: in the same example the head can be "/srv/dat"
  // at most.
  if (head_end > 0) {
    --head_end;
    while (head_end > 0 && IsContinuation(Path[head_end])) --head_end;
  }
  const std::string_view head = Path.substr(0, head_end);
  r.HeadLen = static_cast<long>(std::min(head.size(), Measure.FitBytes(head, rest - tail_width)));
  return r;
}

TTextPieces PathPieces(const TTextMeasure& Measure, std::string_view Path, int Width, int Margin,
                       THitSpan Hits) {
  TTextPieces out;
  const TElideResult e = ElidePath(Measure, Path, Width, Margin);
  if (!e.Elide) {
    RangePieces(Path, 1, Path.size(), Hits, out);
    return out;
  }
  if (e.HeadLen > 0) RangePieces(Path, 1, static_cast<size_t>(e.HeadLen), Hits, out);
  AddEllipsis(out, false, 0);
  // TailStart is one past the end when no byte of the tail fits; the cell then shows the dots
  // alone.
  if (e.TailStart >= 1 && e.TailStart <= Path.size())
    RangePieces(Path, e.TailStart, Path.size(), Hits, out);
  return out;
}

std::vector<TTextPieces> SnippetLines(const TTextMeasure& Measure, std::string_view Text, int Width,
                                      int Margin, size_t MaxLines, THitSpan Hits) {
  std::vector<TTextPieces> lines;
  size_t consumed = 0;
  size_t cursor = 0;
  // Number of the line being built. After the increment below it names the next line, so with
  // MaxLines 2 the second line finds n at 3 and is the last.
  size_t n = 1;
  while (consumed < Text.size()) {
    const std::string_view rest = Text.substr(consumed);
    size_t fit = FitText(Measure, rest, Width, Margin).Fit;
    if (fit == 0) {
      // Not even one character fits: take one anyway, so the text ends.
      fit = 1;
      while (fit < rest.size() && IsContinuation(rest[fit])) ++fit;
    }
    const size_t start = consumed + 1;
    const size_t e = consumed + fit;
    std::string_view line;
    bool last = false;
    if (e >= Text.size()) {
      line = rest;
      last = true;
      consumed = Text.size();
    } else if (IsBreak(Text[e - 1])) {
      // The blank or line end at the cut stays on this line, so the next one does not begin with
      // it.
      line = Text.substr(consumed, fit);
      consumed = e;
    } else {
      // Stays a hard cut at e unless a break is found going back. For "alpha beta gamma" with fit
      // 10, the search stops at the blank after "alpha"; the line is "alpha " and the next begins
      // with "beta".
      size_t b = e;
      for (size_t k = e; k > consumed && k + fit > e; --k) {
        if (IsBreak(Text[k - 1])) {
          b = k;
          break;
        }
      }
      line = Text.substr(consumed, b - consumed);
      consumed = b;
    }
    ++n;
    bool truncated = false;
    if (!last && n > MaxLines && consumed < Text.size()) {
      truncated = true;
      last = true;
    }
    TTextPieces pieces;
    // The line is already cut to size, so its full length is the fit; start ties it to the hit
    // positions in the whole text.
    HitLinePieces(line, start, line.size(), truncated, Hits, cursor, pieces);
    lines.push_back(std::move(pieces));
    if (last) break;
  }
  return lines;
}
