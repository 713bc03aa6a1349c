/*
 * Drives two dialogs through real Qt events and checks what the user would see. The about box is
 * run modally, so a callback registered beforehand reads its title and clicks the button from
 * inside exec(). The copy dialog is watched through a progress object that samples the form at
 * each step of a real move between temporary folders. The fixture first brings up the Qt
 * application, then loads the built-in language table from which the expected captions come.
 */
#include <gtest/gtest.h>

#include <QCloseEvent>
#include <QCoreApplication>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "pipeline/config/index_dir_move.h"
#include "test_support/modal_driver.h"
#include "test_support/qt_app.h"
#include "test_support/temp_dir.h"
#include "ui/dialogs/about_form.h"
#include "ui/dialogs/indx_copy_form.h"
#include "ui/lang/my_lang.h"

namespace {

class AboutAndCopyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    deskseek::test::QtApp();
    // The table is global, so it is set again before each test and captions changed elsewhere
    // cannot leak in.
    LanguageText() = BuiltInLanguageTable();
  }
};

TEST_F(AboutAndCopyTest, TheAboutBoxIsWhiteLabelledAndClosedByOk) {
  TForm2 about;
  SetFormLanguage(&about);
  about.SetTitle("ZELMAR Quarrix Beta 2.5.4.9");
  EXPECT_EQ(about.windowTitle(), "About");
  EXPECT_EQ(about.OkButton()->text(), "OK");
  EXPECT_EQ(about.palette().color(QPalette::Window), QColor(Qt::white));
  EXPECT_FALSE(about.findChild<QLabel*>("Image1")->pixmap().isNull());
  QString shown_title;
  // Must be registered before exec(), which blocks until the dialog closes; the click on Button1
  // is what lets it return.
  deskseek::test::OnNextModal([&](QWidget* m) {
    shown_title = m->findChild<QLabel*>("LabelTitle")->text();
    QTest::mouseClick(m->findChild<QPushButton*>("Button1"), Qt::LeftButton);
  });
  EXPECT_EQ(about.exec(), QDialog::Accepted);
  EXPECT_EQ(shown_title, "ZELMAR Quarrix Beta 2.5.4.9");
}

// The progress of a real move: the dialog is shown, labelled from the table,
// while every file is copied, its bar climbs to 110, and it is gone after.
TEST_F(AboutAndCopyTest, TheCopyDialogShowsTheProgressOfAnIndexMove) {
  struct Watch : TIndxCopyProgress {
    void Step() override {
      // The base step runs first, so the values read below already include this step's progress.
      TIndxCopyProgress::Step();
      values.push_back(Form()->ProgressBar()->value());
      shown = shown && Form()->isVisible();
      caption = Form()->windowTitle();
      label = Form()->findChild<QLabel*>("Label1")->text();
    }
    std::vector<int> values;
    bool shown = true;
    QString caption, label;
  };
  TempDir old_dir, new_dir;
  for (const std::string& name : IndexFileNames("1"))
    std::ofstream((old_dir.path() / name).string()) << name;
  std::filesystem::create_directory(old_dir.path() / "ispell");
  std::ofstream((old_dir.path() / "ispell" / "words.dic").string()) << "w";
  Watch watch;
  std::string error;
  ASSERT_EQ(MoveIndexFiles(old_dir.str(), new_dir.str(), "1", &watch, error),
            TIndexMoveResult::Moved)
      << error;
  // Guards back() below, and shows that Step() ran at all: shown starts true and would pass
  // without a single sample.
  ASSERT_FALSE(watch.values.empty());
  EXPECT_TRUE(watch.shown);
  EXPECT_EQ(watch.caption, "Index transfer");
  EXPECT_EQ(watch.label, "Copying index files...");
  EXPECT_TRUE(std::is_sorted(watch.values.begin(), watch.values.end()));
  EXPECT_EQ(watch.values.back(), TIndxCopyForm::kProgressMax);
  // The form no longer exists here, which is why Watch copies the captions during the steps.
  EXPECT_EQ(watch.Form(), nullptr);
}

TEST_F(AboutAndCopyTest, TheCopyDialogCannotBeClosedHalfWay) {
  TIndxCopyForm form;
  EXPECT_EQ(form.ProgressBar()->minimum(), 0);
  EXPECT_EQ(form.ProgressBar()->maximum(), 110);
  // A bar without a range runs its busy animation from the start.
  EXPECT_EQ(form.Animation()->maximum(), 0);
  form.show();
  form.close();
  EXPECT_TRUE(form.isVisible());
  // QDialog turns Escape into reject() rather than a window close, so it is tried as a separate
  // way out.
  QTest::keyClick(&form, Qt::Key_Escape);
  EXPECT_TRUE(form.isVisible());
  EXPECT_FALSE(form.windowFlags() & Qt::WindowCloseButtonHint);
}

}  // namespace
