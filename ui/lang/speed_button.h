// TSpeedButton: the flat caption button of the forms (a tool button with a
// caption and an optional glyph). The language table refits its width when
// its caption changes, unless its Tag is 1 (a button whose designed width
// stays); Spacing and Margin take part in that refit as the gap between
// glyph and caption and the button's inner margin.
#pragma once

#include <QToolButton>

class TSpeedButton : public QToolButton {
  Q_OBJECT
  Q_PROPERTY(int Tag READ Tag WRITE SetTag)
  Q_PROPERTY(int Spacing READ Spacing WRITE SetSpacing)
  Q_PROPERTY(int Margin READ Margin WRITE SetMargin)

 public:
  explicit TSpeedButton(QWidget* Parent = nullptr);

  int Tag() const { return tag_; }
  void SetTag(int Value) { tag_ = Value; }
  int Spacing() const { return spacing_; }
  void SetSpacing(int Value) { spacing_ = Value; }
  int Margin() const { return margin_; }
  void SetMargin(int Value) { margin_ = Value; }
  // The glyph's width: the icon size when the button has an icon, else 0.
  int GlyphWidth() const;

 private:
  int tag_ = 0;
  int spacing_ = 4;
  int margin_ = 0;
};
