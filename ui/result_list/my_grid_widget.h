// TMyGridWidget: the drawing part of the result list, the grid control that
// TMyGrid (the data part) drives through TMyGridView. It keeps the grid's
// geometry (row and column counts, per-row heights, column widths, the top
// row, the current row), paints the header, the result cells with their
// hits, the detail line or thumbnail under each row in detail view and the
// message shown instead of a result, and turns mouse clicks into sort,
// selection and open requests of the data part. While it has the keyboard
// focus a frame in the highlight colour runs around its rows.
//
// Column widths follow the font: the widths the data part sets are those of
// the designed 8-point font and grow with the font's line height, a date
// column is never narrower than a whole date and time in the font, and the
// last column takes whatever width the others leave. A width the user drags
// is kept as dragged.
//
// Only the rows in view are painted; before a paint, the first row in view
// that is not cached (or lacks its detail cell in detail view) is asked for
// through the data part's OnLoadRows, whose fill repaints when it is done.
// Thumbnails of picture and video rows come from a TThumbnailLoader and are
// cached for one screenful of detail rows, oldest dropped first.
//
// GUI thread only.
#pragma once

#include <QAbstractScrollArea>
#include <QColor>
#include <QIcon>
#include <QImage>
#include <QPixmap>

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <vector>

#include "engine/results/my_grid.h"
#include "engine/results/my_grid_view.h"
#include "ui/result_list/hit_pieces.h"
#include "ui/result_list/thumbnail_loader.h"

class TMyGridWidget : public QAbstractScrollArea, public TMyGridView {
  Q_OBJECT

 public:
  explicit TMyGridWidget(QWidget* Parent = nullptr);
  ~TMyGridWidget() override;

  // The data part drawn (not owned; null draws nothing).
  void SetGrid(TMyGrid* Grid);
  TMyGrid* Grid() const { return grid_; }

  // The colour of hit colour N (from 1); unset: a light yellow.
  std::function<QColor(int32_t N)> HighlightColor;
  // The icon of a row whose IconIndex is 100 or more (IconIndex - 100).
  std::function<QIcon(int32_t Index)> SystemIcon;

  // ---- TMyGridView ----
  void SetGridSize(int32_t RowCount, int32_t ColCount, int32_t FixedRows) override;
  void SetColumnWidth(int32_t Col, int32_t Width) override;
  void SetRowHeight(int32_t Row, int32_t Height) override;
  int32_t RowHeight(int32_t Row) const override;
  void SetTopRow(int32_t Row) override;
  void SetCurrentRow(int32_t Row) override;
  int32_t VisibleRowCount() const override;
  void UpdateScrollRange() override;
  void Repaint() override;
  void ClearThumbnails() override;

  // ---- geometry (viewport coordinates) ----
  int32_t RowCount() const { return row_count_; }
  int32_t ColCount() const { return static_cast<int32_t>(col_widths_.size()); }
  int32_t FixedRows() const { return fixed_rows_; }
  int32_t TopRow() const { return top_row_; }
  int32_t CurrentRow() const { return current_row_; }
  int32_t ColumnWidth(int32_t Col) const;
  // The rectangle of a cell in view; empty when it is out of view.
  QRect CellRect(int32_t Row, int32_t Col) const;
  // The row and column under a point; -1 when none.
  int32_t RowAt(int Y) const;
  int32_t ColAt(int X) const;
  // The detail area under a result row (the snippet's or the thumbnail's).
  QRect DetailArea(int32_t Row) const;
  int32_t ThumbCacheLimit() const { return thumb_cache_limit_; }
  size_t ThumbCacheSize() const { return thumb_cache_.size(); }

  // Sizes of the detail view's thumbnail area.
  static constexpr int kThumbWidth = 112;
  static constexpr int kThumbHeight = 49;
  // Snippet lines under a row.
  static constexpr size_t kSnippetLines = 3;

 protected:
  void paintEvent(QPaintEvent* Event) override;
  void resizeEvent(QResizeEvent* Event) override;
  void scrollContentsBy(int Dx, int Dy) override;
  void mousePressEvent(QMouseEvent* Event) override;
  void mouseMoveEvent(QMouseEvent* Event) override;
  void mouseReleaseEvent(QMouseEvent* Event) override;
  void mouseDoubleClickEvent(QMouseEvent* Event) override;
  void keyPressEvent(QKeyEvent* Event) override;
  void changeEvent(QEvent* Event) override;
  // The list shows that it has the keyboard by a frame in the highlight
  // colour around its rows (see paintEvent).
  void focusInEvent(QFocusEvent* Event) override;
  void focusOutEvent(QFocusEvent* Event) override;

 private:
  struct TThumb {
    int32_t Row = 0;
    QImage Image;  // null: the picture could not be read
  };

  void LoadMissingRows();
  void DrawCell(QPainter& P, int32_t Row, int32_t Col, const QRect& Rect, bool Selected);
  void DrawHeaderCell(QPainter& P, int32_t Col, const QRect& Rect);
  void DrawRow(QPainter& P, int32_t Row, bool Selected);
  // Draws pieces from the area's left + 5, top + 5 on.
  void DrawPieces(QPainter& P, const TTextPieces& Pieces, const QRect& Area, int Top,
                  const QColor& Background, const QColor& Text);
  void RequestThumbnail(QPainter& P, int32_t Row, const QRect& Area, const std::string& Path);
  void ThumbnailReady(int32_t Row, const QImage& Image);
  void TrimThumbnailCache();
  QColor HitColor(uint8_t Color) const;
  // The left edge of grid column Col, counted without the horizontal scroll.
  int ColumnLeft(int32_t Col) const;
  int ScrollX() const;
  // The column edge near X in the header (for resizing); -1 when none.
  int32_t ResizeEdgeAt(QPoint Pos) const;
  void NoteViewToGrid();
  // The widths in view (col_widths_) from the set and dragged widths, the
  // font and the viewport's width.
  void LayOutColumns();

  TMyGrid* grid_ = nullptr;
  int32_t row_count_ = 0;
  int32_t fixed_rows_ = 0;
  std::vector<int32_t> col_widths_;   // in view
  std::vector<int32_t> set_widths_;   // as the data part set them
  std::vector<int32_t> user_widths_;  // as the user dragged them; -1: not dragged
  std::vector<int32_t> row_heights_;
  int32_t top_row_ = 1;
  int32_t current_row_ = -1;
  std::vector<QPixmap> header_images_;
  std::vector<QPixmap> type_images_;

  std::deque<TThumb> thumb_cache_;
  int32_t thumb_cache_limit_ = 1;
  std::unique_ptr<TThumbnailLoader> thumbs_;

  int32_t resizing_col_ = -1;
  int resize_start_x_ = 0;
  int resize_start_width_ = 0;
  bool resized_ = false;
};
