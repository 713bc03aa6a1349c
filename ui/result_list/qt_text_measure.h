// TQtTextMeasure: text widths of the result list from a font's metrics. A
// cut is found with one line layout of the text (wrapping anywhere at the
// width), so no text is measured character by character.
#pragma once

#include <QFont>
#include <QFontMetrics>

#include "ui/result_list/hit_pieces.h"

class TQtTextMeasure : public TTextMeasure {
 public:
  explicit TQtTextMeasure(const QFont& Font) : font_(Font), metrics_(Font) {}
  int Width(std::string_view Text) const override;
  size_t FitBytes(std::string_view Text, int MaxWidth) const override;
  const QFontMetrics& Metrics() const { return metrics_; }

 private:
  QFont font_;
  QFontMetrics metrics_;
};
