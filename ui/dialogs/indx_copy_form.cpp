/*
 * Shows progress while the caller's work occupies the main thread. Start creates and shows the
 * dialog, each Step advances the bar, and Finish destroys it; Step and Finish do nothing without a
 * dialog. Since no event loop runs in between, Start and Step process events themselves to get it
 * painted.
 */
#include "ui/dialogs/indx_copy_form.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QLabel>
#include <QProgressBar>
#include <QVBoxLayout>

#include <algorithm>

#include "ui/dialogs/center_control.h"
#include "ui/lang/my_lang.h"

TIndxCopyForm::TIndxCopyForm(QWidget* Parent)
    : QDialog(Parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint) {
  setObjectName(QStringLiteral("IndxCopyForm"));
  auto* layout = new QVBoxLayout(this);
  auto* label = new QLabel(this);
  label->setObjectName(QStringLiteral("Label1"));
  layout->addWidget(label);
  // A bar without a range is the busy animation.
  animation_ = new QProgressBar(this);
  animation_->setObjectName(QStringLiteral("Animate1"));
  animation_->setRange(0, 0);
  animation_->setTextVisible(false);
  layout->addWidget(animation_);
  progress_ = new QProgressBar(this);
  progress_->setObjectName(QStringLiteral("ProgressBar1"));
  progress_->setRange(0, kProgressMax);
  progress_->setValue(0);
  layout->addWidget(progress_);
  setMinimumWidth(320);
}

void TIndxCopyForm::closeEvent(QCloseEvent* Event) {
  Event->ignore();
}

void TIndxCopyProgress::Start(int Steps) {
  // At least one step, since Step divides by this number.
  steps_ = std::max(Steps, 1);
  done_ = 0;
  form_ = std::make_unique<TIndxCopyForm>();
  // The texts are set before the size is adjusted, and the size before centring, as each depends
  // on the one before.
  SetFormLanguage(form_.get());
  form_->adjustSize();
  CenterControl(*form_);
  form_->show();
  QCoreApplication::processEvents();
}

void TIndxCopyProgress::Step() {
  if (!form_) return;
  done_ = std::min(done_ + 1, steps_);
  // Multiplying first keeps the precision: three steps give 36, 73 and 110.
  form_->ProgressBar()->setValue(done_ * TIndxCopyForm::kProgressMax / steps_);
  // User input is held back so that a click cannot start other work during the move.
  QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

void TIndxCopyProgress::Finish() {
  if (!form_) return;
  form_->hide();
  form_.reset();
}
