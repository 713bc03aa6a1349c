// The main window over the real engine: a folder of text files is indexed, a
// word is typed into the search box, and the list shows the row of the file
// that holds it, with the count bar and the word highlighted in its snippet;
// selecting the row fills the preview with the file's text, the hit
// anchored; a closed pane reads no document until it is shown again; its
// buttons move it beside or below the list.
// The same test runs again as a child process on a virtual X server
// (xvfb-run), as the program runs on a machine without a display. With
// $DESKSEEK_SCREENSHOT_DIR set, the test saves pictures of the window, of
// the preview, of the detail panel and of the tray menu there.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QComboBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPixmap>
#include <QPushButton>
#include <QTest>
#include <QTextEdit>

#include <array>
#include <cstdio>
#include <memory>
#include <string>

#include "engine/results/my_grid.h"
#include "pipeline/conf_test_env.h"
#include "pipeline/control/indx_engine.h"
#include "pipeline/control/indx_thread.h"
#include "pipeline/timers/timer_thread.h"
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

constexpr const char* kChildVar = "DESKSEEK_END_TO_END_CHILD";

class EndToEndTest : public WindowTestEnv {
 protected:
  void SetUp() override { WindowTestEnv::SetUp(); }
  void TearDown() override {
    preview_.reset();
    form_.reset();
    WindowTestEnv::TearDown();
  }

  std::unique_ptr<TForm1> form_;
  std::unique_ptr<TPreviewPane> preview_;
};

TEST_F(EndToEndTest, AFolderIndexedAWordTypedTheRowShown) {
  const std::string tree = tmp_.str() + "tree/";
  platform::MakeFolders(tree);
  WriteFile(tree + "notes.txt", "the zebra crossing near the station");
  WriteFile(tree + "other.txt", "nothing of interest in here");
  // The tree is the one indexed folder from the first start on.
  ASSERT_TRUE(SaveIndexedFolders({tree}));

  TForm1::TOptions options;
  options.AskYesNo = [](const QString&) { return true; };
  options.TrayAvailable = [] { return true; };
  form_ = std::make_unique<TForm1>(std::move(options));
  auto& zelmar = static_cast<TZelmar&>(form_->Engine());
  TIndxEngine& engine = zelmar.Engine();
  preview_ = CreatePreviewPane(*form_, engine);
  int docs_shown = 0;
  auto show_doc = form_->OnShowFullDoc;
  form_->OnShowFullDoc = [&docs_shown, show_doc](const TDocView& View, int32_t Kind, THitList Hits,
                                                 const CellRecStrArr& Fields, int32_t Count,
                                                 int32_t Extra) {
    ++docs_shown;
    show_doc(View, Kind, std::move(Hits), Fields, Count, Extra);
  };
  form_->resize(1000, 700);
  form_->show();
  ASSERT_TRUE(engine.Store().Indx_Connected());
  // The new index's first run waits for its timer: while it waits, the
  // status line says so (a slow start may find that the run began already).
  const auto waiting = [&engine] {
    const auto armed_soon = [&engine](int32_t timer) {
      return engine.TimerRunning(timer) && engine.TimerInterval(timer) == kRunSoonMs;
    };
    return (armed_soon(kTimerRebuild) || armed_soon(kTimerUpdate)) && !engine.New_Indx_Busy(0);
  };
  if (waiting()) {
    const std::string status = form_->StatusLabel()->text().toStdString();
    if (waiting()) {
      EXPECT_EQ(status, TIndxEngine::kRunSoonStatus);
    }
  }
  TINDXCONF& conf = engine.Config();
  conf.Categories.clear();
  conf.SetFormatExts(1, 3, ".txt");
  conf.BuildExtTable();
  SetIndexedFolders(conf, {tree});

  // A search typed before the first index is made finds nothing; the end of
  // the run runs it again, and the list shows the row by itself.
  QLineEdit* box = form_->findChild<QComboBox*>("cb_search_main")->lineEdit();
  QTest::keyClicks(box, "zebra");
  QTest::keyClick(box, Qt::Key_Return);
  TMyGrid& grid = form_->Engine().Grid();
  ASSERT_TRUE(deskseek::test::WaitUntil(
      [&] {
        return engine.Searches->RunningCount() == 0 && !grid.DrawLocked() && grid.MessageMode();
      },
      60000));
  // A live job of the start (the monitors' first reports) may hold the run
  // slot a moment. On a slow machine the first run armed at the start may
  // have begun before the folders above were set: it is stopped, and the
  // rebuild takes its place.
  ASSERT_TRUE(deskseek::test::WaitUntil(
      [&] {
        if (form_->Engine().New_Indx_Run(false, kWorkModeRebuild, false)) return true;
        const auto job = engine.Slots.Get(TIndxThreadSlot::Run);
        if (job && job->Mode == TIndxThreadMode::IndexingRun && !job->IsTerminated())
          engine.New_Indx_Run_Stop(false, nullptr);
        return false;
      },
      60000));
  ASSERT_TRUE(deskseek::test::WaitUntil([&] { return !engine.New_Indx_Busy(0); }, 120000));
  ASSERT_TRUE(deskseek::test::WaitUntil(
      [&] { return !grid.DrawLocked() && !grid.MessageMode() && grid.IsRowLoaded(1); }, 60000));
  EXPECT_EQ(grid.ResultRowCount(), 1);
  bool found_name = false;
  for (int32_t col = 1; col <= grid.ColumnCount(); ++col) {
    int32_t category = 0;
    bool not_available = false;
    TCellRecStr cell;
    grid.GetCell(1, col, category, not_available, cell);
    if (cell.Text.find("notes.txt") != std::string::npos) found_name = true;
  }
  EXPECT_TRUE(found_name);
  EXPECT_FALSE(form_->CountLabel()->text().isEmpty());
  EXPECT_FALSE(form_->findChild<QWidget*>("panel_count")->isHidden());

  // The snippet under the row shows the word in the first hit colour.
  TMyGridWidget& widget = form_->GridWidget();
  ASSERT_TRUE(deskseek::test::WaitUntil([&] { return grid.RowHasDetail(1); }, 60000));
  QImage image(widget.viewport()->size(), QImage::Format_RGB32);
  widget.viewport()->render(&image);
  const QColor hit = zelmar.HighlightColor(1);
  int hit_pixels = 0;
  const QRect area = widget.DetailArea(1);
  for (int y = area.top(); y <= area.bottom() && y < image.height(); ++y)
    for (int x = std::max(area.left(), 0); x <= area.right() && x < image.width(); ++x)
      if (image.pixelColor(x, y) == hit) ++hit_pixels;
  EXPECT_GT(hit_pixels, 20);

  // Selecting the row fills the preview with the document's text, the hit
  // anchored as the first hit.
  TPreviewPane& pane = *preview_;
  grid.SelectRow(1);
  ASSERT_TRUE(deskseek::test::WaitUntil(
      [&] {
        return !pane.PreviewThreadRunning() &&
               pane.View()->toPlainText().contains("zebra crossing");
      },
      60000));
  EXPECT_GE(docs_shown, 1);
  ASSERT_FALSE(pane.Checkpoints().empty());
  EXPECT_EQ(pane.Checkpoints().front().Name, "FirstHit");
  EXPECT_EQ(pane.View()->toPlainText().mid(pane.Checkpoints().front().Position, 5), "zebra");

  // tools/screenshots.sh takes the pictures of the documentation here.
  const char* screenshot_dir = std::getenv("DESKSEEK_SCREENSHOT_DIR");
  if (screenshot_dir) {
    const QString folder = QString::fromUtf8(screenshot_dir) + "/";
    EXPECT_TRUE(form_->grab().save(folder + "preview.png"));
    EXPECT_TRUE(pane.Detail()->grab().save(folder + "detail_panel.png"));
  }

  // "Close" hides the pane; a row selected then is not read. The reads of
  // the rows shown so far end first (on a busy machine the last one may
  // still be finishing).
  for (int waited = 0; engine.Searches->RunningCount() != 0 && waited < 10000; waited += 20)
    QTest::qWait(20);
  ASSERT_EQ(engine.Searches->RunningCount(), 0);
  QWidget* show_button = form_->findChild<QWidget*>("SpeedButton_ShowPreview");
  ASSERT_NE(show_button, nullptr);
  QTest::mouseClick(pane.findChild<QPushButton*>("PreviewClose"), Qt::LeftButton);
  EXPECT_TRUE(form_->PreviewPane()->isHidden());
  EXPECT_FALSE(show_button->isHidden());
  EXPECT_FALSE(engine.ResultList().PreviewShown.load());
  const int shown_before_close = docs_shown;
  grid.SelectRow(1);
  EXPECT_EQ(engine.Searches->RunningCount(), 0);
  QTest::qWait(engine.ResultList().ShowDocDelayMs.load() + 500);
  EXPECT_EQ(docs_shown, shown_before_close);
  EXPECT_EQ(engine.Searches->RunningCount(), 0);

  // "Show Preview Pane" shows it again with the current row's document.
  QTest::mouseClick(show_button, Qt::LeftButton);
  EXPECT_FALSE(form_->PreviewPane()->isHidden());
  EXPECT_TRUE(show_button->isHidden());
  EXPECT_TRUE(engine.ResultList().PreviewShown.load());
  ASSERT_TRUE(deskseek::test::WaitUntil(
      [&] { return docs_shown > shown_before_close && !pane.PreviewThreadRunning(); }, 60000));
  EXPECT_TRUE(pane.View()->toPlainText().contains("zebra crossing"));

  // "Show Right" puts the pane beside the list, "Show Bottom" below it.
  QTest::mouseClick(pane.findChild<QPushButton*>("ShowRight"), Qt::LeftButton);
  EXPECT_TRUE(form_->PreviewPlacedRight());
  EXPECT_TRUE(pane.findChild<QPushButton*>("ShowRight")->isHidden());
  EXPECT_FALSE(pane.findChild<QPushButton*>("ShowBottom")->isHidden());
  QApplication::processEvents();
  EXPECT_GE(form_->width() - form_->PreviewPane()->width(), 500);
  QTest::mouseClick(pane.findChild<QPushButton*>("ShowBottom"), Qt::LeftButton);
  EXPECT_FALSE(form_->PreviewPlacedRight());
  EXPECT_TRUE(pane.findChild<QPushButton*>("ShowBottom")->isHidden());

  if (screenshot_dir) {
    const QString folder = QString::fromUtf8(screenshot_dir) + "/";
    EXPECT_TRUE(form_->grab().save(folder + "main_window.png"));
    form_->TrayMenu()->popup(form_->mapToGlobal(QPoint(200, 200)));
    deskseek::test::WaitUntil([&] { return form_->TrayMenu()->isVisible(); });
    EXPECT_TRUE(form_->TrayMenu()->grab().save(folder + "tray_menu.png"));
    form_->TrayMenu()->hide();
  }

  // The window's engine follows the files: a file created after the run is
  // found by the window's search within seconds, a deleted one is gone.
  ASSERT_TRUE(engine.Store().IsLivePossible());
  auto search_finds = [&](int32_t Rows) {
    return deskseek::test::WaitUntil(
        [&] {
          QTest::keyClick(box, Qt::Key_Return);
          if (!deskseek::test::WaitUntil(
                  [&] { return engine.Searches->RunningCount() == 0 && !grid.DrawLocked(); },
                  10000))
            return false;
          return (Rows == 0 && grid.MessageMode()) ||
                 (!grid.MessageMode() && grid.ResultRowCount() == Rows);
        },
        30000);
  };
  WriteFile(tree + "later.txt", "a zebra seen after the first run");
  EXPECT_TRUE(search_finds(2));
  ASSERT_EQ(std::remove((tree + "notes.txt").c_str()), 0);
  EXPECT_TRUE(search_finds(1));
  ASSERT_TRUE(deskseek::test::WaitUntil([&] { return grid.IsRowLoaded(1); }, 10000));
  bool later_listed = false;
  for (int32_t col = 1; col <= grid.ColumnCount(); ++col) {
    int32_t category = 0;
    bool not_available = false;
    TCellRecStr cell;
    grid.GetCell(1, col, category, not_available, cell);
    if (cell.Text.find("later.txt") != std::string::npos) later_listed = true;
  }
  EXPECT_TRUE(later_listed);

  // "Delete" in the detail panel: the row leaves the list by itself, and
  // the panel keeps nothing of the file.
  grid.SelectRow(1);
  ASSERT_TRUE(deskseek::test::WaitUntil(
      [&] {
        return !pane.PreviewThreadRunning() && pane.View()->toPlainText().contains("seen after");
      },
      60000));
  ASSERT_FALSE(pane.Detail()->Labels().empty());
  ASSERT_EQ(std::remove((tree + "later.txt").c_str()), 0);
  emit pane.Detail()->FileDeleted(QByteArray::fromStdString(tree + "later.txt"));
  EXPECT_TRUE(pane.Detail()->Labels().empty());
  EXPECT_TRUE(deskseek::test::WaitUntil(
      [&] {
        return engine.Searches->RunningCount() == 0 && !grid.DrawLocked() && grid.MessageMode();
      },
      30000));

  // The active window gives the run's shorter idle threshold.
  form_->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(form_.get()));
  EXPECT_TRUE(deskseek::test::WaitUntil([&] { return engine.ActiveApplication.load(); }, 5000));
}

// The pane ends before the window and the engine (at exit, while the
// engine waits for its search threads); a document a thread shows after that,
// or a pane the window shows, hides or places, finds the hooks inert.
TEST_F(EndToEndTest, ThePreviewHooksOutliveThePane) {
  TForm1::TOptions options;
  options.AskYesNo = [](const QString&) { return true; };
  form_ = std::make_unique<TForm1>(std::move(options));
  TIndxEngine& engine = static_cast<TZelmar&>(form_->Engine()).Engine();
  preview_ = CreatePreviewPane(*form_, engine);
  preview_.reset();
  form_->OnShowFullDoc(TDocView{}, 0, THitList{}, CellRecStrArr{}, 0, 0);
  form_->OnPreviewEmpty();
  form_->OnPreviewShown(true);
  form_->OnPreviewShown(false);
  form_->OnPreviewPlaced(true);
  EXPECT_FALSE(engine.ResultList().PreviewShown.load());
}

TEST(EndToEndUnderXvfb, TheSameTestOnAVirtualXServer) {
  if (std::getenv(kChildVar)) GTEST_SKIP() << "this is the child run";
  if (access("/usr/bin/xvfb-run", X_OK) != 0)
    GTEST_SKIP() << "xvfb-run is not installed (package xvfb)";
  std::array<char, 4096> self{};
  const ssize_t n = readlink("/proc/self/exe", self.data(), self.size() - 1);
  ASSERT_GT(n, 0);
  const std::string log = testing::TempDir() + "end_to_end_xvfb.log";
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    setenv(kChildVar, "1", 1);
    setenv("QT_QPA_PLATFORM", "xcb", 1);
    // The X libraries keep caches for the process's life; the leak check
    // runs on the offscreen run of the same test.
    setenv("ASAN_OPTIONS", "detect_leaks=0", 1);
    FILE* out = std::fopen(log.c_str(), "w");
    if (!out) _exit(120);
    dup2(fileno(out), 1);
    dup2(fileno(out), 2);
    execl("/usr/bin/xvfb-run", "xvfb-run", "-a", self.data(),
          "--gtest_filter=EndToEndTest.AFolderIndexedAWordTypedTheRowShown",
          static_cast<char*>(nullptr));
    _exit(121);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  std::FILE* in = std::fopen(log.c_str(), "r");
  std::string output;
  if (in) {
    std::array<char, 4096> buf{};
    size_t got = 0;
    while ((got = std::fread(buf.data(), 1, buf.size(), in)) > 0) output.append(buf.data(), got);
    std::fclose(in);
  }
  ASSERT_TRUE(WIFEXITED(status)) << output;
  EXPECT_EQ(WEXITSTATUS(status), 0) << output;
  EXPECT_NE(output.find("[  PASSED  ] 1 test"), std::string::npos) << output;
}

}  // namespace
