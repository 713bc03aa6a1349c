/*
 * Sets up a flat button, glyph beside caption, and measures the glyph's width.
 */
#include "ui/lang/speed_button.h"

TSpeedButton::TSpeedButton(QWidget* Parent) : QToolButton(Parent) {
  setAutoRaise(true);
  setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
}

int TSpeedButton::GlyphWidth() const {
  return icon().isNull() ? 0 : iconSize().width();
}
