/*
 * Builds the dialog in its constructor: a picture painted in code beside an enlarged title, with
 * the accepting button below. Title and button start without text; SetTitle fills in the title
 * later.
 */
#include "ui/dialogs/about_form.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPalette>
#include <QPixmap>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// The program's picture: the magnifier of the tray icon, drawn large.
QPixmap AboutPicture() {
  QPixmap pm(96, 96);
  pm.fill(Qt::white);
  QPainter p(&pm);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(QPen(QColor(0, 0, 128), 10));
  p.setBrush(QColor(220, 230, 255));
  // The pen is centred on the outline, so a width of 10 makes the ring reach from 7 to 65.
  p.drawEllipse(12, 12, 48, 48);
  p.setPen(QPen(QColor(0, 0, 128), 14, Qt::SolidLine, Qt::RoundCap));
  // The round cap, 7 pixels in radius, reaches back over the ring, so no gap shows between ring
  // and handle.
  p.drawLine(58, 58, 84, 84);
  p.end();
  return pm;
}

}  // namespace

TForm2::TForm2(QWidget* Parent) : QDialog(Parent) {
  setObjectName(QStringLiteral("Form2"));
  setWindowFlags((windowFlags() | Qt::MSWindowsFixedSizeDialogHint) &
                 ~Qt::WindowContextHelpButtonHint);
  QPalette white = palette();
  white.setColor(QPalette::Window, Qt::white);
  setPalette(white);
  setAutoFillBackground(true);

  auto* layout = new QVBoxLayout(this);
  auto* row = new QHBoxLayout;
  auto* picture = new QLabel(this);
  picture->setObjectName(QStringLiteral("Image1"));
  picture->setPixmap(AboutPicture());
  title_ = new QLabel(this);
  title_->setObjectName(QStringLiteral("LabelTitle"));
  QFont big = title_->font();
  big.setBold(true);
  // Scaled from the current font, so 10 points become 14.
  big.setPointSizeF(big.pointSizeF() * 1.4);
  title_->setFont(big);
  row->addWidget(picture);
  row->addSpacing(16);
  row->addWidget(title_, 1);
  layout->addLayout(row);

  auto* buttons = new QHBoxLayout;
  ok_ = new QPushButton(this);
  ok_->setObjectName(QStringLiteral("Button1"));
  ok_->setDefault(true);
  buttons->addStretch(1);
  buttons->addWidget(ok_);
  layout->addLayout(buttons);
  // Ties the dialog to its layout's size hint: a longer title widens it, and the user cannot
  // resize it.
  layout->setSizeConstraint(QLayout::SetFixedSize);
  connect(ok_, &QPushButton::clicked, this, &QDialog::accept);
}

void TForm2::SetTitle(const QString& Title) {
  title_->setText(Title);
}
