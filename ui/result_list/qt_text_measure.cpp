/*
 * Measures UTF-8 text in one font through Qt, giving its width in pixels and the number of leading
 * bytes that fit a given width.
 */
#include "ui/result_list/qt_text_measure.h"

#include <QString>
#include <QTextLayout>
#include <QTextOption>

namespace {

QString FromUtf8(std::string_view Text) {
  return QString::fromUtf8(Text.data(), static_cast<qsizetype>(Text.size()));
}

}  // namespace

int TQtTextMeasure::Width(std::string_view Text) const {
  return metrics_.horizontalAdvance(FromUtf8(Text));
}

size_t TQtTextMeasure::FitBytes(std::string_view Text, int MaxWidth) const {
  if (MaxWidth <= 0 || Text.empty()) return 0;
  const QString text = FromUtf8(Text);
  QTextLayout layout(text, font_);
  QTextOption option;
  // Lets the line break between any two characters, not just at word ends.
  option.setWrapMode(QTextOption::WrapAnywhere);
  layout.setTextOption(option);
  layout.beginLayout();
  QTextLine line = layout.createLine();
  qsizetype chars = 0;
  if (line.isValid()) {
    line.setLineWidth(MaxWidth);
    chars = line.textLength();
    // The layout lets a line hang over by its trailing blanks and by a first
    // character wider than the line.
    while (chars > 0 && line.cursorToX(static_cast<int>(chars)) > MaxWidth) --chars;
  }
  layout.endLayout();
  if (chars >= text.size()) return Text.size();
  // A cut inside a surrogate pair drops the whole character. Qt counts UTF-16 units, so the part
  // that fits is encoded again to get bytes: one "é" is 1 unit but 2 bytes.
  if (chars > 0 && text.at(chars - 1).isHighSurrogate()) --chars;
  return static_cast<size_t>(text.left(chars).toUtf8().size());
}
