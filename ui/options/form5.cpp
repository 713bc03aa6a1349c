// TForm5: the folder chooser dialog.
#include "ui/options/form5.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "ui/dialogs/message_boxes.h"
#include "ui/lang/my_lang.h"
#include "ui/options/my_dir_tree.h"

// Builds the widgets but leaves the tree empty: Prepare fills it, so the mounts are read at each
// opening and not once at construction.
TForm5::TForm5(QWidget* Parent) : QDialog(Parent) {
  setObjectName("Form5");
  setWindowFlags(Qt::Tool | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
  setModal(true);
  resize(420, 460);
  auto* layout = new QVBoxLayout(this);
  label_ = new QLabel(this);
  label_->setObjectName("Label1");
  layout->addWidget(label_);
  tree_ = new QTreeWidget(this);
  tree_->setObjectName("TreeView1");
  layout->addWidget(tree_, 1);
  dir_tree_ = new TMyDirTree(tree_);

  auto* buttons = new QHBoxLayout();
  auto* deselect = new QPushButton(this);
  deselect->setObjectName("SpeedButton5");
  auto* add = new QPushButton(this);
  add->setObjectName("SpeedButton4");
  auto* close = new QPushButton(this);
  close->setObjectName("SpeedButton1");
  buttons->addWidget(deselect);
  buttons->addStretch(1);
  buttons->addWidget(add);
  buttons->addWidget(close);
  layout->addLayout(buttons);
  // Enter in the tree never presses a button by itself.
  for (QPushButton* b : {deselect, add, close}) b->setAutoDefault(false);
  connect(add, &QPushButton::clicked, this, [this] { SpeedButton4Click(); });
  connect(deselect, &QPushButton::clicked, this, [this] { SpeedButton5Click(); });
  connect(close, &QPushButton::clicked, this, [this] { SpeedButton1Click(); });
  SetFormLanguage(this);
}

TForm5::~TForm5() = default;

// Dropping the earlier choice first means that a chooser closed without "Add" leaves an empty list
// behind. The images go in before BuildRoots because each new node takes its icon as it is made.
void TForm5::Prepare(const QString& Title, const std::vector<QIcon>& Images) {
  chosen_.clear();
  dir_tree_->SetImages(Images);
  setWindowTitle(Title);
  dir_tree_->BuildRoots();
}

int32_t TForm5::ShowModale(const QString& Title, const std::vector<QIcon>& Images) {
  Prepare(Title, Images);
  return exec();
}

std::vector<std::string> TForm5::TakeChosen() {
  std::vector<std::string> out;
  // The swap empties chosen_, so a second call returns nothing until "Add" collects again.
  out.swap(chosen_);
  return out;
}

void TForm5::ShowNotice(const QString& Text) {
  if (Notice) {
    Notice(Text);
  } else {
    ShowInfo(Text);
  }
}

void TForm5::SpeedButton4Click() {
  // Collected before done(), which clears the tree and the check marks with it. With nothing
  // checked the dialog stays open.
  chosen_ = dir_tree_->CollectChecked();
  if (!chosen_.empty()) {
    done(kResultChosen);
    return;
  }
  ShowNotice("You should select at least one folder for indexing.");
}

void TForm5::SpeedButton5Click() {
  if (tree_->topLevelItemCount() > 0) dir_tree_->UncheckChildren(tree_->topLevelItem(0));
  tree_->viewport()->update();
}

// kResultClosed is 1, the same value as QDialog::Accepted, so Qt emits accepted() here; a caller
// tells a choice from a close by comparing with kResultChosen.
void TForm5::SpeedButton1Click() {
  done(kResultClosed);
}

// "Add", "Close" and reject() all end here, so the nodes are dropped whichever way the dialog
// closes. chosen_ is left alone for TakeChosen.
void TForm5::done(int Result) {
  QDialog::done(Result);
  // Every opening starts from the roots.
  dir_tree_->Clear();
}

// Escape and the window frame close the chooser as "Close" does: a result
// of 0 would mean nothing the caller knows.
void TForm5::reject() {
  done(kResultClosed);
}
