// The folder chooser dialog: "Add" with nothing checked says so and stays
// open, with checked folders it closes with 100 and hands them over;
// "Close", Escape and the window frame give 1 (never 0); every opening starts
// from the roots.
#include "ui/options/form5.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTreeWidget>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "test_support/qt_app.h"
#include "test_support/qt_wait.h"
#include "test_support/temp_dir.h"
#include "ui/lang/my_lang.h"
#include "ui/options/my_dir_tree.h"
#include "ui/options/options_images.h"

namespace {

// Runs the real dialog over a folder tree with a single root in a temporary directory, so the
// result does not depend on the drives of the machine. Notices are collected in a list instead of
// being shown.
class Form5Test : public ::testing::Test {
 protected:
  void SetUp() override {
    // Qt needs its application object before the first widget is built.
    deskseek::test::QtApp();
    // The forms take their texts from the built-in table, as in the program.
    saved_language_ = LanguageText();
    // LanguageText gives access to one shared text, so it is replaced before the form is built and
    // put back in TearDown for later tests.
    LanguageText() = BuiltInLanguageTable();
    form_ = std::make_unique<TForm5>();
    std::filesystem::create_directories(tmp_.path() / "drive/docs");
    form_->Notice = [this](const QString& Text) { notices_ << Text; };
    // The root is given without a closing slash, while FindNode is asked for it with one, as
    // Drive() returns it.
    form_->DirTree().MountSource = [this] {
      return std::vector<TDirTreeMount>{{tmp_.path().string() + "/drive", "", ""}};
    };
  }
  void TearDown() override { LanguageText() = saved_language_; }
  void Open() {
    form_->Prepare("Select folders for indexing", MakeOptionsImages());
    // No way of closing gives -1, so a result checked later must come from this opening, even when
    // the same form is opened several times.
    form_->setResult(-1);
    form_->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form_.get()));
  }
  QPushButton* ButtonNamed(const char* Name) { return form_->findChild<QPushButton*>(Name); }
  std::string Drive() const { return tmp_.path().string() + "/drive/"; }

  TempDir tmp_;
  std::unique_ptr<TForm5> form_;
  QStringList notices_;
  QString saved_language_;
};

TEST_F(Form5Test, AddWithNothingCheckedSaysSoAndStaysOpen) {
  Open();
  EXPECT_EQ(form_->windowTitle(), "Select folders for indexing");
  EXPECT_EQ(form_->findChild<QLabel*>("Label1")->text(),
            "Local drives and folders, network drives and computers:");
  EXPECT_EQ(ButtonNamed("SpeedButton5")->text(), "Deselect items");
  ButtonNamed("SpeedButton4")->click();
  EXPECT_EQ(notices_, QStringList({"You should select at least one folder for indexing."}));
  EXPECT_TRUE(form_->isVisible());
  EXPECT_TRUE(form_->Chosen().empty());
}

TEST_F(Form5Test, AddHandsOverTheCheckedFoldersWithResult100) {
  Open();
  // One click on the root's node checks it. The root itself is then the one folder handed over,
  // without docs/ beneath it.
  form_->DirTree().TreeClick(form_->DirTree().FindNode(Drive()));
  ButtonNamed("SpeedButton4")->click();
  EXPECT_TRUE(notices_.isEmpty());
  EXPECT_FALSE(form_->isVisible());
  EXPECT_EQ(form_->result(), TForm5::kResultChosen);
  // TakeChosen also empties the list, as the next check shows, so a second call would not give the
  // same folders again.
  EXPECT_EQ(form_->TakeChosen(), std::vector<std::string>({Drive()}));
  EXPECT_TRUE(form_->Chosen().empty());
  // The next opening starts from the roots: nothing checked, nothing read.
  Open();
  // The node is looked up again after the second opening, because the tree starts anew and an old
  // pointer could be stale.
  QTreeWidgetItem* drive = form_->DirTree().FindNode(Drive());
  ASSERT_NE(drive, nullptr);
  EXPECT_FALSE(TMyDirTree::IsChecked(drive));
  EXPECT_FALSE(TMyDirTree::HasLoadedChildren(drive));
}

// All three ways run on one form, each after a fresh Open, and must both hide the window and give
// the same result.
TEST_F(Form5Test, CloseEscapeAndTheWindowFrameGiveTheClosedValue) {
  struct Case {
    const char* how;
    std::function<void(TForm5&)> close;
  };
  const Case cases[] = {
      {"Close", [](TForm5& f) { f.findChild<QPushButton*>("SpeedButton1")->click(); }},
      {"Escape", [](TForm5& f) { QTest::keyClick(&f, Qt::Key_Escape); }},
      {"window frame", [](TForm5& f) { f.close(); }},
  };
  for (const Case& c : cases) {
    Open();
    c.close(*form_);
    EXPECT_FALSE(form_->isVisible()) << c.how;
    EXPECT_EQ(form_->result(), TForm5::kResultClosed) << c.how;
  }
}

TEST_F(Form5Test, DeselectItemsClearsTheChecksOfMyComputer) {
  Open();
  TMyDirTree& tree = form_->DirTree();
  // Subfolders are not loaded when the dialog opens, so the root has to be expanded before the
  // node of docs/ can be found.
  tree.FindNode(Drive())->setExpanded(true);
  tree.TreeClick(tree.FindNode(Drive() + "docs/"));
  // Makes sure that something is checked; otherwise the empty list at the end would prove nothing
  // about the button.
  ASSERT_EQ(tree.CollectChecked().size(), 1u);
  ButtonNamed("SpeedButton5")->click();
  EXPECT_TRUE(tree.CollectChecked().empty());
}

}  // namespace
