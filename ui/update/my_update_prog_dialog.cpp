/*
 * Builds a fixed-size dialog that shows two versions and ends with one result code per button. The
 * constructor fills in only the caption and the version numbers; the other labels and the buttons
 * stay blank until a language table is applied, so that must happen before ShowModal. ShowModal
 * reduces every other way of closing to the cancel code.
 */
#include "ui/update/my_update_prog_dialog.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

TMyUpdateProgDialog::TMyUpdateProgDialog(const QString& Title, const QString& CurrentVersion,
                                         const QString& NewVersion, QWidget* Parent)
    : QDialog(Parent) {
  // The object names here and below are the keys by which the language table finds the widgets;
  // renaming one leaves its text blank.
  setObjectName(QStringLiteral("MyUpdateProgDialog"));
  // The designed caption with the product's name; the language table puts
  // its own caption over it.
  setWindowTitle(QStringLiteral("Update") + u' ' + Title);
  // One call adds the fixed-size hint and removes the context-help button, keeping the other flags
  // that QDialog set.
  setWindowFlags((windowFlags() | Qt::MSWindowsFixedSizeDialogHint) &
                 ~Qt::WindowContextHelpButtonHint);

  auto* layout = new QVBoxLayout(this);
  auto* versions = new QGridLayout;
  auto* current_title = new QLabel(this);
  current_title->setObjectName(QStringLiteral("Label1"));
  auto* new_title = new QLabel(this);
  new_title->setObjectName(QStringLiteral("Label2"));
  current_version_ = new QLabel(CurrentVersion, this);
  current_version_->setObjectName(QStringLiteral("LabelCurrentVersion"));
  new_version_ = new QLabel(NewVersion, this);
  new_version_->setObjectName(QStringLiteral("LabelNewVersion"));
  QFont bold = new_version_->font();
  bold.setBold(true);
  new_version_->setFont(bold);
  versions->addWidget(current_title, 0, 0);
  versions->addWidget(current_version_, 0, 1);
  versions->addWidget(new_title, 1, 0);
  versions->addWidget(new_version_, 1, 1);
  versions->setColumnStretch(1, 1);
  layout->addLayout(versions);

  auto* message = new QLabel(this);
  message->setObjectName(QStringLiteral("Label3"));
  message->setWordWrap(true);
  // A word-wrapped label could otherwise settle on a narrow, tall shape; the minimum also sets the
  // least width of the dialog.
  message->setMinimumWidth(380);
  layout->addWidget(message);

  auto* buttons = new QHBoxLayout;
  download_ = new QPushButton(this);
  download_->setObjectName(QStringLiteral("Button1"));
  download_->setDefault(true);
  whats_new_ = new QPushButton(this);
  whats_new_->setObjectName(QStringLiteral("Button2"));
  cancel_ = new QPushButton(this);
  cancel_->setObjectName(QStringLiteral("Button3"));
  buttons->addStretch(1);
  buttons->addWidget(download_);
  buttons->addWidget(whats_new_);
  buttons->addWidget(cancel_);
  layout->addLayout(buttons);
  // Ties the dialog to the layout's size hint, so it grows with longer translated texts and cannot
  // be resized by the user.
  layout->setSizeConstraint(QLayout::SetFixedSize);

  connect(download_, &QPushButton::clicked, this, [this] { done(kResultDownload); });
  connect(whats_new_, &QPushButton::clicked, this, [this] { done(kResultWhatsNew); });
  connect(cancel_, &QPushButton::clicked, this, [this] { done(kResultCancel); });
}

// Escape or the window frame makes exec return QDialog's own 0, which becomes 101 here; 102 and
// 103 pass through unchanged.
int32_t TMyUpdateProgDialog::ShowModal() {
  const int result = exec();
  return result == kResultDownload || result == kResultWhatsNew ? result : kResultCancel;
}
