/*
 * Paints the rows that a TMyGrid supplies and passes clicks and keys back to it. Painting, hit
 * testing and scrolling all work from the same state: row heights, col_widths_, top_row_ and the
 * horizontal scroll position. SetGridSize resets that state, so widths and heights have to be set
 * after it, and UpdateScrollRange has to follow once the heights are known. Code that moves
 * top_row_ also calls NoteViewToGrid, which tells the data part which rows are in view. While
 * drawing, paintEvent asks for a missing row and for thumbnails; when they arrive, another paint
 * finds them.
 */
#include "ui/result_list/my_grid_widget.h"

#include <QApplication>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>
#include <QScrollBar>
#include <QStyle>

#include <algorithm>

#include "engine/readback/doc_fields.h"
#include "engine/results/result_columns.h"
#include "ui/result_list/qt_text_measure.h"

namespace {

const QColor kNavy(0, 0, 128);
const QColor kBlue(0, 0, 255);
const QColor kGrey(128, 128, 128);
constexpr int kResizeGrip = 3;
constexpr const char* kNotAvailable = "[N/A]";
constexpr const char* kItemUnavailable = "Item is unavailable";

// Draws Text with its top-left corner at (X, Y).
void TextAt(QPainter& P, int X, int Y, const QString& Text) {
  P.drawText(X, Y + P.fontMetrics().ascent(), Text);
}

// HitsLen is a length in bytes, so it is divided by the record size; a negative length counts as 0
// and the vector's own size caps the result. The span points into the cell's hit storage, so the
// cell must outlive it.
THitSpan SpanOf(const TCellRec& Cell) {
  if (!Cell.Hits) return {};
  const size_t n =
      std::min(static_cast<size_t>(std::max(Cell.HitsLen, 0)) / sizeof(THitRec), Cell.Hits->size());
  return THitSpan{Cell.Hits->data(), n};
}

// Replaces line breaks and tabs one for one with blanks, so a text keeps its length and is drawn
// on a single line.
QString Displayed(const std::string& Text) {
  QString s = QString::fromUtf8(Text.data(), static_cast<qsizetype>(Text.size()));
  for (QChar& c : s)
    if (c == u'\n' || c == u'\r' || c == u'\t') c = u' ';
  return s;
}

// The header images: 2 sorted ascending, 3 descending, 4 the relevance mark.
std::vector<QPixmap> MakeHeaderImages() {
  // Five slots let the image number serve as the index; slots 0 and 1 stay null pixmaps.
  std::vector<QPixmap> images(5);
  for (int k = 2; k <= 4; ++k) {
    QPixmap pm(12, 16);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(k == 4 ? QColor(0, 128, 0) : kGrey);
    if (k == 2) p.drawPolygon(QPolygon({QPoint(2, 11), QPoint(10, 11), QPoint(6, 5)}));
    if (k == 3) p.drawPolygon(QPolygon({QPoint(2, 5), QPoint(10, 5), QPoint(6, 11)}));
    if (k == 4) p.drawRect(3, 2, 5, 14);
    p.end();
    images[static_cast<size_t>(k)] = pm;
  }
  return images;
}

// The type images by index: mail 5 and 14, favourites 9, history 10,
// contacts 13; the rest a plain file.
std::vector<QPixmap> MakeTypeImages(const QStyle* Style) {
  std::vector<QPixmap> images(15);
  for (size_t k = 0; k < images.size(); ++k) {
    QStyle::StandardPixmap sp = QStyle::SP_FileIcon;
    if (k == 5 || k == 14) sp = QStyle::SP_MessageBoxInformation;
    if (k == 9) sp = QStyle::SP_DirLinkIcon;
    if (k == 10) sp = QStyle::SP_BrowserReload;
    if (k == 13) sp = QStyle::SP_DialogYesButton;
    images[k] = Style->standardIcon(sp).pixmap(16, 16);
  }
  return images;
}

}  // namespace

TMyGridWidget::TMyGridWidget(QWidget* Parent) : QAbstractScrollArea(Parent) {
  setObjectName("ResultGrid");
  setFocusPolicy(Qt::StrongFocus);
  // Without tracking, move events come only while a button is down, and mouseMoveEvent could not
  // show the resize cursor over a header edge.
  viewport()->setMouseTracking(true);
  viewport()->setAutoFillBackground(false);
  header_images_ = MakeHeaderImages();
  type_images_ = MakeTypeImages(style());
  const QScreen* screen = QGuiApplication::primaryScreen();
  const int screen_height = screen ? screen->geometry().height() : 768;
  // The division rounds down and the 1 added makes room for a row shown in part; it also keeps the
  // limit at 1 or more. With no screen, a height of 768 is assumed.
  thumb_cache_limit_ = screen_height / kDetailRowHeight + 1;
  // The horizontal bar counts pixels, the vertical one rows.
  horizontalScrollBar()->setSingleStep(20);
  verticalScrollBar()->setSingleStep(1);
}

TMyGridWidget::~TMyGridWidget() {
  // The loader's callback captures this widget, so the loader is stopped before the members go.
  if (thumbs_) thumbs_->Stop();
}

void TMyGridWidget::SetGrid(TMyGrid* Grid) {
  // Cached pictures are keyed by row number alone and the loader's visibility test holds the old
  // grid's pointer, so neither can serve another grid. The geometry stays as it was until
  // SetGridSize is called.
  if (thumbs_) thumbs_->Stop();
  thumbs_.reset();
  thumb_cache_.clear();
  grid_ = Grid;
  if (!grid_) return;
  thumbs_ = std::make_unique<TThumbnailLoader>(
      this, QSize(kThumbWidth, kThumbHeight),
      [grid = grid_](int32_t Row) { return grid->IsRowVisible(Row); },
      [this](int32_t Row, const QImage& Image) { ThumbnailReady(Row, Image); });
  NoteViewToGrid();
}

// ---- TMyGridView ----

void TMyGridWidget::SetGridSize(int32_t RowCount, int32_t ColCount, int32_t FixedRows) {
  // Puts the geometry back to defaults: columns 64 wide, no dragged widths, rows at list height,
  // the view at the first row below the header. The current row survives only if its number still
  // exists. A row count of 0 also brings the fixed rows down to 0.
  row_count_ = std::max(RowCount, 0);
  fixed_rows_ = std::clamp(FixedRows, 0, row_count_);
  col_widths_.assign(static_cast<size_t>(std::max(ColCount, 0)), 64);
  set_widths_ = col_widths_;
  user_widths_.assign(col_widths_.size(), -1);
  row_heights_.assign(static_cast<size_t>(row_count_), kListRowHeight);
  top_row_ = fixed_rows_;
  if (current_row_ >= row_count_) current_row_ = -1;
  UpdateScrollRange();
  NoteViewToGrid();
  viewport()->update();
}

void TMyGridWidget::SetColumnWidth(int32_t Col, int32_t Width) {
  if (Col < 0 || Col >= ColCount()) return;
  set_widths_[static_cast<size_t>(Col)] = std::max(Width, 0);
  // A width from the data part replaces one the user dragged earlier.
  user_widths_[static_cast<size_t>(Col)] = -1;
  LayOutColumns();
  UpdateScrollRange();
  viewport()->update();
}

// A dragged width is taken as it is; otherwise, in a result, columns from 2 on are scaled by the
// font. With a line height of 16 the scale is 16 / 13, so a set width of 100 becomes 123. In
// message mode the set widths are not scaled.
void TMyGridWidget::LayOutColumns() {
  const size_t n = col_widths_.size();
  if (n == 0) return;
  const QFontMetrics fm = viewport()->fontMetrics();
  // The designed widths fit the 8-point font, 13 pixels a line.
  const double scale = std::max(1.0, fm.height() / 13.0);
  static const std::vector<TMyCol> kNoColumns;
  const std::vector<TMyCol>& columns = grid_ ? grid_->Columns() : kNoColumns;
  const bool result = grid_ && !grid_->MessageMode();
  int others = 0;
  for (size_t c = 0; c < n; ++c) {
    int w = set_widths_[c];
    if (user_widths_[c] >= 0) {
      w = user_widths_[c];
    } else if (result && c >= 2) {
      // "%" and "Type" hold pictures of fixed sizes; the text columns grow.
      w = static_cast<int>(w * scale + 0.5);
      // Grid column c shows data column c - 1 from c = 2 on; data column 0 has no grid column and
      // is drawn by DrawRow as the detail cell.
      const size_t k = c - 1;
      if (k < columns.size() && columns[k].FieldId == kColumnDate)
        w = std::max(w, fm.horizontalAdvance(QStringLiteral("00-00-0000 00:00:00")) + 12);
    }
    col_widths_[c] = w;
    if (c + 1 < n) others += w;
  }
  // With a viewport of 800 and 600 taken by the others, the last column is at least 200 wide, even
  // if it was dragged narrower. When the others already exceed the viewport, it keeps its own
  // width.
  col_widths_[n - 1] = std::max(col_widths_[n - 1], viewport()->width() - others);
}

void TMyGridWidget::SetRowHeight(int32_t Row, int32_t Height) {
  if (Row < 0 || Row >= row_count_) return;
  // Only stores the height; the caller brings the scroll range up to date with UpdateScrollRange.
  // At least 1 pixel a row means that loops walking down from top_row_ reach the viewport's foot
  // instead of running through the whole list.
  row_heights_[static_cast<size_t>(Row)] = std::max(Height, 1);
}

int32_t TMyGridWidget::RowHeight(int32_t Row) const {
  if (Row < 0 || Row >= row_count_) return 0;
  return row_heights_[static_cast<size_t>(Row)];
}

int32_t TMyGridWidget::ColumnWidth(int32_t Col) const {
  if (Col < 0 || Col >= ColCount()) return 0;
  return col_widths_[static_cast<size_t>(Col)];
}

void TMyGridWidget::SetTopRow(int32_t Row) {
  const int32_t top = std::clamp(Row, fixed_rows_, std::max(fixed_rows_, row_count_ - 1));
  top_row_ = top;
  QScrollBar* bar = verticalScrollBar();
  // An unblocked setValue would come back through scrollContentsBy and set top_row_ a second time.
  // The bar counts from the first scrolling row: with one fixed row, top row 5 is bar value 4.
  const QSignalBlocker block(bar);
  bar->setValue(top_row_ - fixed_rows_);
  NoteViewToGrid();
  viewport()->update();
}

void TMyGridWidget::SetCurrentRow(int32_t Row) {
  // A fixed row or a number out of range clears the selection.
  if (Row < fixed_rows_ || Row >= row_count_) {
    current_row_ = -1;
    viewport()->update();
    return;
  }
  current_row_ = Row;
  // With top row 10 and 8 whole rows in view, rows 10 to 17 leave the view alone, while row 18
  // becomes the top row. The minimum of 1 keeps the top row counted as in view when the viewport
  // is too low for a whole row.
  if (Row < top_row_ || Row > top_row_ + std::max(VisibleRowCount(), 1) - 1) SetTopRow(Row);
  viewport()->update();
}

// Counts whole rows only. In a viewport 100 high with a header of 20 and rows of 25, three rows
// end at 45, 70 and 95; the fourth would end at 120 and is left out.
int32_t TMyGridWidget::VisibleRowCount() const {
  int y = 0;
  for (int32_t r = 0; r < fixed_rows_; ++r) y += RowHeight(r);
  const int h = viewport()->height();
  int32_t n = 0;
  for (int32_t r = top_row_; r < row_count_; ++r) {
    y += RowHeight(r);
    if (y > h) break;
    ++n;
  }
  return n;
}

void TMyGridWidget::UpdateScrollRange() {
  int fixed = 0;
  for (int32_t r = 0; r < fixed_rows_; ++r) fixed += RowHeight(r);
  const int avail = viewport()->height() - fixed;
  // Walks up from the last row to find the smallest top row from which the rest fits whole, since
  // heights may differ by row. With 101 rows, 1 of them fixed, and room for 10, k stops at 90, so
  // max_top is 91 and the bar runs from 0 to 90.
  int32_t k = row_count_ - 1;
  int acc = 0;
  while (k >= fixed_rows_ && acc + RowHeight(k) <= avail) {
    acc += RowHeight(k);
    --k;
  }
  const int32_t max_top = std::max(fixed_rows_, k + 1);
  QScrollBar* bar = verticalScrollBar();
  {
    const QSignalBlocker block(bar);
    bar->setRange(0, std::max(0, max_top - fixed_rows_));
    bar->setPageStep(std::max(1, VisibleRowCount()));
    bar->setValue(top_row_ - fixed_rows_);
  }
  // The bar has limited its own value, but with its signals blocked top_row_ has to be pulled back
  // here, for instance after the viewport grew.
  if (top_row_ > max_top) {
    top_row_ = max_top;
    NoteViewToGrid();
  }
  int total = 0;
  for (int32_t w : col_widths_) total += w;
  QScrollBar* hbar = horizontalScrollBar();
  // This bar is not blocked: a shorter range can change its value and call scrollContentsBy, which
  // reads top_row_ from the vertical bar. The two must agree by now, so the vertical part comes
  // first.
  hbar->setRange(0, std::max(0, total - viewport()->width()));
  hbar->setPageStep(std::max(1, viewport()->width()));
}

void TMyGridWidget::Repaint() {
  NoteViewToGrid();
  viewport()->update();
}

void TMyGridWidget::ClearThumbnails() {
  // Cached pictures know only their row number and would turn up beside other results once the
  // rows change. The loader itself is kept for later requests.
  if (thumbs_) thumbs_->Stop();
  thumb_cache_.clear();
}

// ---- geometry ----

int TMyGridWidget::ScrollX() const {
  return horizontalScrollBar()->value();
}

int TMyGridWidget::ColumnLeft(int32_t Col) const {
  int x = 0;
  // A Col past the end gives the total width of the columns.
  for (int32_t c = 0; c < Col && c < ColCount(); ++c) x += col_widths_[static_cast<size_t>(c)];
  return x;
}

// Returns a null rectangle for a row above top_row_ or below the viewport, but does not test the
// horizontal position, which paintEvent checks itself. A row cut off at the bottom still gets its
// full height.
QRect TMyGridWidget::CellRect(int32_t Row, int32_t Col) const {
  if (Row < 0 || Row >= row_count_ || Col < 0 || Col >= ColCount()) return {};
  int y = 0;
  if (Row < fixed_rows_) {
    for (int32_t r = 0; r < Row; ++r) y += RowHeight(r);
  } else {
    if (Row < top_row_) return {};
    for (int32_t r = 0; r < fixed_rows_; ++r) y += RowHeight(r);
    for (int32_t r = top_row_; r < Row; ++r) {
      y += RowHeight(r);
      if (y > viewport()->height()) return {};
    }
  }
  if (y > viewport()->height()) return {};
  return QRect(ColumnLeft(Col) - ScrollX(), y, ColumnWidth(Col), RowHeight(Row));
}

// Fixed rows are tested first because they do not scroll. A row's lower bound belongs to the next
// row: with a header of 18, Y = 17 gives row 0 and Y = 18 gives top_row_.
int32_t TMyGridWidget::RowAt(int Y) const {
  if (Y < 0) return -1;
  int y = 0;
  for (int32_t r = 0; r < fixed_rows_; ++r) {
    y += RowHeight(r);
    if (Y < y) return r;
  }
  for (int32_t r = top_row_; r < row_count_; ++r) {
    y += RowHeight(r);
    if (Y < y) return r;
    if (y > viewport()->height()) break;
  }
  return -1;
}

int32_t TMyGridWidget::ColAt(int X) const {
  int x = -ScrollX();
  for (int32_t c = 0; c < ColCount(); ++c) {
    x += col_widths_[static_cast<size_t>(c)];
    // The second test can fail only for a point left of the first column. A column of width 0 is
    // never hit.
    if (X < x) return X >= x - col_widths_[static_cast<size_t>(c)] ? c : -1;
  }
  return -1;
}

QRect TMyGridWidget::DetailArea(int32_t Row) const {
  const QRect row_rect = CellRect(Row, 0);
  if (row_rect.isNull() || ColCount() < 1) return {};
  // The area normally starts at column 2; 12 pixels is the left edge when there are fewer than
  // three columns or column 2 is scrolled out of view.
  int left = 12;
  if (ColCount() > 2) {
    const int x2 = ColumnLeft(2) - ScrollX();
    if (x2 + ColumnWidth(2) > 0 && x2 < viewport()->width()) left = x2;
  }
  const int32_t last = ColCount() - 1;
  int right = ColumnLeft(last) + ColumnWidth(last) - ScrollX();
  if (right <= 0 || ColumnLeft(last) - ScrollX() >= viewport()->width())
    right = viewport()->width() - left;
  // The first 25 pixels of the row belong to its cells and the next 50 to the detail. A row at 100
  // gets 125 to 174, as a QRect built from two points includes both corners, hence the - 1 on
  // each.
  const int top = row_rect.top() + 25;
  return QRect(QPoint(left, top), QPoint(right - 1, top + 50 - 1));
}

// Tests right edges, 3 pixels to either side: an edge at 120 is caught from 117 to 123. Where
// edges lie close together the leftmost one wins.
int32_t TMyGridWidget::ResizeEdgeAt(QPoint Pos) const {
  if (fixed_rows_ == 0 || Pos.y() < 0 || Pos.y() >= RowHeight(0)) return -1;
  int x = -ScrollX();
  for (int32_t c = 0; c < ColCount(); ++c) {
    x += col_widths_[static_cast<size_t>(c)];
    if (std::abs(Pos.x() - x) <= kResizeGrip) return c;
  }
  return -1;
}

// Has to run after a change of top_row_, of the row heights or of the viewport's height, because
// the visible row count depends on all three.
void TMyGridWidget::NoteViewToGrid() {
  if (!grid_) return;
  grid_->NoteTopRow(top_row_);
  grid_->NoteVisibleRowCount(VisibleRowCount());
}

// ---- painting ----

QColor TMyGridWidget::HitColor(uint8_t Color) const {
  if (HighlightColor) return HighlightColor(Color);
  return QColor(255, 255, 176);
}

// Runs inside a paint and asks for one row at most; later gaps are found by the paints that
// follow. The range goes one row past the whole rows to take in a row cut off at the bottom: top
// row 10 with 8 visible checks 10 to 18. Row 0 is the header and is never asked for.
void TMyGridWidget::LoadMissingRows() {
  if (!grid_ || grid_->MessageMode() || !grid_->OnLoadRows()) return;
  const int32_t first = std::max<int32_t>(top_row_, 1);
  const int32_t last = std::min(row_count_ - 1, top_row_ + VisibleRowCount());
  const bool detail = grid_->DetailView();
  for (int32_t r = first; r <= last; ++r) {
    if (!grid_->IsRowLoaded(r) || (detail && !grid_->RowHasDetail(r))) {
      grid_->OnLoadRows()(r);
      return;
    }
  }
}

void TMyGridWidget::paintEvent(QPaintEvent*) {
  QPainter p(viewport());
  // The viewport does not fill its own background, so this clears the space beside and below the
  // rows. It comes before the lock test, so a locked grid shows as empty.
  p.fillRect(viewport()->rect(), palette().color(QPalette::Base));
  if (!grid_ || grid_->DrawLocked()) return;
  LoadMissingRows();
  const int h = viewport()->height();
  const int w = viewport()->width();
  auto paint_row = [&](int32_t r) {
    const bool selected = r == current_row_ && r >= fixed_rows_;
    for (int32_t c = 0; c < ColCount(); ++c) {
      const QRect rect = CellRect(r, c);
      if (rect.isNull() || rect.right() < 0 || rect.left() >= w) continue;
      p.save();
      p.setClipRect(rect);
      DrawCell(p, r, c, rect, selected);
      p.restore();
    }
    // Has to follow the cells: the detail area crosses several columns, and the cells' background
    // fills would cover it.
    if (r >= fixed_rows_ && !grid_->MessageMode()) DrawRow(p, r, selected);
  };
  for (int32_t r = 0; r < fixed_rows_; ++r) paint_row(r);
  int y = 0;
  for (int32_t r = 0; r < fixed_rows_; ++r) y += RowHeight(r);
  for (int32_t r = top_row_; r < row_count_ && y < h; ++r) {
    paint_row(r);
    y += RowHeight(r);
  }
  if (hasFocus()) {
    p.setClipping(false);
    // Drawn last so that no cell covers it. A pen of 2 on a rectangle inset by 1 fills the two
    // outermost pixels.
    p.setPen(QPen(palette().color(QPalette::Highlight), 2));
    p.setBrush(Qt::NoBrush);
    p.drawRect(viewport()->rect().adjusted(1, 1, -1, -1));
  }
}

void TMyGridWidget::focusInEvent(QFocusEvent* Event) {
  QAbstractScrollArea::focusInEvent(Event);
  // The frame depends on hasFocus, so a change of focus needs a repaint.
  viewport()->update();
}

void TMyGridWidget::focusOutEvent(QFocusEvent* Event) {
  QAbstractScrollArea::focusOutEvent(Event);
  viewport()->update();
}

// Lays the pieces end to end, measuring the same converted string that is drawn so that
// backgrounds meet without gaps. Highlighted text is black even on a selected row, whose plain
// text is white. Nothing is clipped here; the callers set the clip.
void TMyGridWidget::DrawPieces(QPainter& P, const TTextPieces& Pieces, const QRect& Area, int Top,
                               const QColor& Background, const QColor& Text) {
  const TQtTextMeasure measure(P.font());
  const int height = P.fontMetrics().height();
  int x = Area.left() + 5;
  for (const TTextPiece& piece : Pieces) {
    const QString s = Displayed(piece.Text);
    const int width = P.fontMetrics().horizontalAdvance(s);
    const QColor bg = piece.Highlight ? HitColor(piece.Color) : Background;
    P.fillRect(QRect(x, Top, width, height), bg);
    P.setPen(piece.Highlight ? QColor(Qt::black) : Text);
    TextAt(P, x, Top, s);
    x += width;
  }
}

void TMyGridWidget::DrawCell(QPainter& P, int32_t Row, int32_t Col, const QRect& Rect,
                             bool Selected) {
  // The message is drawn by the first cell alone, and this test comes before the header's because
  // the message also sits in row 0.
  if (grid_->MessageMode()) {
    if (Row != 0 || Col != 0) return;
    P.fillRect(Rect, Qt::white);
    P.setPen(kGrey);
    TextAt(P, Rect.left() + 20, Rect.top() + 20, QString::fromStdString(grid_->Message()));
    return;
  }
  if (Row == 0) {
    DrawHeaderCell(P, Col, Rect);
    return;
  }
  // A row still to be loaded stays blank in the background colour.
  if (!grid_->IsRowLoaded(Row)) return;
  const bool detail = grid_->DetailView();
  const QColor bg = Selected ? kNavy : QColor(Qt::white);
  const QColor fg = Selected ? QColor(Qt::white) : (detail ? kBlue : QColor(Qt::black));
  P.fillRect(Rect, bg);
  if (Col == 0) {
    P.drawPixmap(Rect.left(), Rect.top() + 3, header_images_[4]);
    return;
  }
  if (Col == 1) {
    // Below 100 the number indexes type_images_; from 100 on it is a system icon, so 105 asks
    // SystemIcon for 5. Negative numbers and those from 15 to 99 draw no picture.
    const int32_t icon = grid_->GetRowIcon(Row);
    QPixmap pm;
    if (icon < 100) {
      if (icon >= 0 && static_cast<size_t>(icon) < type_images_.size())
        pm = type_images_[static_cast<size_t>(icon)];
    } else if (SystemIcon) {
      pm = SystemIcon(icon - 100).pixmap(16, 16);
    }
    if (!pm.isNull()) P.drawPixmap(Rect.left() + 6, Rect.top() + 3, pm);
    return;
  }
  int32_t category = 0;
  bool not_available = false;
  TCellRecStr cell;
  grid_->GetCell(Row, Col - 1, category, not_available, cell);
  const TQtTextMeasure measure(P.font());
  const auto& columns = grid_->Columns();
  const int width = Rect.width();
  const bool folder = static_cast<size_t>(Col - 1) < columns.size() &&
                      columns[static_cast<size_t>(Col - 1)].FieldId == kColumnFolder;
  TTextPieces pieces;
  // The order of the cases matters: a folder with text is shortened as a path, then comes other
  // text or the not-available mark, and an empty cell of category 0 says that the item is
  // unavailable. Other empty cells keep just their background. The mark gets no hits, since those
  // belong to the cell's own text.
  if (!cell.Text.empty() && folder) {
    pieces = PathPieces(measure, cell.Text, width, -5, SpanOf(cell));
  } else if (!cell.Text.empty() || not_available) {
    const std::string text = not_available ? std::string(kNotAvailable) : cell.Text;
    pieces = CellTextPieces(measure, text, width, -5, not_available ? THitSpan{} : SpanOf(cell));
  } else if (category == 0) {
    pieces = CellTextPieces(measure, kItemUnavailable, width, -5, {});
  } else {
    return;
  }
  DrawPieces(P, pieces, Rect, Rect.top() + 5, bg, fg);
}

void TMyGridWidget::DrawHeaderCell(QPainter& P, int32_t Col, const QRect& Rect) {
  P.fillRect(Rect, palette().color(QPalette::Button));
  P.setPen(Qt::black);
  QString title;
  int x = Rect.left() + 5;
  if (Col == 0) {
    title = "%";
    x = Rect.left() + 1;
  } else if (Col == 1) {
    title = "Type";
  } else if (static_cast<size_t>(Col - 1) < grid_->Columns().size()) {
    title = QString::fromStdString(grid_->Columns()[static_cast<size_t>(Col - 1)].Title);
  }
  TextAt(P, x, Rect.top() + 2, title);
  if (Col == grid_->SortColumn()) {
    // The arrow goes right behind the title, so its place follows the title's width in the current
    // font.
    const int ax = Rect.left() + 5 + P.fontMetrics().horizontalAdvance(title) + (Col == 0 ? 0 : 1);
    P.drawPixmap(ax, Rect.top() - 1, header_images_[grid_->SortDescending() ? 3 : 2]);
  }
  // The order gives the raised look: a black outline, then white over its left and top sides, then
  // grey just inside the right and bottom, where the black stays. drawRect covers one pixel more
  // than the rectangle's size, hence the - 1.
  const int l = Rect.left(), t = Rect.top(), r = Rect.left() + Rect.width(),
            b = Rect.top() + Rect.height();
  P.setPen(Qt::black);
  P.drawRect(QRect(l, t, Rect.width() - 1, Rect.height() - 1));
  P.setPen(Qt::white);
  P.drawLine(l, t, l, b - 1);
  P.drawLine(l, t, r - 1, t);
  P.setPen(kGrey);
  P.drawLine(l + 1, b - 2, r - 2, b - 2);
  P.drawLine(r - 2, b - 2, r - 2, t - 2);
}

void TMyGridWidget::DrawRow(QPainter& P, int32_t Row, bool Selected) {
  if (grid_->DrawLocked() || !grid_->DetailView()) return;
  const QColor bg = Selected ? kNavy : QColor(Qt::white);
  const QColor fg = Selected ? QColor(Qt::white) : QColor(Qt::black);
  int32_t category = 0;
  bool not_available = false;
  TCellRecStr cell;
  grid_->GetCell(Row, 0, category, not_available, cell);
  if (cell.Text.empty() || category == 0) return;
  QRect area = DetailArea(Row);
  if (area.isNull()) return;
  P.save();
  // For these two categories the detail cell holds the path of the file to picture, not a snippet.
  if (category == 4 || category == 5) {
    area.setWidth(kThumbWidth);
    area.setHeight(kThumbHeight);
    P.setPen(Qt::black);
    P.setBrush(Qt::NoBrush);
    // The frame lies one pixel outside the picture on all sides, so a 112 by 49 picture does not
    // cover it.
    P.drawRect(area.adjusted(-1, -1, 0, 0));
    RequestThumbnail(P, Row, area, cell.Text);
    P.restore();
    return;
  }
  P.setClipRect(area);
  THitSpan hits = SpanOf(cell);
  if (hits.Count > 0) --hits.Count;  // the last record marks the snippet's end
  const TQtTextMeasure measure(P.font());
  const std::vector<TTextPieces> lines =
      SnippetLines(measure, cell.Text, area.width(), -5, kSnippetLines, hits);
  // Lines follow each other by the font's height: at 13 pixels, three lines end 44 below the
  // area's top, within its 50. The clip cuts off what a larger font pushes further down.
  int y = area.top() + 5;
  for (const TTextPieces& line : lines) {
    DrawPieces(P, line, area, y, bg, fg);
    y += P.fontMetrics().height();
  }
  P.restore();
}

// ---- thumbnails ----

void TMyGridWidget::RequestThumbnail(QPainter& P, int32_t Row, const QRect& Area,
                                     const std::string& Path) {
  // A cached entry ends the search even when its image is null, so an unreadable file is not
  // requested again. Until a picture arrives, repaints may request the same row again;
  // ThumbnailReady drops the duplicates.
  for (const TThumb& t : thumb_cache_) {
    if (t.Row != Row) continue;
    if (!t.Image.isNull()) P.drawImage(Area.topLeft(), t.Image);
    return;
  }
  if (thumbs_) thumbs_->Request(Row, Path);
}

void TMyGridWidget::TrimThumbnailCache() {
  // Stops one below the limit to leave room for the picture about to be added: a limit of 20
  // leaves 19.
  while (!thumb_cache_.empty() && static_cast<int32_t>(thumb_cache_.size()) >= thumb_cache_limit_)
    thumb_cache_.pop_front();
}

void TMyGridWidget::ThumbnailReady(int32_t Row, const QImage& Image) {
  TrimThumbnailCache();
  // The row may have been scrolled away while its picture was being read; such a picture is
  // dropped and requested again when the row is next painted.
  if (!grid_ || !grid_->IsRowVisible(Row)) return;
  // A row asked for again while its first picture was on its way keeps one.
  for (const TThumb& t : thumb_cache_)
    if (t.Row == Row) return;
  // A picture that could not be read is cached too (it draws nothing), so it
  // is not read again at every paint.
  thumb_cache_.push_back(TThumb{Row, Image});
  viewport()->update();
}

// ---- events ----

void TMyGridWidget::resizeEvent(QResizeEvent* Event) {
  QAbstractScrollArea::resizeEvent(Event);
  // The widths come first, because UpdateScrollRange adds them up for the horizontal range and the
  // last column depends on the new viewport width.
  LayOutColumns();
  UpdateScrollRange();
  NoteViewToGrid();
  if (grid_) grid_->Refresh();
}

void TMyGridWidget::changeEvent(QEvent* Event) {
  QAbstractScrollArea::changeEvent(Event);
  if (Event->type() == QEvent::FontChange) {
    LayOutColumns();
    UpdateScrollRange();
    viewport()->update();
  }
}

void TMyGridWidget::scrollContentsBy(int, int) {
  // The pixel offsets are ignored, since the vertical bar counts rows; the top row is read from
  // the bar and the whole viewport repainted. A horizontal scroll comes here too and needs that
  // repaint.
  top_row_ = std::clamp(fixed_rows_ + verticalScrollBar()->value(), fixed_rows_,
                        std::max(fixed_rows_, row_count_ - 1));
  NoteViewToGrid();
  viewport()->update();
}

void TMyGridWidget::mousePressEvent(QMouseEvent* Event) {
  setFocus();
  const QPoint pos = Event->position().toPoint();
  if (!grid_ || grid_->DrawLocked() || grid_->MessageMode() || Event->button() != Qt::LeftButton)
    return;
  // An edge takes priority over anything else under the pointer. The start position and width are
  // kept for mouseMoveEvent to work from.
  const int32_t edge = ResizeEdgeAt(pos);
  if (edge >= 0) {
    resizing_col_ = edge;
    resize_start_x_ = pos.x();
    resize_start_width_ = ColumnWidth(edge);
    return;
  }
  const int32_t row = RowAt(pos.y());
  // The test for row 1 or more keeps row 0 from being selected even when no row is fixed. The
  // widget and the data part are each told of the new row.
  if (row >= fixed_rows_ && row >= 1 && ColAt(pos.x()) >= 0) {
    SetCurrentRow(row);
    grid_->SelectRow(row);
  }
}

void TMyGridWidget::mouseMoveEvent(QMouseEvent* Event) {
  const QPoint pos = Event->position().toPoint();
  if (resizing_col_ >= 0) {
    // Measured from the start of the drag, so rounding or the minimum never builds up between
    // moves. A column of 100 grabbed at x = 300 is 140 wide at 340, and at 150 it stops at 5 and
    // recovers when the pointer returns.
    user_widths_[static_cast<size_t>(resizing_col_)] =
        std::max(5, resize_start_width_ + pos.x() - resize_start_x_);
    LayOutColumns();
    UpdateScrollRange();
    viewport()->update();
    return;
  }
  viewport()->setCursor(ResizeEdgeAt(pos) >= 0 ? Qt::SplitHCursor : Qt::ArrowCursor);
}

void TMyGridWidget::mouseReleaseEvent(QMouseEvent* Event) {
  const QPoint pos = Event->position().toPoint();
  if (resizing_col_ >= 0) {
    // Releasing the mouse after a column resize does not sort.
    resizing_col_ = -1;
    return;
  }
  if (!grid_ || grid_->DrawLocked() || grid_->MessageMode() || Event->button() != Qt::LeftButton)
    return;
  // A click within the grip of an edge does not sort, even if nothing was dragged.
  if (ResizeEdgeAt(pos) >= 0) return;
  const int32_t col = ColAt(pos.x());
  if (col < 0 || fixed_rows_ == 0 || RowAt(pos.y()) != 0) return;
  if (grid_->HeaderClicked(col)) viewport()->update();
}

void TMyGridWidget::mouseDoubleClickEvent(QMouseEvent* Event) {
  if (!grid_ || grid_->DrawLocked() || grid_->MessageMode() ||
      ResizeEdgeAt(Event->position().toPoint()) >= 0)
    return;
  const int32_t row = RowAt(Event->position().toPoint().y());
  // Leaves out both the header (0) and a point below the rows (-1).
  if (row > 0) grid_->OpenRow(row);
}

void TMyGridWidget::keyPressEvent(QKeyEvent* Event) {
  if (!grid_ || grid_->DrawLocked() || grid_->MessageMode() || row_count_ <= fixed_rows_) {
    QAbstractScrollArea::keyPressEvent(Event);
    return;
  }
  const int32_t page = std::max(1, VisibleRowCount());
  // With no current row, the keys move from the top row in view.
  int32_t row = current_row_ < fixed_rows_ ? top_row_ : current_row_;
  switch (Event->key()) {
    case Qt::Key_Up:
      --row;
      break;
    case Qt::Key_Down:
      ++row;
      break;
    case Qt::Key_PageUp:
      row -= page;
      break;
    case Qt::Key_PageDown:
      row += page;
      break;
    case Qt::Key_Home:
      row = fixed_rows_;
      break;
    case Qt::Key_End:
      row = row_count_ - 1;
      break;
    case Qt::Key_Return:
    case Qt::Key_Enter:
      if (current_row_ > 0) grid_->OpenRow(current_row_);
      return;
    default:
      QAbstractScrollArea::keyPressEvent(Event);
      return;
  }
  row = std::clamp(row, std::max<int32_t>(fixed_rows_, 1), row_count_ - 1);
  // Moving down, the new row should become the last one in view, whereas SetCurrentRow alone would
  // put it at the top. With top row 10 and a page of 8, going to row 18 sets the top row to 11,
  // and SetCurrentRow then finds the row in view.
  if (row >= top_row_ + page) SetTopRow(row - page + 1);
  SetCurrentRow(row);
  grid_->SelectRow(row);
}
