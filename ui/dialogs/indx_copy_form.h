// TIndxCopyForm: the progress of an index-folder move. A small window
// without border icons with the label "Copying index files...", a busy
// animation running from its creation and a progress bar with the range 0
// to 110. TIndxCopyProgress is the configuration's view of it: the move
// (pipeline/config/index_dir_move.h) calls Start, Step for each file copied
// and Finish; the dialog is created at Start, localised, shown, and closed
// at Finish. Main thread only (the move runs on it at start-up, so the
// dialog is repainted after each step).
#pragma once

#include <QDialog>

#include <memory>

#include "pipeline/config/index_dir_move.h"

class QLabel;
class QProgressBar;

class TIndxCopyForm : public QDialog {
  Q_OBJECT

 public:
  static constexpr int kProgressMax = 110;
  explicit TIndxCopyForm(QWidget* Parent = nullptr);

  QProgressBar* Animation() const { return animation_; }
  QProgressBar* ProgressBar() const { return progress_; }

 protected:
  // The move cannot be cancelled half way: the window frame's close and
  // Escape do nothing.
  void closeEvent(QCloseEvent* Event) override;
  void reject() override {}

 private:
  QProgressBar* animation_ = nullptr;
  QProgressBar* progress_ = nullptr;
};

class TIndxCopyProgress : public TIndexMoveProgress {
 public:
  void Start(int Steps) override;
  void Step() override;
  void Finish() override;
  // The dialog while a move runs; null before and after.
  TIndxCopyForm* Form() const { return form_.get(); }

 private:
  std::unique_ptr<TIndxCopyForm> form_;
  int steps_ = 0;
  int done_ = 0;
};
