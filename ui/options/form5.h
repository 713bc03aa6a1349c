// TForm5: the folder chooser, a tool window with the tree of the machine's
// folders and network shares (TMyDirTree), in which the user checks the
// folders to index. The settings dialog opens it with "Add" and takes the
// chosen folders. Created once and hidden, not freed, when closed; every
// opening starts from the roots. Main thread only.
#pragma once

#include <QDialog>
#include <QIcon>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class QLabel;
class QPushButton;
class QTreeWidget;
class TMyDirTree;

class TForm5 : public QDialog {
  Q_OBJECT

 public:
  static constexpr int32_t kResultChosen = 100;
  static constexpr int32_t kResultClosed = 1;

  explicit TForm5(QWidget* Parent = nullptr);
  ~TForm5() override;

  // Sets the tree's images and the caption, rebuilds the roots and runs the
  // dialog modally: kResultChosen when folders were chosen (Chosen() holds
  // them), else kResultClosed (the window frame closes it so too).
  int32_t ShowModale(const QString& Title, const std::vector<QIcon>& Images);
  // ShowModale's preparation alone (the dialog is not shown).
  void Prepare(const QString& Title, const std::vector<QIcon>& Images);
  // The folders "Add" collected (each ends with "/").
  const std::vector<std::string>& Chosen() const { return chosen_; }
  // Gives the chosen folders to the caller and forgets them.
  std::vector<std::string> TakeChosen();

  TMyDirTree& DirTree() { return *dir_tree_; }
  QTreeWidget* TreeView() const { return tree_; }

  // A notice to the user; unset: ShowInfo.
  std::function<void(const QString& Text)> Notice;

  void SpeedButton4Click();  // "Add"
  void SpeedButton5Click();  // "Deselect items"
  void SpeedButton1Click();  // "Close"

  void done(int Result) override;
  void reject() override;

 private:
  void ShowNotice(const QString& Text);

  QLabel* label_ = nullptr;
  QTreeWidget* tree_ = nullptr;
  TMyDirTree* dir_tree_ = nullptr;  // owned by the tree view
  std::vector<std::string> chosen_;
};
