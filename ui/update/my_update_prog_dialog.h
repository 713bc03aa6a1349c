// TMyUpdateProgDialog: the offer of a newer program version. Two labels with
// the current and the offered version, the message, and the buttons
// "Download" (result 102), "What's new?" (103) and "Cancel" (101). A dialog
// closed any other way (Escape, the window frame) gives 101, so it never
// opens an address the user did not ask for. The texts come from the
// language table (section [MyUpdateProgDialog]); the widgets carry its
// component names. Main thread only.
#pragma once

#include <QDialog>
#include <QString>

#include <cstdint>

class QLabel;
class QPushButton;

class TMyUpdateProgDialog : public QDialog {
  Q_OBJECT

 public:
  static constexpr int32_t kResultCancel = 101;
  static constexpr int32_t kResultDownload = 102;
  static constexpr int32_t kResultWhatsNew = 103;

  TMyUpdateProgDialog(const QString& Title, const QString& CurrentVersion,
                      const QString& NewVersion, QWidget* Parent = nullptr);

  // Runs the dialog modally: 101, 102 or 103.
  int32_t ShowModal();

  QLabel* CurrentVersionLabel() const { return current_version_; }
  QLabel* NewVersionLabel() const { return new_version_; }
  QPushButton* DownloadButton() const { return download_; }
  QPushButton* WhatsNewButton() const { return whats_new_; }
  QPushButton* CancelButton() const { return cancel_; }

 private:
  QLabel* current_version_ = nullptr;
  QLabel* new_version_ = nullptr;
  QPushButton* download_ = nullptr;
  QPushButton* whats_new_ = nullptr;
  QPushButton* cancel_ = nullptr;
};
