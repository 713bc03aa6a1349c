#include "ui/preview/preview_pane.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>
#include <QTextFragment>

#include <chrono>
#include <filesystem>

#include "engine/common/indx_types.h"
#include "engine/readback/doc_fields.h"
#include "engine/results/doc_action_value.h"
#include "platform/main_dispatcher.h"
#include "test_support/qt_app.h"
#include "test_support/recording_launcher.h"
#include "test_support/temp_dir.h"

namespace {

using namespace std::chrono_literals;

TDocView Doc(int Category, const std::string& Name, std::string Text) {
  TDocView v;
  v.DocRec.Category = static_cast<uint8_t>(Category);
  v.DocRec.Name = Name;
  v.Text = std::move(Text);
  return v;
}

struct TAnchor {
  QString Name;
  QString Text;
  QColor Background;
};

std::vector<TAnchor> Anchors(const QTextDocument& Doc) {
  std::vector<TAnchor> out;
  for (QTextBlock b = Doc.begin(); b.isValid(); b = b.next())
    for (auto it = b.begin(); !it.atEnd(); ++it) {
      const QTextFragment f = it.fragment();
      if (f.isValid() && f.charFormat().isAnchor())
        out.push_back(
            {f.charFormat().anchorNames().value(0), f.text(), f.charFormat().background().color()});
    }
  return out;
}

class PreviewPaneTest : public ::testing::Test {
 protected:
  void SetUp() override {
    deskseek::test::QtApp();
    dispatcher_ = std::make_shared<platform::QueueDispatcher>();
    platform::InstallMainDispatcher(dispatcher_);
    TMyDocDeps deps;
    deps.Conf.TempDir = temp_.str();
    deps.Value = [](const TDocView& V, int K, std::string& T, double& N, double& E) {
      GetDocActionValue(V, K, T, N, E);
    };
    deps.Launcher = launcher_;
    deps.HitColors = {QColor(255, 255, 0), QColor(0, 255, 0), QColor(0, 0, 255)};
    pane_ = std::make_unique<TPreviewPane>(nullptr, std::move(deps));
    pane_->resize(600, 500);
    pane_->show();
    // The empty header: as high as its title and buttons need, at least 28.
    empty_head_ = pane_->Header()->height();
    ASSERT_GE(empty_head_, 28);
  }
  void TearDown() override {
    pane_.reset();
    platform::InstallMainDispatcher(nullptr);
  }
  // Serves the preview thread's steps until it has ended.
  bool WaitIdle() {
    return platform::WaitServingMainThread([this] { return !pane_->PreviewThreadRunning(); }, 60s);
  }
  QString ViewText() const { return pane_->View()->toPlainText(); }

  TempDir temp_;
  std::shared_ptr<platform::QueueDispatcher> dispatcher_;
  std::shared_ptr<RecordingLauncher> launcher_ = std::make_shared<RecordingLauncher>();
  std::unique_ptr<TPreviewPane> pane_;
  int empty_head_ = 0;
};

TEST(PreviewPiecesTest, PiecesOfAtMostTenThousandBytes) {
  const struct {
    size_t Length;
    size_t Pieces;
  } table[] = {{0, 0}, {1, 1}, {10000, 1}, {10001, 2}, {25000, 3}, {30000, 3}};
  for (const auto& c : table)
    EXPECT_EQ(PreviewPieces(std::string(c.Length, 'a'), 0, c.Length).size(), c.Pieces);
  // A cut never splits a character or a CR LF.
  std::string text(9999, 'a');
  text += "\xC3\xA4" + std::string(5, 'b');
  EXPECT_EQ(PreviewPieces(text, 0, text.size()), (std::vector<size_t>{0, 9999}));
  std::string crlf(9999, 'a');
  crlf += "\r\n" + std::string(5, 'b');
  EXPECT_EQ(PreviewPieces(crlf, 0, crlf.size()), (std::vector<size_t>{0, 9999}));
}

TEST_F(PreviewPaneTest, ATextWithoutHitsIsAddedInThreePieces) {
  std::string text(25000, 'x');
  text[12345] = '\n';
  pane_->ShowFullDoc(Doc(icDocuments, "/a.txt", text), kShowDocSelect, {}, CellRecStrArr{}, 0, 0);
  ASSERT_TRUE(WaitIdle());
  EXPECT_EQ(pane_->TextStepCount(), 3);
  EXPECT_EQ(ViewText().size(), 25000);
  EXPECT_EQ(pane_->View()->document()->blockCount(), 2);
  EXPECT_FALSE(pane_->CitationsBar()->isVisibleTo(pane_.get()));
  EXPECT_TRUE(Anchors(*pane_->View()->document()).empty());
  EXPECT_EQ(pane_->View()->contextMenuPolicy(), Qt::CustomContextMenu);
}

TEST_F(PreviewPaneTest, OneAnchorPerHitAndTheCitationsBarStepsThroughThem) {
  std::string text(25000, '.');
  const std::vector<THitRec> hits{{1, 4, 1}, {12001, 4, 2}, {24001, 4, 13}};
  for (const THitRec& h : hits) text.replace(static_cast<size_t>(h.Pos - 1), 4, "word");
  pane_->ShowFullDoc(Doc(icDocuments, "/a.txt", text), kShowDocSelect, hits, CellRecStrArr{}, 0,
                     5000);
  ASSERT_TRUE(WaitIdle());
  // No text before a hit at position 1; 11,996 bytes between hits are two
  // pieces; 996 bytes after the last.
  EXPECT_EQ(pane_->TextStepCount(), 5);
  EXPECT_EQ(ViewText().toStdString(), text);
  const std::vector<TAnchor> anchors = Anchors(*pane_->View()->document());
  ASSERT_EQ(anchors.size(), 3u);
  // The first hit lies before the row's first-hit position: unnamed; the
  // later ones are named FirstHit.
  EXPECT_EQ(anchors[0].Name, "hit1");
  EXPECT_EQ(anchors[1].Name, "FirstHit");
  EXPECT_EQ(anchors[2].Name, "FirstHit");
  for (const TAnchor& a : anchors) EXPECT_EQ(a.Text, "word");
  EXPECT_EQ(anchors[0].Background, QColor(255, 255, 0));
  EXPECT_EQ(anchors[1].Background, QColor(0, 255, 0));
  EXPECT_EQ(anchors[2].Background, QColor(255, 255, 0));  // colour 13 wraps to 1 of 3
  const auto& checkpoints = pane_->Checkpoints();
  ASSERT_EQ(checkpoints.size(), 3u);
  EXPECT_EQ(checkpoints[0].Position, 0);
  EXPECT_EQ(checkpoints[1].Position, 12000);
  EXPECT_EQ(checkpoints[2].Position, 24000);

  EXPECT_TRUE(pane_->CitationsBar()->isVisibleTo(pane_.get()));
  EXPECT_EQ(pane_->CitationsScrollBar()->maximum(), 2);
  // Shown at the checkpoint named FirstHit.
  EXPECT_EQ(pane_->CurrentCheckpoint(), 1);
  pane_->NextHit();
  EXPECT_EQ(pane_->CurrentCheckpoint(), 2);
  EXPECT_EQ(pane_->View()->textCursor().position(), 24000);
  pane_->NextHit();
  EXPECT_EQ(pane_->CurrentCheckpoint(), 2);
  pane_->PreviousHit();
  pane_->PreviousHit();
  EXPECT_EQ(pane_->CurrentCheckpoint(), 0);
  EXPECT_EQ(pane_->View()->textCursor().position(), 0);
  pane_->CitationsScrollBar()->setValue(1);
  EXPECT_EQ(pane_->View()->textCursor().position(), 12000);
}

TEST_F(PreviewPaneTest, FirstHitPositionZeroNamesEveryHit) {
  const std::string text = "alpha beta gamma";
  pane_->ShowFullDoc(Doc(icDocuments, "/a.txt", text), kShowDocSelect, {{7, 4, 1}, {12, 5, 1}},
                     CellRecStrArr{}, 0, 0);
  ASSERT_TRUE(WaitIdle());
  const auto anchors = Anchors(*pane_->View()->document());
  ASSERT_EQ(anchors.size(), 2u);
  EXPECT_EQ(anchors[0].Name, "FirstHit");
  EXPECT_EQ(anchors[1].Name, "FirstHit");
  EXPECT_EQ(pane_->CurrentCheckpoint(), 0);
  // The detail panel shows the item; its lines set the header's height.
  EXPECT_EQ(pane_->Detail()->Labels().size(), 5u);
  EXPECT_EQ(pane_->Header()->height(), 5 * 17 + pane_->Detail()->ActionsPanel()->height() + 8);
}

TEST_F(PreviewPaneTest, MessagesForNoItemAndForAnEmptyText) {
  pane_->ShowFullDoc(TDocView(), kShowDocSelect, {}, CellRecStrArr{}, 0, 0);
  EXPECT_FALSE(pane_->PreviewThreadRunning());
  EXPECT_EQ(ViewText(), "\n     There is no item selected to preview.");
  EXPECT_EQ(pane_->Header()->height(), empty_head_);
  pane_->ShowFullDoc(Doc(icDocuments, "/a.txt", "  \t "), kShowDocSelect, {}, CellRecStrArr{}, 0,
                     0);
  ASSERT_TRUE(WaitIdle());
  EXPECT_EQ(ViewText(), "\n     Quick preview is not available for the selected item.");
}

TEST_F(PreviewPaneTest, APictureShowsItsThumbnailScaledToTheView) {
  const std::string path = temp_.str() + "big picture.png";
  QImage image(4000, 3000, QImage::Format_RGB32);
  image.fill(Qt::red);
  ASSERT_TRUE(image.save(QString::fromStdString(path)));
  pane_->ShowFullDoc(Doc(icPictures, path, ""), kShowDocSelect, {}, CellRecStrArr{}, 0, 0);
  ASSERT_TRUE(WaitIdle());
  QTextCursor cursor(pane_->View()->document());
  bool found = false;
  for (QTextBlock b = pane_->View()->document()->begin(); b.isValid(); b = b.next())
    for (auto it = b.begin(); !it.atEnd(); ++it)
      if (it.fragment().charFormat().isImageFormat()) {
        const QTextImageFormat f = it.fragment().charFormat().toImageFormat();
        EXPECT_LE(f.width(), pane_->View()->viewport()->width());
        EXPECT_LE(f.height(), pane_->View()->viewport()->height());
        EXPECT_GT(f.width(), 0);
        found = true;
      }
  EXPECT_TRUE(found);
  // The same item once its file is gone is shown like a text item.
  std::filesystem::remove(path);
  pane_->ShowFullDoc(Doc(icPictures, path, "caption text"), kShowDocSelect, {}, CellRecStrArr{}, 0,
                     0);
  ASSERT_TRUE(WaitIdle());
  EXPECT_EQ(ViewText(), "caption text");
}

TEST_F(PreviewPaneTest, AnOpenedRowRunsTheDefaultActionAndLeavesTheView) {
  pane_->ShowFullDoc(Doc(icDocuments, "/home/u/a b.txt", "text"), kShowDocOpen, {}, CellRecStrArr{},
                     0, 0);
  ASSERT_TRUE(WaitIdle());
  ASSERT_EQ(launcher_->Commands().size(), 1u);
  EXPECT_EQ(launcher_->Commands()[0], (std::vector<std::string>{"xdg-open", "/home/u/a b.txt"}));
  EXPECT_EQ(ViewText(), "\n     There is no item selected to preview.");
}

// A big page opens on its first hit as soon as that hit's piece is in, while
// the rest is still being added, and the hit is drawn in the text's own font.
TEST_F(PreviewPaneTest, TheViewShowsItsFirstHitBeforeTheRestIsInAndInTheTextsFont) {
  std::string text;
  for (int line = 0; line < 300; ++line) text += "line of text " + std::to_string(line) + "\r\n";
  const int32_t at = static_cast<int32_t>(text.size()) + 1;
  text += "needle and more";
  for (int line = 0; line < 60000; ++line) text += "the long rest of the page\r\n";
  pane_->ShowFullDoc(Doc(icDocuments, "/big.html", text), kShowDocSelect, {{at, 6, 1}},
                     CellRecStrArr{}, 0, 0);
  const auto hit_placed = [this] {
    for (const auto& c : pane_->Checkpoints())
      if (c.Name == "FirstHit") return true;
    return false;
  };
  ASSERT_TRUE(platform::WaitServingMainThread(
      [&] { return hit_placed() && pane_->TextStepCount() >= 2; }, 60s));
  ASSERT_TRUE(pane_->PreviewThreadRunning()) << "the page was filled before it could be looked at";
  QTextCursor cursor(pane_->View()->document());
  cursor.setPosition(pane_->Checkpoints()[0].Position);
  EXPECT_TRUE(
      pane_->View()->viewport()->rect().contains(pane_->View()->cursorRect(cursor).center()));
  EXPECT_GT(pane_->View()->verticalScrollBar()->value(), 0);

  const std::vector<TAnchor> anchors = Anchors(*pane_->View()->document());
  ASSERT_EQ(anchors.size(), 1u);
  QTextCharFormat hit, plain;
  for (QTextBlock b = pane_->View()->document()->begin(); b.isValid(); b = b.next())
    for (auto it = b.begin(); !it.atEnd(); ++it)
      (it.fragment().charFormat().isAnchor() ? hit : plain) = it.fragment().charFormat();
  EXPECT_EQ(hit.fontPointSize(), plain.fontPointSize());
  EXPECT_EQ(hit.fontFamilies(), plain.fontFamilies());
  EXPECT_EQ(hit.fontWeight(), plain.fontWeight());
  ASSERT_TRUE(WaitIdle());
}

// The main thread waits for the old preview thread while that thread waits
// for the main thread to run its next step: the wait serves the step, so a
// new document (and the pane's end) never deadlocks, and the old fill stops.
TEST_F(PreviewPaneTest, ChangingTheDocumentDuringAFillStopsTheOldFill) {
  pane_->ShowFullDoc(Doc(icDocuments, "/long.txt", std::string(3000000, 'o')), kShowDocSelect, {},
                     CellRecStrArr{}, 0, 0);
  // Let the old thread add a few pieces; it then waits on its next step.
  for (int i = 0; i < 4; ++i) dispatcher_->ServeFor(100ms);
  ASSERT_TRUE(pane_->PreviewThreadRunning());
  pane_->ShowFullDoc(Doc(icDocuments, "/short.txt", "second"), kShowDocSelect, {}, CellRecStrArr{},
                     0, 0);
  ASSERT_TRUE(WaitIdle());
  EXPECT_EQ(ViewText(), "second");
  // A fill still running when the pane goes away ends with it.
  pane_->ShowFullDoc(Doc(icDocuments, "/long.txt", std::string(3000000, 'o')), kShowDocSelect, {},
                     CellRecStrArr{}, 0, 0);
  dispatcher_->ServeFor(100ms);
  pane_.reset();
  SUCCEED();
}

// An empty search (or a source change) shows the empty page: a fill still
// running for the old row stops, and the detail panel lets the old document
// go (no lines squeezed into the header, no buttons acting on it).
TEST_F(PreviewPaneTest, TheEmptyPageStopsARunningFillAndEmptiesTheDetailPanel) {
  CellRecStrArr cells{};
  cells[kColumnTitle - 1].Text = "Long";
  cells[kColumnFileName - 1].Text = "long.txt";
  pane_->ShowFullDoc(Doc(icDocuments, "/long.txt", std::string(3000000, 'o')), kShowDocSelect, {},
                     cells, 0, 0);
  for (int i = 0; i < 4; ++i) dispatcher_->ServeFor(100ms);
  ASSERT_TRUE(pane_->PreviewThreadRunning());
  ASSERT_FALSE(pane_->Detail()->Labels().empty());
  ASSERT_FALSE(pane_->Detail()->ShownActions().empty());

  pane_->ShowFullDocWin(false);
  EXPECT_FALSE(pane_->PreviewThreadRunning());
  // Nothing of the old fill arrives later.
  for (int i = 0; i < 4; ++i) dispatcher_->ServeFor(50ms);
  EXPECT_EQ(ViewText(), "\n     There is no item selected to preview.");
  EXPECT_EQ(pane_->Header()->height(), empty_head_);
  EXPECT_TRUE(pane_->Detail()->Labels().empty());
  EXPECT_TRUE(pane_->Detail()->ShownActions().empty());
  for (int32_t code = 1; code <= kItemActionCount; ++code)
    EXPECT_TRUE(pane_->Detail()->FindAction(code)->isHidden()) << code;
  EXPECT_FALSE(pane_->Detail()->DoAction(iaDeleteFile));
  EXPECT_FALSE(pane_->Detail()->DoAction(iaOpenFile));
  EXPECT_TRUE(launcher_->Commands().empty());
}

// Without a main-thread dispatcher the steps would run on the preview
// thread and touch the widgets there: the pane fills the view itself.
TEST_F(PreviewPaneTest, WithoutADispatcherThePaneFillsTheViewItself) {
  platform::InstallMainDispatcher(nullptr);
  pane_->ShowFullDoc(Doc(icDocuments, "/a.txt", "plain words"), kShowDocSelect, {{7, 5, 1}},
                     CellRecStrArr{}, 0, 0);
  EXPECT_FALSE(pane_->PreviewThreadRunning());
  EXPECT_EQ(ViewText(), "plain words");
  EXPECT_EQ(Anchors(*pane_->View()->document()).size(), 1u);
}

// The window keeps the bottom pane's head in view: the pane reports its
// head's height (header and citations bar) whenever it changes.
TEST_F(PreviewPaneTest, TheHeadHeightFollowsTheShownItemAndIsReported) {
  QSignalSpy changed(pane_.get(), &TPreviewPane::HeadChanged);
  std::string text(100, '.');
  text.replace(10, 4, "word");
  pane_->ShowFullDoc(Doc(icDocuments, "/a.txt", text), kShowDocSelect, {{11, 4, 1}},
                     CellRecStrArr{}, 0, 0);
  ASSERT_TRUE(WaitIdle());
  QCoreApplication::processEvents();
  ASSERT_TRUE(pane_->CitationsBar()->isVisibleTo(pane_.get()));
  EXPECT_EQ(pane_->HeadHeight(), pane_->Header()->height() + pane_->CitationsBar()->height());
  EXPECT_GT(pane_->Header()->height(), 28);
  const int reported = static_cast<int>(changed.count());
  EXPECT_GT(reported, 0);
  pane_->ShowFullDocWin(false);
  QCoreApplication::processEvents();
  EXPECT_EQ(pane_->HeadHeight(), pane_->Header()->height());
  EXPECT_GE(pane_->HeadHeight(), 28);
  EXPECT_GT(changed.count(), reported);
}

// The title and the buttons at the header's right are whole on the screen,
// with a row shown and with none (the empty header was once cut to half of
// their height).
TEST_F(PreviewPaneTest, TheHeadersTitleAndButtonsAreWholeWithAndWithoutARow) {
  auto whole = [&](const char* state) {
    QCoreApplication::processEvents();
    for (const char* name : {"PreviewTitle", "ShowRight", "PreviewClose"}) {
      QWidget* w = pane_->findChild<QWidget*>(name);
      ASSERT_NE(w, nullptr) << name;
      EXPECT_EQ(w->visibleRegion().boundingRect().size(), w->size()) << state << " " << name;
      EXPECT_GE(w->height(), w->sizeHint().height()) << state << " " << name;
    }
  };
  pane_->ShowFullDocWin(false);
  whole("no row");
  pane_->ShowFullDoc(Doc(icDocuments, "/a.txt", "some text"), kShowDocSelect, {}, CellRecStrArr{},
                     0, 0);
  ASSERT_TRUE(WaitIdle());
  whole("a row");
  pane_->ShowFullDocWin(false);
  whole("no row again");
}

TEST(PaneLimitsTest, ARightPaneLeavesFiveHundredPixels) {
  int window = 700;
  EXPECT_EQ(RightPaneWidth(window, 300, 4), 196);
  EXPECT_EQ(window, 700);
  EXPECT_EQ(RightPaneWidth(window, 150, 4), 150);
  window = 600;
  EXPECT_EQ(RightPaneWidth(window, 300, 4), 150);
  EXPECT_EQ(window, 654);
  EXPECT_TRUE(RightPaneWidthAllowed(800, 300));
  EXPECT_FALSE(RightPaneWidthAllowed(800, 301));
}

TEST(PaneLimitsTest, ABottomPaneKeepsItsViewAndTheResultList) {
  const TPaneHeights h{600, 50, 100, 300};
  const struct {
    int Height;
    bool DryRun;
    bool Fits;
    int PaneHeight;
    int WindowGrow;
  } table[] = {
      {-1, false, true, 300, 0},    // the current height fits
      {300, true, true, -1, 0},     // a dry run changes nothing
      {500, true, false, -1, 0},    // too little result list left
      {500, false, false, 450, 0},  // shrunk to leave 100 pixels above
      {120, false, false, 131, 0},  // at least 31 pixels of view under the head
      {131, true, true, -1, 0},
  };
  for (const auto& c : table) {
    const TPaneFit fit = CheckPanel7Height(h, c.Height, c.DryRun);
    EXPECT_EQ(fit.Fits, c.Fits) << c.Height;
    EXPECT_EQ(fit.PaneHeight, c.PaneHeight) << c.Height;
    EXPECT_EQ(fit.WindowGrow, c.WindowGrow) << c.Height;
  }
  // A result area too small for both: the pane takes its minimum and the
  // window grows so that the result list keeps 100 pixels.
  const TPaneFit grow = CheckPanel7Height({250, 50, 100, 150}, -1, false);
  EXPECT_FALSE(grow.Fits);
  EXPECT_EQ(grow.PaneHeight, 131);
  EXPECT_EQ(grow.WindowGrow, 100 - 50 + (131 - 150));
  // Room enough above, too little view: the window grows by what the result
  // list lacks once the pane has its minimum.
  const TPaneFit minimum = CheckPanel7Height({250, 50, 100, 100}, -1, false);
  EXPECT_FALSE(minimum.Fits);
  EXPECT_EQ(minimum.PaneHeight, 131);
  EXPECT_EQ(minimum.WindowGrow, 100 - (250 - 131 - 50));
}

}  // namespace
