// The main window's searches over the real engine: a search typed while the
// start-up search (every document) or a sort of the list still runs is
// refused by the engine's admission rule; the list must not go on showing
// every document under the new query's text, so the search runs once that
// job has ended and the list shows what it found.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QTest>

#include <climits>
#include <memory>
#include <string>
#include <vector>

#include "engine/results/my_grid.h"
#include "engine/results/result_to_grid.h"
#include "pipeline/conf_test_env.h"
#include "pipeline/control/indx_engine.h"
#include "test_support/index_door.h"
#include "test_support/qt_app.h"
#include "test_support/qt_wait.h"
#include "ui/app/qt_main_dispatcher.h"
#include "ui/main_window/form1.h"
#include "ui/main_window/zelmar.h"
#include "ui/window_test_env.h"

namespace {

constexpr int kBudgetDocs = 12;

class WindowSearchTest : public WindowTestEnv {
 protected:
  void SetUp() override {
    WindowTestEnv::SetUp();
    const std::string tree = tmp_.str() + "tree/";
    platform::MakeFolders(tree);
    for (int n = 1; n <= kBudgetDocs; ++n)
      WriteFile(tree + "doc" + std::to_string(n) + ".txt",
                "the budget of part " + std::to_string(n));
    WriteFile(tree + "fruit.txt", "an apple a day");
    // The tree is the one indexed folder from the first start on.
    ASSERT_TRUE(SaveIndexedFolders({tree}));

    TForm1::TOptions options;
    options.AskYesNo = [](const QString&) { return true; };
    options.TrayAvailable = [] { return true; };
    form_ = std::make_unique<TForm1>(std::move(options));
    engine_ = &static_cast<TZelmar&>(form_->Engine()).Engine();
    engine_->StopRunTimers();
    // No row's document is read for the preview: such a read would be one
    // more job on the list's connection.
    engine_->ResultList().ShowDocDelayMs = 3600000;
    TINDXCONF& conf = engine_->Config();
    conf.Log.SetEnabled(true);
    // The refusal is a detail line of the log.
    conf.Log.SetMaxLevel(INT_MAX);
    conf.Categories.clear();
    conf.SetFormatExts(1, 3, ".txt");
    conf.BuildExtTable();
    conf.Dirs = {tree};
    conf.DirCount = 1;
    // A live job of the start may hold the run slot a moment.
    ASSERT_TRUE(deskseek::test::WaitUntil(
        [&] { return form_->Engine().New_Indx_Run(false, kWorkModeRebuild, false); }));
    ASSERT_TRUE(deskseek::test::WaitUntil([&] { return !engine_->New_Indx_Busy(0); }, 60000));
    // The run's end runs the window's last search again: the start-up list.
    ASSERT_TRUE(Settled(kBudgetDocs + 1)) << Grid().ResultRowCount();
  }
  void TearDown() override {
    form_.reset();
    WindowTestEnv::TearDown();
  }

  TMyGrid& Grid() { return form_->Engine().Grid(); }
  // No search job runs, the list is drawn and shows Rows rows.
  bool Settled(int32_t Rows) {
    return deskseek::test::WaitUntil([&] {
      return engine_->Searches->RunningCount() == 0 && !Grid().DrawLocked() &&
             !Grid().MessageMode() && Grid().ResultRowCount() == Rows;
    });
  }
  std::string Log() { return ReadFile(engine_->Config().Log.FileName()); }
  static size_t Occurrences(const std::string& Text, const std::string& What) {
    size_t n = 0;
    for (size_t at = Text.find(What); at != std::string::npos; at = Text.find(What, at + 1)) ++n;
    return n;
  }
  static constexpr const char* kRefusedLine = "[SEARCH_THREAD] Thread Is not one, exit";

  std::unique_ptr<TForm1> form_;
  TIndxEngine* engine_ = nullptr;
};

// Whatever job of the list's connection refused it, the typed search runs
// once that job has ended, and the list shows what it found.
TEST_F(WindowSearchTest, ASearchRefusedWhileAnotherJobHasTheListRunsWhenTheJobHasEnded) {
  QLineEdit* box = form_->findChild<QComboBox*>("cb_search_main")->lineEdit();
  ASSERT_NE(box, nullptr);
  struct Case {
    const char* name;
    bool startup_search;  // else a sort of the list
  };
  const Case cases[] = {{"the start-up search", true}, {"a sort of the list", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    box->clear();
    form_->Search();
    ASSERT_TRUE(Settled(kBudgetDocs + 1)) << Grid().ResultRowCount();
    const size_t refusals = Occurrences(Log(), kRefusedLine);
    {
      // The job is admitted and then waits for the index's locks; the typed
      // search comes meanwhile and is refused.
      TIndxLockGuard hold(engine_->Store(), TIndxLockKind::Full);
      if (c.startup_search) {
        form_->Search();
      } else {
        ASSERT_TRUE(engine_->ResultList().GridSort(2, false));
      }
      ASSERT_TRUE(deskseek::test::WaitUntil([&] {
        return engine_->Searches->New_Search_Get_Thread_By_Id(engine_->ResultList().GetSearchId(),
                                                              1) != nullptr;
      }));
      box->setFocus();
      QTest::keyClicks(box, "apple");
      QTest::keyClick(box, Qt::Key_Return);
      ASSERT_TRUE(
          deskseek::test::WaitUntil([&] { return Occurrences(Log(), kRefusedLine) > refusals; }));
    }
    // The list shows what was found for the text in the box.
    if (!Settled(1)) {
      ADD_FAILURE() << "the list shows " << Grid().ResultRowCount() << " rows";
      continue;
    }
    EXPECT_EQ(box->text(), "apple");
    bool found = false;
    for (int32_t col = 1; col <= Grid().ColumnCount(); ++col) {
      int32_t category = 0;
      bool not_available = false;
      TCellRecStr cell;
      Grid().GetCell(1, col, category, not_available, cell);
      if (cell.Text.find("fruit.txt") != std::string::npos) found = true;
    }
    EXPECT_TRUE(found);
  }
}

// A search typed on damaged index files is refused: the list says so in
// place of "no matching results", the count bar goes, the status line says
// that the index is damaged, and the window tells the refusal, never a
// result that found nothing.
TEST_F(WindowSearchTest, ASearchTypedOnDamagedIndexFilesSaysItWasRefused) {
  QLineEdit* box = form_->findChild<QComboBox*>("cb_search_main")->lineEdit();
  ASSERT_NE(box, nullptr);
  QWidget* count_bar = form_->findChild<QWidget*>("panel_count");
  ASSERT_NE(count_bar, nullptr);
  box->clear();
  box->setFocus();
  QTest::keyClicks(box, "budget");
  QTest::keyClick(box, Qt::Key_Return);
  ASSERT_TRUE(Settled(kBudgetDocs));
  EXPECT_FALSE(count_bar->isHidden());
  std::vector<bool> results;
  std::vector<std::string> refusals;
  form_->OnSearchResult = [&](bool Found) { results.push_back(Found); };
  form_->OnSearchRefused = [&](const std::string& Why) { refusals.push_back(Why); };

  engine_->Store().MarkIndexDamaged("1_w", "made so by the test");
  // The rebuild it arms is not the test's.
  engine_->StopRunTimers();
  box->clear();
  QTest::keyClicks(box, "apple");
  QTest::keyClick(box, Qt::Key_Return);
  ASSERT_TRUE(deskseek::test::WaitUntil([&] { return !refusals.empty(); })) << Grid().Message();
  EXPECT_EQ(refusals, std::vector<std::string>{kSearchIndexDamagedWhy});
  EXPECT_TRUE(results.empty());
  EXPECT_TRUE(Grid().MessageMode());
  EXPECT_EQ(Grid().Message(), kIndexDamagedSearchMessage);
  EXPECT_EQ(Grid().ResultRowCount(), 0);
  EXPECT_TRUE(count_bar->isHidden());
  EXPECT_TRUE(deskseek::test::WaitUntil([&] {
    return form_->StatusLabel()->text().startsWith("The index files are damaged");
  })) << form_->StatusLabel()->text().toStdString();
}

}  // namespace
