/*
 * Exercises the message boxes, window centering and folder chooser by acting as the user. Each
 * modal call is preceded by OnNextModal(), whose callback inspects the open dialog and then closes
 * it so that the blocked call can return. Values needed later are copied into locals of the test
 * while the dialog is still open. Centering and slash trimming are checked directly against fixed
 * results.
 */
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QCloseEvent>
#include <QDialog>
#include <QFileDialog>
#include <QMessageBox>
#include <QTest>

#include <filesystem>
#include <string>

#include "test_support/modal_driver.h"
#include "test_support/qt_app.h"
#include "test_support/temp_dir.h"
#include "ui/dialogs/browse_for_folder.h"
#include "ui/dialogs/center_control.h"
#include "ui/dialogs/message_boxes.h"

namespace {

using deskseek::test::OnNextModal;

class SmallDialogsTest : public ::testing::Test {
 protected:
  void SetUp() override { deskseek::test::QtApp(); }
};

// Clicks the message box's button of role Which.
void ClickBoxButton(QWidget* Modal, QMessageBox::StandardButton Which) {
  // The fatal checks require a function returning void, and they leave only this helper, not the
  // test that called it.
  auto* box = qobject_cast<QMessageBox*>(Modal);
  ASSERT_NE(box, nullptr);
  ASSERT_NE(box->button(Which), nullptr);
  box->button(Which)->click();
}

TEST_F(SmallDialogsTest, AskYesNoAnswersSixForYesAndSevenForEveryOtherWayOut) {
  QMessageBox::Icon icon = QMessageBox::NoIcon;
  QString text;
  OnNextModal([&](QWidget* m) {
    auto* box = qobject_cast<QMessageBox*>(m);
    icon = box->icon();
    text = box->text();
    ClickBoxButton(m, QMessageBox::Yes);
  });
  EXPECT_EQ(AskYesNo("Exit now?"), kAnswerYes);
  EXPECT_EQ(icon, QMessageBox::Question);
  EXPECT_EQ(text, "Exit now?");

  OnNextModal([](QWidget* m) { ClickBoxButton(m, QMessageBox::No); });
  EXPECT_EQ(AskYesNo("Exit now?"), kAnswerNo);

  // A QMessageBox reacts to Escape and to closing its window only if it has an escape button; here
  // both ways must count as No.
  OnNextModal([](QWidget* m) { QTest::keyClick(m, Qt::Key_Escape); });
  EXPECT_EQ(AskYesNo("Exit now?"), kAnswerNo);

  OnNextModal([](QWidget* m) { m->close(); });
  EXPECT_EQ(AskYesNo("Exit now?"), kAnswerNo);
}

TEST_F(SmallDialogsTest, ShowInfoIsAnInformationBoxWithOk) {
  QMessageBox::Icon icon = QMessageBox::NoIcon;
  int buttons = 0;
  OnNextModal([&](QWidget* m) {
    auto* box = qobject_cast<QMessageBox*>(m);
    icon = box->icon();
    buttons = static_cast<int>(box->buttons().size());
    ClickBoxButton(m, QMessageBox::Ok);
  });
  ShowInfo("There is no internet connection available.");
  EXPECT_EQ(icon, QMessageBox::Information);
  EXPECT_EQ(buttons, 1);
}

TEST_F(SmallDialogsTest, CenteredTopLeftHalvesTowardZero) {
  struct Case {
    QRect screen;
    QSize size;
    QPoint expected;
  };
  // Each size is halved before subtracting: for height 201 on 768, 384 - 100 gives 284, whereas
  // halving the difference 567 would give 283. A window wider than the screen gets a negative left
  // edge, 400 - 500 = -100, and is not clamped. The screen's own origin is added last, so 1920 +
  // 362 = 2282.
  const Case cases[] = {
      {QRect(0, 0, 1024, 768), QSize(300, 201), QPoint(362, 284)},
      {QRect(0, 0, 1024, 768), QSize(1024, 768), QPoint(0, 0)},
      {QRect(0, 0, 800, 600), QSize(1001, 601), QPoint(-100, 0)},
      {QRect(1920, 0, 1024, 768), QSize(300, 201), QPoint(2282, 284)},
  };
  for (const Case& c : cases)
    EXPECT_EQ(CenteredTopLeft(c.screen, c.size), c.expected)
        << c.size.width() << "x" << c.size.height();
}

TEST_F(SmallDialogsTest, CenterControlMovesAWindowToItsScreensMiddle) {
  QWidget window;
  window.resize(300, 201);
  CenterControl(window);
  const QRect screen = window.screen()->geometry();
  // The size includes the window frame, and the area is the full screen rather than the part left
  // free by panels.
  EXPECT_EQ(window.pos(), CenteredTopLeft(screen, window.frameGeometry().size()));
}

TEST_F(SmallDialogsTest, BrowseForFolderGivesTheChosenFolderWithoutItsSlash) {
  TempDir dir;
  std::filesystem::create_directory(dir.path() / "chosen");
  const QString chosen = QString::fromStdString((dir.path() / "chosen").string());
  QString title;
  bool dirsOnly = false;
  OnNextModal([&](QWidget* m) {
    auto* dialog = qobject_cast<QFileDialog*>(m);
    ASSERT_NE(dialog, nullptr);
    title = dialog->windowTitle();
    dirsOnly = dialog->testOption(QFileDialog::ShowDirsOnly);
    dialog->setDirectory(chosen);
    dialog->selectFile(chosen);
    // QFileDialog::accept() is protected, so the call goes through the public QDialog slot; being
    // virtual, it still runs the file dialog's version.
    static_cast<QDialog*>(dialog)->accept();
  });
  std::string path = "previous";
  EXPECT_TRUE(BrowseForFolder(path, "Choose a folder"));
  EXPECT_EQ(path, (dir.path() / "chosen").string());
  EXPECT_EQ(title, "Choose a folder");
  EXPECT_TRUE(dirsOnly);
}

TEST_F(SmallDialogsTest, BrowseForFolderCancelledGivesFalseAndAnEmptyPath) {
  OnNextModal([](QWidget* m) { qobject_cast<QDialog*>(m)->reject(); });
  std::string path = "previous";
  EXPECT_FALSE(BrowseForFolder(path, "Choose a folder"));
  // Cancelling overwrites the caller's path too, so a caller that wants to keep the old folder
  // must test the result or hold a copy.
  EXPECT_EQ(path, "");
}

TEST(FolderPathWithoutSlash, TakesTrailingSlashesOffButKeepsTheRoot) {
  EXPECT_EQ(FolderPathWithoutSlash("/home/u/docs/"), "/home/u/docs");
  EXPECT_EQ(FolderPathWithoutSlash("/home/u/docs"), "/home/u/docs");
  EXPECT_EQ(FolderPathWithoutSlash("/"), "/");
  // Trimming stops at one character, so a path made only of slashes ends as the root instead of an
  // empty string.
  EXPECT_EQ(FolderPathWithoutSlash("//"), "/");
}

}  // namespace
