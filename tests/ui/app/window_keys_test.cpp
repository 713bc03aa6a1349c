// The main window over the real engine as a new user meets it, driven by
// keys sent where the keyboard is (QApplication::focusWidget()): during
// the first run the empty list says that the index is being built and fills
// with rows as the run saves its words, before the run's end; Tab goes from
// the query box through the criteria shown to the result list, the preview
// and the detail panel's buttons, each stop showing that it has the focus;
// Escape empties the query box. The detail panel follows a selected row at
// once, before the row's document is read. The window fits a screen 1024
// pixels wide, and at every size it allows each control is whole.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QImage>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <QTextEdit>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "engine/results/my_grid.h"
#include "engine/results/result_to_grid.h"
#include "pipeline/conf_test_env.h"
#include "pipeline/control/indx_engine.h"
#include "test_support/index_door.h"
#include "test_support/qt_app.h"
#include "test_support/qt_wait.h"
#include "ui/app/preview_wiring.h"
#include "ui/app/qt_main_dispatcher.h"
#include "ui/main_window/form1.h"
#include "ui/main_window/zelmar.h"
#include "ui/preview/preview_pane.h"
#include "ui/result_list/my_grid_widget.h"
#include "ui/window_test_env.h"

namespace {

class WindowKeysTest : public WindowTestEnv {
 protected:
  void SetUp() override {
    WindowTestEnv::SetUp();
    tree_ = tmp_.str() + "tree/";
    platform::MakeFolders(tree_);
  }
  void TearDown() override {
    preview_.reset();
    form_.reset();
    WindowTestEnv::TearDown();
  }
  // The window over a new index of the tree, shown and active, its run
  // timers stopped (the tests start the runs).
  void MakeWindow() {
    ASSERT_TRUE(SaveIndexedFolders({tree_}));
    TForm1::TOptions options;
    options.AskYesNo = [](const QString&) { return true; };
    options.TrayAvailable = [] { return true; };
    form_ = std::make_unique<TForm1>(std::move(options));
    engine_ = &static_cast<TZelmar&>(form_->Engine()).Engine();
    engine_->StopRunTimers();
    preview_ = CreatePreviewPane(*form_, *engine_);
    TINDXCONF& conf = engine_->Config();
    conf.Categories.clear();
    conf.SetFormatExts(1, 3, ".txt");
    conf.BuildExtTable();
    SetIndexedFolders(conf, {tree_});
    form_->resize(1100, 800);
    form_->show();
    form_->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(form_.get()));
  }
  TMyGrid& Grid() { return form_->Engine().Grid(); }
  QLineEdit* QueryBox() { return form_->findChild<QComboBox*>("cb_search_main")->lineEdit(); }
  // Keys go where the keyboard is.
  static QWidget* Focus() { return QApplication::focusWidget(); }
  static void Type(const char* Text) { QTest::keyClicks(Focus(), Text); }
  static void Press(Qt::Key Key) { QTest::keyClick(Focus(), Key); }
  // No search job runs and the list is drawn.
  bool Idle() { return engine_->Searches->RunningCount() == 0 && !Grid().DrawLocked(); }
  bool ShowsMessage(const char* Text) {
    return deskseek::test::WaitUntil(
        [&] { return Idle() && Grid().MessageMode() && Grid().Message() == Text; }, 60000);
  }
  bool ShowsRows(int32_t Rows) {
    return deskseek::test::WaitUntil(
        [&] { return Idle() && !Grid().MessageMode() && Grid().ResultRowCount() == Rows; }, 60000);
  }

  std::string tree_;
  std::unique_ptr<TForm1> form_;
  std::unique_ptr<TPreviewPane> preview_;
  TIndxEngine* engine_ = nullptr;
};

// The first run over two documents whose words each fill memory: the run
// is held at each of its saves. A search typed while nothing is indexed yet
// says that the index is being built; after the save that stores the first
// document the list shows it, while the run still goes on.
TEST_F(WindowKeysTest, DuringTheFirstRunTheListSaysTheIndexIsBeingBuiltAndFillsAsItSaves) {
  WriteFile(tree_ + "0big.txt", "budget " + DistinctWordsText("a", 45000));
  WriteFile(tree_ + "1big.txt", "budget " + DistinctWordsText("b", 45000));
  MakeWindow();
  // Before any run (none armed): nothing matches.
  QueryBox()->setFocus();
  Type("budget");
  Press(Qt::Key_Return);
  ASSERT_TRUE(ShowsMessage(kNoResultsMessage)) << Grid().Message();

  std::atomic<int> saves{0};
  std::atomic<int> released{0};
  auto announce = engine_->Store().OnWordsSaved;
  engine_->Store().OnWordsSaved = [&, announce] {
    announce();
    const int n = ++saves;
    while (n <= 2 && released.load() < n) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  };
  ASSERT_TRUE(deskseek::test::WaitUntil(
      [&] { return form_->Engine().New_Indx_Run(false, kWorkModeUpdate, false); }));

  // Held at the first save, in the middle of the first document.
  ASSERT_TRUE(deskseek::test::WaitUntil([&] { return saves.load() == 1; }, 120000));
  EXPECT_TRUE(ShowsMessage(kIndexBeingBuiltMessage)) << Grid().Message();
  // A search typed now says the same.
  QueryBox()->setFocus();
  Press(Qt::Key_Return);
  EXPECT_TRUE(ShowsMessage(kIndexBeingBuiltMessage)) << Grid().Message();

  // Held at the second save: the first document is stored and its row shows.
  released = 1;
  ASSERT_TRUE(deskseek::test::WaitUntil([&] { return saves.load() == 2; }, 120000));
  EXPECT_TRUE(ShowsRows(1)) << Grid().Message();
  EXPECT_TRUE(engine_->New_Indx_Busy(0));

  released = 2;
  ASSERT_TRUE(deskseek::test::WaitUntil([&] { return !engine_->New_Indx_Busy(0); }, 120000));
  EXPECT_TRUE(ShowsRows(2));
  // A search for a word of no document now says that nothing matches.
  QueryBox()->setFocus();
  QueryBox()->selectAll();
  Type("nowhere");
  Press(Qt::Key_Return);
  EXPECT_TRUE(ShowsMessage(kNoResultsMessage)) << Grid().Message();
}

class WindowTabTest : public WindowKeysTest {
 protected:
  void SetUp() override {
    WindowKeysTest::SetUp();
    WriteFile(tree_ + "notes.txt", "the zebra crossing near the station");
    MakeWindow();
    ASSERT_TRUE(deskseek::test::WaitUntil(
        [&] { return form_->Engine().New_Indx_Run(false, kWorkModeRebuild, false); }));
    ASSERT_TRUE(deskseek::test::WaitUntil([&] { return !engine_->New_Indx_Busy(0); }, 120000));
    // The criteria of Documents, a word found, its row selected and shown in
    // the preview with the detail panel's buttons.
    QTest::mouseClick(form_->findChild<QWidget*>("BitBtn2"), Qt::LeftButton);
    QTest::mouseClick(form_->findChild<QWidget*>("ToolButton24"), Qt::LeftButton);
    QueryBox()->setFocus();
    Type("zebra");
    Press(Qt::Key_Return);
    ASSERT_TRUE(ShowsRows(1));
    Grid().SelectRow(1);
    ASSERT_TRUE(deskseek::test::WaitUntil(
        [&] {
          return Idle() && !preview_->PreviewThreadRunning() &&
                 preview_->View()->toPlainText().contains("zebra") &&
                 preview_->findChild<QWidget*>("PrevHit")->isVisible();
        },
        60000));
  }
  // The name a stop goes by: its own, or that of the box it edits.
  static std::string NameOf(QWidget* W) {
    if (!W) return "<none>";
    if (W->objectName().isEmpty() && W->parentWidget())
      return W->parentWidget()->objectName().toStdString();
    return W->objectName().toStdString();
  }
  // What shows the focus of W: the box around an editor inside a box.
  static QWidget* Control(QWidget* W) {
    if (W->objectName().isEmpty() && W->parentWidget()) return W->parentWidget();
    return W;
  }
  // The stops from the query box on, by Tab sent to the focus widget,
  // until the focus is back in the query box.
  std::vector<QWidget*> TabStops() {
    QueryBox()->setFocus(Qt::TabFocusReason);
    std::vector<QWidget*> stops;
    for (int n = 0; n < 60; ++n) {
      QWidget* w = Focus();
      if (!w || (n > 0 && w == stops.front())) break;
      stops.push_back(w);
      Press(Qt::Key_Tab);
      QCoreApplication::processEvents();
    }
    return stops;
  }
};

TEST_F(WindowTabTest, TabFollowsTheLayoutFromTheQueryBoxToTheDetailPanelsButtons) {
  std::vector<std::string> names;
  for (QWidget* w : TabStops()) names.push_back(NameOf(w));
  std::vector<std::string> expected{
      "cb_search_main", "ComboBox2", "ComboBox3",    "cb_file_name",
      "ComboBox4",      "ComboBox5", "SpeedButton3", "SpeedButton_Detail",
      "ResultGrid",     "PrevHit",   "NextHit",      "RichView1"};
  for (int32_t code = 1; code <= kItemActionCount; ++code) {
    QPushButton* b = preview_->Detail()->FindAction(code);
    if (b->isVisible()) expected.push_back(b->objectName().toStdString());
  }
  for (const char* name : {"ShowRight", "PreviewClose"}) expected.push_back(name);
  EXPECT_EQ(names, expected);
}

// Every stop looks different with the focus than without it.
TEST_F(WindowTabTest, EveryTabStopShowsItsFocus) {
  const std::vector<QWidget*> stops = TabStops();
  ASSERT_GT(stops.size(), 3u);
  for (size_t k = 0; k < stops.size(); ++k) {
    QWidget* w = stops[k];
    QWidget* other = stops[(k + 1) % stops.size()];
    w->setFocus(Qt::TabFocusReason);
    QCoreApplication::processEvents();
    ASSERT_EQ(Focus(), w) << NameOf(w);
    const QImage with = Control(w)->grab().toImage();
    other->setFocus(Qt::TabFocusReason);
    QCoreApplication::processEvents();
    const QImage without = Control(w)->grab().toImage();
    EXPECT_NE(with, without) << NameOf(w) << " shows no focus";
  }
}

TEST_F(WindowTabTest, EscapeInTheQueryBoxEmptiesIt) {
  // A text no history item begins with: no completion is proposed.
  QueryBox()->clear();
  QueryBox()->setFocus();
  Type("station");
  ASSERT_EQ(QueryBox()->text(), "station");
  ASSERT_EQ(NameOf(Focus()), "cb_search_main");
  Press(Qt::Key_Escape);
  EXPECT_EQ(QueryBox()->text(), "");
  EXPECT_EQ(NameOf(Focus()), "cb_search_main");
}

// Two documents, the one searched for first and another; the window shows
// each row's document after the show-document delay, which these tests set
// far beyond their length when the read is to stand for a slow one.
class WindowRowTest : public WindowKeysTest {
 protected:
  void SetUp() override {
    WindowKeysTest::SetUp();
    WriteFile(tree_ + "notes.txt", "the zebra crossing near the station");
    WriteFile(tree_ + "yak.txt", "a yak grazing by the station");
    MakeWindow();
    ASSERT_TRUE(deskseek::test::WaitUntil(
        [&] { return form_->Engine().New_Indx_Run(false, kWorkModeRebuild, false); }));
    ASSERT_TRUE(deskseek::test::WaitUntil([&] { return !engine_->New_Indx_Busy(0); }, 120000));
  }
  // The detail panel's line values, in order.
  std::vector<std::string> Lines() {
    std::vector<std::string> v;
    for (TMyDocFieldLabel* l : preview_->Detail()->Labels()) v.push_back(l->Value().toStdString());
    return v;
  }
  // The text the list shows in Row's title column.
  std::string RowTitle(int32_t Row) {
    int32_t category = 0;
    bool not_available = false;
    TCellRecStr cell;
    Grid().GetCell(Row, 1, category, not_available, cell);
    return cell.Text;
  }
  // Row's document shown by the preview, read after the delay.
  bool DocumentShown(const char* Word) {
    return deskseek::test::WaitUntil(
        [&] {
          return Idle() && !preview_->PreviewThreadRunning() &&
                 preview_->View()->toPlainText().contains(Word) && !Lines().empty();
        },
        60000);
  }
  void SetReadDelay(int32_t Ms) { engine_->ResultList().ShowDocDelayMs.store(Ms); }
  // The buttons of the panel that are shown and can be clicked.
  int EnabledButtons() {
    int n = 0;
    for (int32_t code = 1; code <= kItemActionCount; ++code) {
      QPushButton* b = preview_->Detail()->FindAction(code);
      if (b->isVisible() && b->isEnabled()) ++n;
    }
    return n;
  }
};

// The first search after a start: the start's list of every document shows
// its first row in the detail panel; the search typed then selects its own
// first row, and the panel shows that row at once (it went on showing the
// start's document until the row's document was read), its buttons waiting
// for the document.
TEST_F(WindowRowTest, TheDetailPanelFollowsTheSelectedRowBeforeItsDocumentIsRead) {
  QueryBox()->setFocus();
  Press(Qt::Key_Return);
  ASSERT_TRUE(ShowsRows(2));
  const std::string first = RowTitle(1);
  const char* other_word = first.find("zebra") != std::string::npos ? "yak" : "zebra";
  ASSERT_TRUE(DocumentShown(first.find("zebra") != std::string::npos ? "zebra" : "yak"));
  ASSERT_GT(EnabledButtons(), 0);

  SetReadDelay(600000);
  QueryBox()->setFocus();
  Type(other_word);
  Press(Qt::Key_Return);
  ASSERT_TRUE(ShowsRows(1));
  ASSERT_TRUE(deskseek::test::WaitUntil([&] { return Grid().CurrentRow() == 1; }));
  QCoreApplication::processEvents();
  const std::string selected = RowTitle(1);
  ASSERT_NE(selected, first);
  ASSERT_FALSE(Lines().empty());
  EXPECT_EQ(Lines().front(), selected);
  EXPECT_EQ(EnabledButtons(), 0);
}

// A row chosen with the keyboard in the list is shown in the panel at once,
// the line its list does not show (the size) empty until the read.
TEST_F(WindowRowTest, ARowChosenWithTheKeysIsShownAtOnce) {
  QTest::mouseClick(form_->findChild<QWidget*>("ToolButton24"), Qt::LeftButton);  // "Documents"
  QueryBox()->setFocus();
  Type("station");
  Press(Qt::Key_Return);
  ASSERT_TRUE(ShowsRows(2));
  const std::string first = RowTitle(1);
  ASSERT_TRUE(DocumentShown(first.find("zebra") != std::string::npos ? "zebra" : "yak"));
  SetReadDelay(600000);
  form_->GridWidget().setFocus();
  Press(Qt::Key_Down);
  QCoreApplication::processEvents();
  ASSERT_EQ(Grid().CurrentRow(), 2);
  const std::vector<std::string> lines = Lines();
  ASSERT_EQ(lines.size(), 5u);
  EXPECT_EQ(lines[0], RowTitle(2));
  EXPECT_NE(lines[0], first);
  EXPECT_EQ(EnabledButtons(), 0);
}

// The window's smallest width fits a screen 1024 pixels wide with room for
// a window manager's frame, the criteria of every source hidden or shown;
// at its smallest size, the pane below the list or beside it, every
// control shown is whole (the pane's head was squeezed under the citations
// bar, its action buttons drawn under it).
TEST_F(WindowRowTest, TheWindowFitsA1024PixelScreenAndEveryControlIsWholeAtItsSmallestSize) {
  constexpr int kScreenWidth = 1024;
  constexpr int kFrameRoom = 12;
  QueryBox()->setFocus();
  Type("station");
  Press(Qt::Key_Return);
  ASSERT_TRUE(ShowsRows(2));
  ASSERT_TRUE(DocumentShown("station"));
  ASSERT_TRUE(preview_->CitationsBar()->isVisible());

  auto smallest = [&] {
    form_->resize(1, 1);
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
  };
  // Every shown control lies whole inside the window.
  auto whole = [&](const std::string& When) {
    for (QWidget* w : form_->findChildren<QWidget*>()) {
      if (!w->isVisible() || w->window() != form_.get() || w->size().isEmpty()) continue;
      EXPECT_EQ(w->visibleRegion().boundingRect().size(), w->size())
          << When << ": " << w->metaObject()->className() << " " << w->objectName().toStdString()
          << " of " << (w->parentWidget() ? w->parentWidget()->objectName().toStdString() : "");
    }
  };
  smallest();
  EXPECT_LE(form_->width() + kFrameRoom, kScreenWidth);
  whole("below, criteria hidden");

  QTest::mouseClick(form_->findChild<QWidget*>("BitBtn2"), Qt::LeftButton);  // "Refine Search"
  for (int source = 23; source <= 31; ++source) {
    const std::string name = "ToolButton" + std::to_string(source);
    QTest::mouseClick(form_->findChild<QWidget*>(QString::fromStdString(name)), Qt::LeftButton);
    smallest();
    EXPECT_LE(form_->width() + kFrameRoom, kScreenWidth) << name;
  }
  QTest::mouseClick(form_->findChild<QWidget*>("ToolButton23"), Qt::LeftButton);  // "All"
  QTest::mouseClick(form_->findChild<QWidget*>("BitBtn2"), Qt::LeftButton);
  ASSERT_TRUE(ShowsRows(2));
  Grid().SelectRow(1);
  ASSERT_TRUE(DocumentShown("station"));
  smallest();
  whole("below, a row shown");

  QTest::mouseClick(form_->findChild<QWidget*>("ShowRight"), Qt::LeftButton);
  smallest();
  EXPECT_LE(form_->width() + kFrameRoom, kScreenWidth);
  whole("at the right");
}

}  // namespace
