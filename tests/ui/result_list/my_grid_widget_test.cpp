// The result list's drawing part, painted into images: only the rows in view
// are asked for (and fetched again after a scroll), hits are painted in their
// colours, the no-result page is grey text that ignores clicks, header clicks
// sort (and a click after a column resize does not), and a picture row in
// detail view gets its framed thumbnail from the thumbnail thread.
#include "ui/result_list/my_grid_widget.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <QScrollBar>
#include <QTest>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "engine/results/result_to_grid.h"
#include "test_support/qt_app.h"
#include "test_support/qt_wait.h"
#include "test_support/temp_dir.h"

namespace {

const QColor kRed(255, 0, 0);
const QColor kGreen(0, 255, 0);

class GridWidgetTest : public ::testing::Test {
 protected:
  GridWidgetTest()
      : grid_(
            nullptr, &widget_,
            [this](int32_t Row) {
              loads_.push_back({Row, grid_.TopRow(), grid_.VisibleRowCount()});
              Fill();
              return true;
            },
            [this](int32_t Id, bool Descending) {
              sorts_.push_back({Id, Descending});
              return sort_ok_;
            }) {}

  void SetUp() override {
    deskseek::test::QtApp();
    widget_.resize(760, 300);
    widget_.show();
    widget_.SetGrid(&grid_);
    widget_.HighlightColor = [](int32_t N) { return N == 1 ? kRed : kGreen; };
    MakeResultColumns(0, ids_, map_);
  }
  void TearDown() override { widget_.SetGrid(nullptr); }

  // A mixed result of Rows rows, shown.
  void Load(int32_t Rows, bool Detail = false) {
    grid_.LoadResult(0, Detail, ids_, map_, Rows, true);
    grid_.UpdateRowHeights();
    widget_.UpdateScrollRange();
    grid_.UnlockDraw();
  }
  // A document row: title, date, file name, folder.
  static CellRecStrArr DocCells(const std::string& Title, std::vector<THitRec> Hits = {}) {
    CellRecStrArr c;
    c[0] = MakeCell(Title, std::move(Hits));
    c[1] = MakeCell("01-02-2023 10:00:00", THitList{});
    c[2] = MakeCell("file.txt", THitList{});
    c[3] = MakeCell("/home/u", THitList{});
    return c;
  }
  // What the search thread's fill does: the rows in view that are missing.
  void Fill() {
    const int32_t top = grid_.TopRow();
    for (int32_t r = top; r <= std::min(top + grid_.VisibleRowCount(), grid_.ResultRowCount()); ++r)
      if (!grid_.IsRowLoaded(r)) grid_.SetRow(r, 1, 0, DocCells("row " + std::to_string(r)), 4);
  }
  QImage Paint() {
    QImage image(widget_.viewport()->size(), QImage::Format_RGB32);
    image.fill(Qt::magenta);
    widget_.viewport()->render(&image);
    return image;
  }
  static int Count(const QImage& Image, const QRect& Area, const QColor& Color) {
    int n = 0;
    for (int y = std::max(Area.top(), 0); y <= std::min(Area.bottom(), Image.height() - 1); ++y)
      for (int x = std::max(Area.left(), 0); x <= std::min(Area.right(), Image.width() - 1); ++x)
        if (Image.pixelColor(x, y) == Color) ++n;
    return n;
  }
  int TextWidth(const QString& Text) const {
    return widget_.viewport()->fontMetrics().horizontalAdvance(Text);
  }
  int TextHeight() const { return widget_.viewport()->fontMetrics().height(); }

  struct LoadCall {
    int32_t row, top, visible;
  };
  // The application exists before the widget.
  bool app_ = (deskseek::test::QtApp(), true);
  TMyGridWidget widget_;
  TMyGrid grid_;
  TColumnMapTable ids_{}, map_{};
  std::vector<LoadCall> loads_;
  std::vector<std::pair<int32_t, bool>> sorts_;
  bool sort_ok_ = true;
};

TEST_F(GridWidgetTest, OnlyTheRowsInViewAreAskedForAndFetched) {
  Load(1000);
  const int32_t visible = widget_.VisibleRowCount();
  ASSERT_GT(visible, 3);
  ASSERT_LT(visible, 20);
  Paint();
  ASSERT_EQ(loads_.size(), 1u);
  EXPECT_EQ(loads_[0].row, 1);
  EXPECT_EQ(loads_[0].visible, visible);
  EXPECT_TRUE(grid_.IsRowLoaded(visible));
  EXPECT_FALSE(grid_.IsRowLoaded(visible + 2));
  Paint();
  EXPECT_EQ(loads_.size(), 1u);  // everything in view is cached

  widget_.verticalScrollBar()->setValue(499);  // top row 500
  EXPECT_EQ(grid_.TopRow(), 500);
  Paint();
  ASSERT_EQ(loads_.size(), 2u);
  EXPECT_EQ(loads_[1].row, 500);
  EXPECT_EQ(loads_[1].top, 500);
  EXPECT_TRUE(grid_.IsRowLoaded(500));
  EXPECT_FALSE(grid_.IsRowLoaded(499));
  EXPECT_FALSE(grid_.IsRowLoaded(520));
}

TEST_F(GridWidgetTest, HitsArePaintedInTheirColoursAndTheRestIsPlain) {
  Load(3);
  // "budget" in colour 1, "plan" in colour 2.
  grid_.SetRow(1, 1, 0, DocCells("budget for plan", {{1, 6, 1}, {12, 4, 2}}), 4);
  grid_.SetRow(2, 1, 0, DocCells("budget"), 4);
  grid_.SetRow(3, 1, 0, DocCells("other"), 4);
  const QImage image = Paint();
  const QRect cell = widget_.CellRect(1, 2);
  ASSERT_FALSE(cell.isNull());
  const int top = cell.top() + 5;
  const QRect budget(cell.left() + 5, top, TextWidth("budget"), TextHeight());
  const QRect middle(budget.right() + 1, top, TextWidth(" for "), TextHeight());
  const QRect plan(middle.right() + 1, top, TextWidth("plan"), TextHeight());
  EXPECT_GT(Count(image, budget, kRed), budget.width() * budget.height() / 2);
  EXPECT_EQ(Count(image, budget, kGreen), 0);
  EXPECT_EQ(Count(image, middle, kRed) + Count(image, middle, kGreen), 0);
  EXPECT_GT(Count(image, plan, kGreen), plan.width() * plan.height() / 2);
  // Row 2 has the same word without hits: nothing highlighted.
  const QRect row2 = widget_.CellRect(2, 2);
  EXPECT_EQ(Count(image, row2, kRed), 0);
}

TEST_F(GridWidgetTest, TheNoResultPageIsGreyTextAndIgnoresClicks) {
  Load(3);
  grid_.ShowMessageText(kNoResultsMessage);
  const QImage image = Paint();
  const QRect text(20, 20, TextWidth(kNoResultsMessage), TextHeight());
  EXPECT_GT(Count(image, text, QColor(128, 128, 128)), 0);
  EXPECT_EQ(Count(image, QRect(0, 0, 450, 19), QColor(Qt::white)), 450 * 19);
  QTest::mouseClick(widget_.viewport(), Qt::LeftButton, {}, QPoint(100, 5));
  EXPECT_TRUE(sorts_.empty());
  EXPECT_TRUE(loads_.empty());
}

TEST_F(GridWidgetTest, HeaderClicksSortAndAReleaseAfterAColumnResizeDoesNot) {
  Load(3);
  Fill();
  const QRect title = widget_.CellRect(0, 2);
  const int32_t title_id = grid_.Columns()[1].FieldId;
  QTest::mouseClick(widget_.viewport(), Qt::LeftButton, {}, title.center());
  QTest::mouseClick(widget_.viewport(), Qt::LeftButton, {}, title.center());
  EXPECT_EQ(sorts_, (std::vector<std::pair<int32_t, bool>>{{title_id, true}, {title_id, false}}));
  EXPECT_EQ(grid_.SortColumn(), 2);
  EXPECT_FALSE(grid_.SortDescending());

  sort_ok_ = false;
  const QRect date = widget_.CellRect(0, 4);
  QTest::mouseClick(widget_.viewport(), Qt::LeftButton, {}, date.center());
  EXPECT_EQ(grid_.SortColumn(), 2);  // refused: the state stays

  // Dragging the right edge of the title column resizes it; no sort.
  const int width = widget_.ColumnWidth(2);
  const QPoint edge(title.right() + 1, title.center().y());
  QTest::mousePress(widget_.viewport(), Qt::LeftButton, {}, edge);
  QMouseEvent move(QEvent::MouseMove, QPointF(edge + QPoint(30, 0)),
                   QPointF(widget_.viewport()->mapToGlobal(edge + QPoint(30, 0))), Qt::NoButton,
                   Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(widget_.viewport(), &move);
  QTest::mouseRelease(widget_.viewport(), Qt::LeftButton, {}, edge + QPoint(30, 0));
  EXPECT_EQ(widget_.ColumnWidth(2), width + 30);
  EXPECT_EQ(sorts_.size(), 3u);
}

TEST_F(GridWidgetTest, ColumnsFollowTheFontAndTheLastOneTakesTheRest) {
  const QString date = "16-12-2026 01:23:45";
  auto total = [this] {
    int sum = 0;
    for (int32_t c = 0; c < widget_.ColCount(); ++c) sum += widget_.ColumnWidth(c);
    return sum;
  };
  // The mixed result's date column is grid column 4.
  for (int points : {9, 16}) {
    SCOPED_TRACE(points);
    QFont font = widget_.font();
    font.setPointSize(points);
    widget_.setFont(font);
    widget_.resize(1280, 300);
    Load(5);
    Paint();
    // The whole date and time fit beside the cell's margins.
    EXPECT_GE(widget_.ColumnWidth(4), TextWidth(date) + 10);
    // No gap right of the last column.
    if (points == 9) {
      EXPECT_EQ(total(), widget_.viewport()->width());
    }
    EXPECT_GE(total(), widget_.viewport()->width());
    if (points == 16) {
      EXPECT_GT(widget_.ColumnWidth(2), 250);  // the title grew with the font
    }
  }
  // A wider window widens the last column only.
  const int title = widget_.ColumnWidth(2);
  widget_.resize(1900, 300);
  EXPECT_EQ(total(), widget_.viewport()->width());
  EXPECT_EQ(widget_.ColumnWidth(2), title);
}

TEST_F(GridWidgetTest, APictureRowInDetailViewGetsAFramedThumbnailFromTheThread) {
  TempDir tmp;
  const std::string picture = tmp.str() + "blue.png";
  QImage blue(400, 300, QImage::Format_RGB32);
  blue.fill(Qt::blue);
  ASSERT_TRUE(blue.save(QString::fromStdString(picture)));

  Load(2, true);
  grid_.UpdateRowHeights();
  widget_.UpdateScrollRange();
  // A picture row: its category's cells, then the detail cell (the path).
  const size_t n = static_cast<size_t>(ids_[4][0]);
  CellRecStrArr cells;
  for (size_t k = 0; k < n; ++k) cells[k] = MakeCell("x", THitList{});
  cells[n] = MakeCell(picture, THitList{});
  grid_.SetRow(1, 5, 0, cells, static_cast<uint8_t>(n + 1));
  grid_.SetRow(2, 1, 0, DocCells("doc"), 4);
  Paint();
  ASSERT_TRUE(deskseek::test::WaitUntil([this] { return widget_.ThumbCacheSize() == 1u; }));
  const QImage image = Paint();
  const QRect area = widget_.DetailArea(1);
  ASSERT_FALSE(area.isNull());
  EXPECT_EQ(image.pixelColor(area.left() - 1, area.top() - 1), QColor(Qt::black));
  EXPECT_EQ(image.pixelColor(area.left() + TMyGridWidget::kThumbWidth, area.top() + 10),
            QColor(Qt::black));
  // 400 x 300 scaled into 112 x 49: 65 x 49, drawn at the area's corner.
  EXPECT_EQ(image.pixelColor(area.left() + 10, area.top() + 10), QColor(Qt::blue));
  EXPECT_NE(image.pixelColor(area.left() + 80, area.top() + 10), QColor(Qt::blue));
}

}  // namespace
