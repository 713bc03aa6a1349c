/*
 * Both functions build a box owned by the active window and block until it is closed.
 */
#include "ui/dialogs/message_boxes.h"

#include <QApplication>
#include <QMessageBox>

void ShowInfo(const QString& Text) {
  QMessageBox box(QMessageBox::Information, QApplication::applicationDisplayName(), Text,
                  QMessageBox::Ok, QApplication::activeWindow());
  box.setObjectName(QStringLiteral("ShowInfo"));
  box.exec();
}

int32_t AskYesNo(const QString& Text) {
  QMessageBox box(QMessageBox::Question, QApplication::applicationDisplayName(), Text,
                  QMessageBox::Yes | QMessageBox::No, QApplication::activeWindow());
  box.setObjectName(QStringLiteral("AskYesNo"));
  box.setDefaultButton(QMessageBox::Yes);
  box.setEscapeButton(QMessageBox::No);
  box.exec();
  // Compares the button itself, so only a choice of Yes gives kAnswerYes. The escape button set
  // above makes Escape count as No.
  return box.clickedButton() == box.button(QMessageBox::Yes) ? kAnswerYes : kAnswerNo;
}
