// The engine's search launchers and the result list's callbacks over a small
// indexed tree, with a fake grid view and a main-thread queue served by the
// test: the steps of a search, a redraw, a view change and a sort in their
// order; the show-document rules (preview closed, an explicit open at once,
// quick selections read once through the show-document timer, select-only);
// nothing before the first search; two searches started together; the
// engine's end waiting for its threads. Interleavings are forced by holding
// the engine's main lock or by not serving the main thread; waits are
// bounded, nothing asserts on how long a step took.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "engine/indx/indx.h"
#include "engine/results/fake_grid_view.h"
#include "engine/search/search_start.h"
#include "pipeline/conf_test_env.h"
#include "pipeline/control/indx_engine.h"
#include "platform/main_dispatcher.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Calls = std::vector<std::string>;

// What the view sees of the row-heights step (the visible row count, then
// the heights around it) and of the fill (the visible row count).
Calls operator+(Calls a, const Calls& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}
const Calls kHeights = {"VisibleRowCount*", "Heights*"};
const Calls kFill = {"VisibleRowCount*"};

// Guards against hangs only.
constexpr auto kGuard = 20s;
constexpr int kBudgetDocs = 15;

// One document the preview was given.
struct Shown {
  std::string Title;
  std::string Text;
  int32_t ShowKind = 0;
  int32_t Extra = 0;
  std::vector<THitRec> Hits;
  std::string FieldTitle;
};

class SearchLaunchTest : public ConfTestEnv {
 protected:
  void SetUp() override {
    ConfTestEnv::SetUp();
    dispatcher_ = std::make_shared<platform::QueueDispatcher>();
    platform::InstallMainDispatcher(dispatcher_);
    tree_ = tmp_.str() + "tree/";
    fs::create_directories(tree_ + "sub");
    // doc01 .. doc15 hold "budget"; "apple" is in one more file.
    for (int n = 1; n <= kBudgetDocs; ++n) {
      const std::string name = std::string(n < 10 ? "doc0" : "doc") + std::to_string(n) + ".txt";
      WriteFile(tree_ + name, "the budget of part " + std::to_string(n));
    }
    WriteFile(tree_ + "sub/fruit.txt", "an apple a day");

    TIndxEngineOptions options;
    options.Window.GridView = &view_;
    options.Window.SetCountLabel = [this](const std::string& text) { label_ = text; };
    options.Window.OnSearchResult = [this](bool found) { results_.push_back(found); };
    options.Window.OnSearchFailed = [this](std::string_view why) { failures_.emplace_back(why); };
    options.Window.OnShowFullDoc = [this](const TDocView& view, int32_t kind, THitList hits,
                                          const CellRecStrArr& fields, int32_t, int32_t extra) {
      shown_.push_back(Shown{view.DocRec.Name, view.Text, kind, extra, hits.Recs, fields[0].Text});
      order_.push_back("shown");
    };
    std::string name;
    engine_ = std::make_unique<TIndxEngine>(name, std::move(options));
    // The runs here are the test's own: no update armed for start-up joins them.
    engine_->StopRunTimers();
    ASSERT_EQ(name, "1");
    view_.grid = &engine_->ResultList().Grid();
    view_.SelectOnSetCurrent = true;
    TINDXCONF& conf = engine_->Config();
    conf.Log.SetEnabled(true);
    conf.Log.SetMaxLevel(INT_MAX);  // the search steps are details
    conf.Categories.clear();
    conf.SetFormatExts(1, 3, ".txt");
    conf.BuildExtTable();
    conf.Dirs = {tree_};
    conf.DirCount = 1;
    std::shared_ptr<TINDXThread> job = engine_->New_Indx_Run(false, "1", kWorkModeRebuild, false);
    ASSERT_TRUE(job);
    ASSERT_TRUE(job->WaitFor(std::chrono::minutes(2)));
    // The selected row's read waits for the test unless a test says
    // otherwise.
    engine_->ResultList().ShowDocDelayMs = 3600000;
  }
  void TearDown() override {
    engine_.reset();
    platform::InstallMainDispatcher(nullptr);
    ConfTestEnv::TearDown();
  }

  TMyGrid& Grid() { return engine_->ResultList().Grid(); }

  // Waits for Thread's end and runs the main-thread calls it queued.
  void Drain(const std::shared_ptr<TSearchThread>& thread) {
    ASSERT_TRUE(thread);
    ASSERT_TRUE(thread->WaitFor(kGuard));
    dispatcher_->RunPending();
  }
  bool WaitUntil(const std::function<bool()>& done) {
    return platform::WaitServingMainThread(done, kGuard);
  }
  bool Idle() {
    return WaitUntil([this] {
      return engine_->Searches->RunningCount() == 0 && !engine_->TimerRunning(kTimerGridShowDoc);
    });
  }

  // The main window's search for Text in all sources.
  std::shared_ptr<TSearchThread> StartSearch(const std::string& text) {
    TSearchCriterias criteria{};
    criteria[0].Text = text;
    Grid().LockDraw();
    return engine_->ResultList().New_Search_Run("1", criteria, 1, TSearchDateRange{}, -1,
                                                kSearchSortByWeight, false, 0);
  }
  // A finished search; its completion (re-selecting the current row, which
  // arms the show-document timer) is undone, so each test starts quiet.
  void Search(const std::string& text) {
    Drain(StartSearch(text));
    engine_->StopTimer(kTimerGridShowDoc);
    ASSERT_TRUE(Idle());
  }

  std::string Cell(int32_t row, int32_t column) {
    int32_t category = 0;
    bool na = false;
    TCellRecStr cell;
    Grid().GetCell(row, column, category, na, cell);
    return cell.Text;
  }
  std::vector<int32_t> Loaded() {
    std::vector<int32_t> rows;
    for (int32_t r = 1; r <= Grid().ResultRowCount(); ++r)
      if (Grid().IsRowLoaded(r)) rows.push_back(r);
    return rows;
  }
  static std::vector<int32_t> Range(int32_t from, int32_t to) {
    std::vector<int32_t> v;
    for (int32_t r = from; r <= to; ++r) v.push_back(r);
    return v;
  }
  std::string Log() { return ReadFile(engine_->Config().Log.FileName()); }

  std::shared_ptr<platform::QueueDispatcher> dispatcher_;
  std::string tree_;
  FakeGridView view_;
  std::string label_;
  std::vector<bool> results_;
  std::vector<std::string> failures_;
  std::vector<Shown> shown_;
  std::vector<std::string> order_;
  std::unique_ptr<TIndxEngine> engine_;
};

TEST_F(SearchLaunchTest, EveryCallbackBeforeTheFirstSearchReturnsNilAndStartsNothing) {
  ASSERT_TRUE(engine_->ResultList().GetSearchId().empty());
  EXPECT_EQ(engine_->ResultList().GridSort(1, true), nullptr);
  EXPECT_EQ(engine_->ResultList().GridRedraw(), nullptr);
  EXPECT_EQ(engine_->ResultList().GridScrolled(), nullptr);
  EXPECT_EQ(engine_->ResultList().GridChangeView(true), nullptr);
  for (int32_t kind : {1, 2})
    for (bool select_only : {false, true})
      EXPECT_EQ(engine_->ResultList().GridShowDoc(
                    kind, 0, [] {}, 5, select_only),
                nullptr);
  // The same requests as the result list makes them.
  Grid().UnlockDraw();
  EXPECT_FALSE(Grid().OnLoadRows()(1));
  EXPECT_FALSE(Grid().OnSortColumn()(1, true));
  Grid().OnRowAction()(TMyGrid::kRowSelected, 0, 0);
  Grid().OnRowAction()(TMyGrid::kRowOpen, 0, 0);
  Grid().TopLeftChanged(1);
  EXPECT_EQ(engine_->Searches->RunningCount(), 0);
  EXPECT_FALSE(engine_->TimerRunning(kTimerGridShowDoc));
  EXPECT_EQ(engine_->ResultList().PendingShowDocExtra.load(), 0);
  EXPECT_EQ(Log().find("[SEARCH_THREAD]"), std::string::npos);
}

TEST_F(SearchLaunchTest, ASearchShowsItsResultInOrderAndKeepsTheMainConnection) {
  view_.ClearCalls();
  Drain(StartSearch("budget"));
  const std::string id = engine_->ResultList().GetSearchId();
  ASSERT_FALSE(id.empty());
  // The engine knows it as the main connection, which the first search
  // already gave its read buffers.
  const auto main_has_buffers = [this](const std::string& main) {
    auto c = engine_->New_Search_Get_Connection_By_Id(main);
    return engine_->Store().GetMainConnectionId() == main && c && c->Bins.Allocated;
  };
  EXPECT_TRUE(main_has_buffers(id));
  EXPECT_EQ(label_, std::to_string(kBudgetDocs));
  EXPECT_EQ(results_, std::vector<bool>{true});
  EXPECT_EQ(Grid().ResultRowCount(), kBudgetDocs);
  // Only the visible rows (10 from the top row) are read.
  EXPECT_EQ(Loaded(), Range(1, 11));
  EXPECT_FALSE(Grid().DrawLocked());
  EXPECT_EQ(view_.Calls(), (Calls{"ClearThumbnails*", "SetGridSize*", "SetColumnWidth*", "Heights*",
                                  "SetTopRow*", "SetCurrentRow*"} +
                            kHeights + kFill + Calls{"UpdateScrollRange*", "Repaint"}));
  EXPECT_EQ(view_.off_main_calls.load(), 0);
  // Its completion selected the current row again, which asks for its
  // document through the show-document timer.
  EXPECT_TRUE(engine_->TimerRunning(kTimerGridShowDoc));
  engine_->StopTimer(kTimerGridShowDoc);

  // The next search runs on the same connection.
  Drain(StartSearch("apple"));
  EXPECT_EQ(engine_->ResultList().GetSearchId(), id);
  EXPECT_EQ(label_, "1");
  EXPECT_EQ(Cell(1, 4), "fruit.txt");
  engine_->StopTimer(kTimerGridShowDoc);

  // A search that finds nothing closes the connection; the next one gets a
  // new id.
  Drain(StartSearch("nosuchword"));
  EXPECT_EQ(results_, (std::vector<bool>{true, true, false}));
  EXPECT_EQ(Grid().Message(), kNoResultsMessage);
  Drain(StartSearch("budget"));
  EXPECT_FALSE(engine_->ResultList().GetSearchId().empty());
  EXPECT_NE(engine_->ResultList().GetSearchId(), id);
  EXPECT_TRUE(main_has_buffers(engine_->ResultList().GetSearchId()));
}

TEST_F(SearchLaunchTest, RedrawViewChangeAndSortRunTheirStepsInOrder) {
  Search("budget");

  // Redraw (mode 11) after a scroll: row heights, the fill, the repaint.
  view_.ScrollTo(5);
  view_.ClearCalls();
  Drain(engine_->ResultList().GridRedraw());
  EXPECT_EQ(view_.Calls(), (kHeights + kFill + Calls{"Repaint"}));
  EXPECT_EQ(Loaded(), Range(1, kBudgetDocs));

  // The user's scroll asks for the rows that came into view.
  Search("budget");
  EXPECT_EQ(Loaded(), Range(1, 11));
  Grid().TopLeftChanged(12);
  ASSERT_TRUE(WaitUntil([this] { return engine_->Searches->RunningCount() == 0; }));
  EXPECT_EQ(Loaded(), Range(1, kBudgetDocs));

  // The detail view (mode 12): heights, thumbnails cleared, the fill, the
  // scroll range, the repaint; the cached rows get their detail cells.
  view_.ClearCalls();
  Drain(engine_->ResultList().GridChangeView(true));
  EXPECT_EQ(view_.Calls(), (kHeights + Calls{"ClearThumbnails*"} + kFill +
                            Calls{"UpdateScrollRange*", "Repaint"}));
  EXPECT_TRUE(Grid().DetailView());
  EXPECT_EQ(view_.heights[12], 75);
  for (int32_t r = 12; r <= kBudgetDocs; ++r) EXPECT_TRUE(Grid().RowHasDetail(r)) << r;
  EXPECT_NE(Cell(12, 0).find("budget"), std::string::npos);

  // The sort (mode 13) by the file name column, descending: cached rows freed,
  // top and current row back to 1, heights, the fill, the repaint; then the
  // current row is selected again, which asks for its document.
  view_.ClearCalls();
  Drain(engine_->ResultList().GridSort(4, true));
  EXPECT_EQ(view_.Calls(), (Calls{"ClearThumbnails*", "SetTopRow*", "SetCurrentRow*"} + kHeights +
                            kFill + Calls{"Repaint"}));
  EXPECT_EQ(Grid().TopRow(), 1);
  EXPECT_EQ(Grid().CurrentRow(), 1);
  EXPECT_EQ(Loaded(), Range(1, 11));
  EXPECT_EQ(Cell(1, 4), "doc15.txt");
  EXPECT_EQ(Cell(2, 4), "doc14.txt");
  EXPECT_TRUE(engine_->TimerRunning(kTimerGridShowDoc));
  engine_->StopTimer(kTimerGridShowDoc);
  engine_->ResultList().ShowDocTimer();
  ASSERT_TRUE(WaitUntil([this] { return !shown_.empty(); }));
  EXPECT_EQ(shown_[0].Title, tree_ + "doc15.txt");
  EXPECT_EQ(view_.off_main_calls.load(), 0);
}

TEST_F(SearchLaunchTest, AnOpenedRowIsReadAtOnceWithItsHitsHandedToThePreview) {
  Search("budget");
  const std::string file = Cell(3, 4);
  // The preview being closed does not stop an explicit open.
  for (bool preview : {true, false}) {
    SCOPED_TRACE(preview);
    engine_->ResultList().PreviewShown = preview;
    shown_.clear();
    order_.clear();
    std::shared_ptr<TSearchThread> t = engine_->ResultList().GridShowDoc(
        TMyGrid::kRowOpen, 2, [this] { order_.push_back("done"); }, 55, false);
    Drain(t);
    EXPECT_EQ(order_, (std::vector<std::string>{"shown", "done"}));
    ASSERT_EQ(shown_.size(), 1u);
    const Shown& s = shown_[0];
    EXPECT_EQ(s.ShowKind, 2);
    EXPECT_EQ(s.Extra, 55);
    EXPECT_EQ(s.Title, tree_ + file);
    EXPECT_EQ(s.FieldTitle, Cell(3, 1));
    // The text's hits came with the call and mark the query's word.
    ASSERT_EQ(s.Hits.size(), 1u);
    EXPECT_EQ(s.Text.substr(static_cast<size_t>(s.Hits[0].Pos - 1), s.Hits[0].Len), "budget");
  }
}

TEST_F(SearchLaunchTest, ASelectedRowIsReadOnlyWithThePreviewShownAndThroughTheTimer) {
  Search("budget");

  // Preview closed: the request's value is kept, nothing is read.
  engine_->ResultList().PreviewShown = false;
  EXPECT_EQ(engine_->ResultList().GridShowDoc(TMyGrid::kRowSelected, 3, {}, 42, false), nullptr);
  EXPECT_EQ(engine_->ResultList().PendingShowDocExtra.load(), 42);
  EXPECT_FALSE(engine_->TimerRunning(kTimerGridShowDoc));
  // A timer that fires after the preview was closed reads nothing either.
  engine_->ResultList().ShowDocTimer();
  EXPECT_EQ(engine_->Searches->RunningCount(), 0);
  engine_->ResultList().PreviewShown = true;

  // Quick selections: the first arms the timer, the later ones keep its
  // delay and only leave their value; it reads the row selected when it
  // fires, once.
  Grid().SelectRow(2);
  EXPECT_TRUE(engine_->TimerRunning(kTimerGridShowDoc));
  engine_->ResultList().ShowDocDelayMs = kGridShowDocIntervalMs;
  Grid().SelectRow(5);
  Grid().SelectRow(7);
  EXPECT_EQ(engine_->ResultList().GridShowDoc(TMyGrid::kRowSelected, 6, {}, 77, false), nullptr);
  EXPECT_EQ(engine_->TimerInterval(kTimerGridShowDoc), 3600000);
  EXPECT_EQ(engine_->Searches->RunningCount(), 0);
  EXPECT_TRUE(shown_.empty());
  // It fires (the timer thread's call, made here).
  engine_->StopTimer(kTimerGridShowDoc);
  engine_->ResultList().ShowDocTimer();
  ASSERT_TRUE(WaitUntil([this] { return !shown_.empty(); }));
  ASSERT_TRUE(Idle());
  ASSERT_EQ(shown_.size(), 1u);
  EXPECT_EQ(shown_[0].ShowKind, 1);
  EXPECT_EQ(shown_[0].Extra, 77);
  EXPECT_EQ(shown_[0].Title, tree_ + Cell(7, 4));

  // The real timer: one selection, one read of that row.
  shown_.clear();
  Grid().SelectRow(4);
  ASSERT_TRUE(WaitUntil([this] { return !shown_.empty(); }));
  ASSERT_TRUE(Idle());
  ASSERT_EQ(shown_.size(), 1u);
  EXPECT_EQ(shown_[0].Title, tree_ + Cell(4, 4));

  // Select-only for a row that is not the current one selects it; its
  // selection asks again.
  engine_->ResultList().ShowDocDelayMs = 3600000;
  EXPECT_EQ(engine_->ResultList().GridShowDoc(TMyGrid::kRowSelected, 8, {}, 0, true), nullptr);
  EXPECT_EQ(Grid().CurrentRow(), 9);
  EXPECT_EQ(view_.current_row, 9);
  EXPECT_TRUE(engine_->TimerRunning(kTimerGridShowDoc));
  // Another kind does nothing.
  EXPECT_EQ(engine_->ResultList().GridShowDoc(3, 1, {}, 0, false), nullptr);
  EXPECT_EQ(engine_->Searches->RunningCount(), 0);
}

TEST_F(SearchLaunchTest, OfTwoSearchesStartedTogetherOneRunsAndTheOtherIsRefused) {
  std::shared_ptr<TSearchThread> first, second;
  {
    // The first search is admitted and then waits for the main lock before
    // it has a connection; the second comes meanwhile.
    TIndxLockGuard hold(engine_->Store(), TIndxLockKind::Main);
    first = StartSearch("budget");
    ASSERT_TRUE(first);
    ASSERT_TRUE(WaitUntil(
        [this] { return engine_->Searches->New_Search_Get_Thread_By_Id("", 1) != nullptr; }));
    second = StartSearch("apple");
    ASSERT_TRUE(second);
    ASSERT_TRUE(second->WaitFor(kGuard));
    EXPECT_FALSE(first->Finished());
  }
  Drain(first);
  EXPECT_NE(Log().find("[SEARCH_THREAD] Thread Is not one, exit"), std::string::npos);
  // Only the first one's result is shown; the second is answered too, with
  // the failure.
  EXPECT_EQ(results_, std::vector<bool>{true});
  EXPECT_EQ(failures_, std::vector<std::string>{"another search was running"});
  EXPECT_EQ(label_, std::to_string(kBudgetDocs));
  EXPECT_EQ(Grid().ResultRowCount(), kBudgetDocs);
}

// A search on damaged index files refuses to answer: the list drops the
// earlier result and says why in place of its no-result page, and the
// window hears the refusal, not a result that found nothing.
TEST_F(SearchLaunchTest, ASearchOnDamagedIndexFilesIsRefusedAndTheListSaysWhy) {
  Search("budget");
  ASSERT_EQ(results_, std::vector<bool>{true});
  engine_->Store().MarkIndexDamaged("1_w", "made so by the test");
  // The rebuild it arms is not the test's.
  engine_->StopRunTimers();
  Drain(StartSearch("budget"));
  EXPECT_EQ(results_, std::vector<bool>{true});
  EXPECT_EQ(failures_, std::vector<std::string>{kSearchIndexDamagedWhy});
  EXPECT_EQ(Grid().Message(), kIndexDamagedSearchMessage);
  EXPECT_EQ(Grid().ResultRowCount(), 0);
  EXPECT_FALSE(Grid().DrawLocked());
  EXPECT_NE(Log().find(std::string("No result shown: ") + kSearchIndexDamagedWhy),
            std::string::npos);
}

TEST_F(SearchLaunchTest, TheEngineEndsOnlyAfterItsSearchThreadsAndServesTheirSteps) {
  // Nothing is served before the engine goes: the search's main-thread
  // steps run while the engine's end waits for it.
  std::shared_ptr<TSearchThread> t = StartSearch("budget");
  ASSERT_TRUE(t);
  std::atomic<bool> handed{false};
  TSearchCriterias criteria{};
  criteria[0].Text = "apple";
  std::shared_ptr<TSearchThread> own = engine_->New_Search_Thread_Start(
      "", {}, "1", criteria, 1, TSearchDateRange{}, -1, 1, -1, 0, {},
      [&](TIndx_Search*, int32_t) {
        platform::Synchronize([] {});
        handed = true;
      },
      0, 2);
  ASSERT_TRUE(own);
  engine_.reset();
  EXPECT_TRUE(t->Finished());
  EXPECT_TRUE(own->Finished());
  EXPECT_TRUE(handed.load());
  EXPECT_EQ(results_, std::vector<bool>{true});
  // Their completions were queued for the main thread; the engine's own do
  // nothing now that it is gone.
  dispatcher_->RunPending();
}

}  // namespace
