/*
 * Converts the title and value once, at construction, and draws them at each paint. The hits are
 * kept in two forms: UTF-16 spans for a value drawn whole or cut at the right, and the original
 * byte positions beside the raw UTF-8 text for a path that PathPieces shortens. paintEvent picks
 * the form by the width left after the caption.
 */
#include "ui/detail/my_doc_field_label.h"

#include <QFontMetrics>
#include <QPainter>

#include "ui/result_list/qt_text_measure.h"

// Hits is copied into Hits_ rather than moved, because HitSpans still reads it afterwards.
TMyDocFieldLabel::TMyDocFieldLabel(const std::string& Title, const std::string& Value,
                                   std::vector<THitRec> Hits, bool IsPath,
                                   std::vector<QColor> HitColors, QWidget* Parent)
    : QWidget(Parent),
      Caption_(QString::fromUtf8(Title.data(), static_cast<qsizetype>(Title.size())) + " : "),
      Value_(QString::fromUtf8(Value.data(), static_cast<qsizetype>(Value.size()))),
      RawValue_(Value),
      Hits_(Hits),
      IsPath_(IsPath),
      Spans_(HitSpans(Value, Hits)),
      HitColors_(std::move(HitColors)) {
  setObjectName("TMyDocFieldLabel");
  setFixedHeight(16);
}

QColor TMyDocFieldLabel::SpanColor(const TTextHitSpan& Span) const {
  return HitColorOf(Span.Color);
}

QColor TMyDocFieldLabel::HitColorOf(uint8_t Color) const {
  const int index = HitColorIndex(Color, static_cast<int>(HitColors_.size()));
  // Indexes start at 1, so index 1 reads element 0; zero or less falls back to yellow.
  if (index <= 0) return QColor(Qt::yellow);
  return HitColors_[static_cast<size_t>(index - 1)];
}

TTextPieces TMyDocFieldLabel::PathPiecesFor(int Width) const {
  return PathPieces(TQtTextMeasure(font()), RawValue_, Width, 0,
                    THitSpan{Hits_.data(), Hits_.size()});
}

void TMyDocFieldLabel::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), palette().window());
  QFont bold = font();
  bold.setBold(true);
  painter.setFont(bold);
  painter.setPen(Qt::black);
  const int captionWidth = QFontMetrics(bold).horizontalAdvance(Caption_);
  // Caption and value share the bold font's baseline, so both stand on one line.
  const int baseline = QFontMetrics(bold).ascent();
  painter.drawText(0, baseline, Caption_);
  painter.setFont(font());
  const QFontMetrics fm(font());
  const int room = width() - captionWidth;
  if (IsPath_ && fm.horizontalAdvance(Value_) > room) {
    int x = captionWidth;
    for (const TTextPiece& piece : PathPiecesFor(room)) {
      const QString s =
          QString::fromUtf8(piece.Text.data(), static_cast<qsizetype>(piece.Text.size()));
      const int w = fm.horizontalAdvance(s);
      if (piece.Highlight) painter.fillRect(x, 0, w, height(), HitColorOf(piece.Color));
      painter.drawText(x, baseline, s);
      x += w;
    }
    return;
  }
  // Cutting at the right keeps the beginning unchanged, so the spans of the full value still match
  // their characters in shown.
  const QString shown = fm.elidedText(Value_, Qt::ElideRight, room);
  int x = captionWidth;
  int at = 0;
  auto draw = [&](int from, int to, const QColor* back) {
    // Ranges past the cut are skipped and mid shortens those crossing it: with 10 units shown, a
    // span from 8 to 13 draws two.
    if (to <= from || from >= shown.size()) return;
    const QString piece = shown.mid(from, to - from);
    const int w = fm.horizontalAdvance(piece);
    if (back) painter.fillRect(x, 0, w, height(), *back);
    painter.drawText(x, baseline, piece);
    x += w;
  };
  // Relies on ascending spans without overlaps. A span at 3 of length 4 draws 0 to 3 plain, 3 to 7
  // coloured, and continues at 7.
  for (const TTextHitSpan& span : Spans_) {
    draw(at, span.Start, nullptr);
    const QColor back = SpanColor(span);
    draw(span.Start, span.Start + span.Length, &back);
    at = span.Start + span.Length;
  }
  draw(at, static_cast<int>(shown.size()), nullptr);
}
