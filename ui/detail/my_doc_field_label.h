// TMyDocFieldLabel: one line of the detail panel: the column title in bold
// with " : ", then the value with its hits on the background of their hit
// colours; a folder path too wide for the line is shortened around its last
// element as the result list shortens it (PathPieces), its hits kept. Main
// thread.
#pragma once

#include <QColor>
#include <QString>
#include <QWidget>

#include <string>
#include <vector>

#include "engine/readback/text_hits.h"
#include "ui/detail/hit_spans.h"
#include "ui/result_list/hit_pieces.h"

class TMyDocFieldLabel : public QWidget {
  Q_OBJECT

 public:
  // HitColors: the configured hit colours (colour number k uses element
  // HitColorIndex(k, size) - 1).
  TMyDocFieldLabel(const std::string& Title, const std::string& Value, std::vector<THitRec> Hits,
                   bool IsPath, std::vector<QColor> HitColors, QWidget* Parent);

  const QString& Caption() const { return Caption_; }
  const QString& Value() const { return Value_; }
  bool IsPath() const { return IsPath_; }
  const std::vector<TTextHitSpan>& Spans() const { return Spans_; }
  // The colour a hit span is drawn on.
  QColor SpanColor(const TTextHitSpan& Span) const;
  QColor HitColorOf(uint8_t Color) const;
  // The pieces of a folder path shortened to Width pixels in the label's
  // font (the path whole when it fits).
  TTextPieces PathPiecesFor(int Width) const;

 protected:
  void paintEvent(QPaintEvent* Event) override;

 private:
  QString Caption_;
  QString Value_;
  std::string RawValue_;
  std::vector<THitRec> Hits_;
  bool IsPath_;
  std::vector<TTextHitSpan> Spans_;
  std::vector<QColor> HitColors_;
};
