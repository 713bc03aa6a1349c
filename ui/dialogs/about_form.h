// TForm2: the About box. A fixed dialog on a white background with the
// program's picture, its title (set by the main window before each showing)
// and the button "OK" that closes it. Its texts come from the language table
// (section [Form2]); the widgets carry its component names. Main thread only.
#pragma once

#include <QDialog>
#include <QString>

class QLabel;
class QPushButton;

class TForm2 : public QDialog {
  Q_OBJECT

 public:
  explicit TForm2(QWidget* Parent = nullptr);

  // The title line ("ZELMAR Quarrix Beta 2.5.4.9").
  void SetTitle(const QString& Title);
  QLabel* TitleLabel() const { return title_; }
  QPushButton* OkButton() const { return ok_; }

 private:
  QLabel* title_ = nullptr;
  QPushButton* ok_ = nullptr;
};
