// TPreviewPane: the preview pane of the main window (object name "Panel7"):
// a header with the detail panel TMyDoc and the buttons "Show Bottom",
// "Show Right" and "Close" under the title "Item Preview", the citations
// bar (a scroll bar over the hits, with previous and next buttons), and a
// read-only QTextEdit with the stored text and its hits in the hit colours,
// or a picture's thumbnail. ShowFullDoc is the engine's show-document
// callback: it stops a running preview thread (waiting for it while serving
// its main-thread calls), then starts a TShowDocThread for the new document.
// The view scrolls to the hit it opens on as soon as that hit is in, not
// only when the whole text is.
// Every checkpoint of the view is a character position; each hit's text is
// an anchor (named "FirstHit" for the first hit after the row's first-hit
// position, else "hit<n>"), so checkpoint i belongs to hit i.
//
// The main window places the pane (bottom or right, with its splitter) and
// applies the size limits below; the pane reports its buttons as signals.
// Main thread only, except what TShowDocThread does.
#pragma once

#include <QColor>
#include <QImage>
#include <QTextCharFormat>
#include <QWidget>

#include <cstdint>
#include <memory>
#include <vector>

#include "ui/detail/my_doc.h"
#include "ui/preview/doc_to_show.h"
#include "ui/preview/preview_steps.h"
#include "ui/preview/show_doc_thread.h"

class QLabel;
class QMenu;
class QPushButton;
class QScrollBar;
class QTextEdit;
class QToolButton;
class QVBoxLayout;

// The pane's size limits: the result list keeps at least kMinResultList
// pixels above a bottom pane, whose view keeps kMinView pixels below its
// head; a right pane leaves kMinBesidePane pixels of window beside it; the
// action buttons need kMinActionsWidth.
inline constexpr int kMinResultList = 100;
inline constexpr int kMinView = 31;
inline constexpr int kMinBesidePane = 500;
inline constexpr int kMinActionsWidth = 150;

// The height and placement figures the bottom pane's limits depend on.
struct TPaneHeights {
  int ResultArea = 0;  // the result area's height (the pane inside it)
  int Above = 0;       // the criteria area's and the count bar's heights when visible
  int Head = 0;        // the citations bar's height when visible + the header's height
  int Pane = 0;        // the pane's current height
};
// What CheckPanel7Height decided: the result, the pane's new height (-1:
// unchanged) and how many pixels the window must grow (0: none).
struct TPaneFit {
  bool Fits = false;
  int PaneHeight = -1;
  int WindowGrow = 0;
};
// The bottom pane's limits: at least 31 pixels of view under its head, at
// least 100 pixels of result list above it. Height -1 = the current height;
// DryRun only tells whether Height fits.
TPaneFit CheckPanel7Height(const TPaneHeights& H, int Height, bool DryRun);
// A bottom pane moved to the right keeps its height as width unless fewer
// than 500 pixels of window would remain; then it gets window width - 500
// - splitter, and a window too narrow even for the action buttons' 150
// pixels is widened (WindowWidth is updated). The pane's new width.
int RightPaneWidth(int& WindowWidth, int PaneHeight, int SplitterThickness);
// A right pane's new width that leaves fewer than 500 pixels of window is
// refused.
bool RightPaneWidthAllowed(int WindowWidth, int PaneWidth);

class TPreviewPane : public QWidget, public TPreviewSteps {
  Q_OBJECT

 public:
  TPreviewPane(QWidget* Parent, TMyDocDeps Deps);
  ~TPreviewPane() override;

  // The engine's show-document callback: Hits pass to the pane.
  void ShowFullDoc(const TDocView& DocView, int32_t Kind, std::vector<THitRec> Hits,
                   const CellRecStrArr& Cells, int32_t Reserved, int32_t FirstHitPos);
  // Forgets the preview thread that ended.
  void ShowFullDocThreadDone(uint64_t Serial);
  // Grid row Row of Grid was selected: the detail panel shows what the list
  // holds of it at once (TMyDoc::ShowListRow), until its document is read.
  void ShowListRow(const TMyGrid& Grid, int32_t Row);
  // False: stops a running preview thread, empties the detail panel and
  // shows the empty message; True: shows a hidden pane.
  void ShowFullDocWin(bool Show);
  // Stops a running preview thread and waits for it.
  void StopPreviewThread();
  bool PreviewThreadRunning() const { return Thread_ != nullptr; }

  // ---- TPreviewSteps (main thread) ----
  bool DocToShow_First(const TDocToShow& Doc) override;
  void DocToShow_Last(bool FirstHitPlaced) override;
  void PreviewStep(int32_t Kind, const QString& Text, int32_t Para, int32_t Style) override;
  void PictureStep(const QImage& Thumbnail) override;

  // Scrolls the view to checkpoint Index (out of range: nothing); the
  // named one.
  void ScrollToCheckpoint(int Index);
  bool ScrollToNamedCheckpoint(const QString& Name);
  // The citations bar: one step to the next or previous hit.
  void NextHit();
  void PreviousHit();
  // Switches which of "Show Right" / "Show Bottom" is visible.
  void SetPlacedRight(bool Right);
  // The header's height plus the citations bar's when it is shown: what a
  // bottom pane keeps visible above its view.
  int HeadHeight() const;

  struct TCheckpoint {
    int Position = 0;
    QString Name;
  };
  const std::vector<TCheckpoint>& Checkpoints() const { return Checkpoints_; }
  int CurrentCheckpoint() const { return CurrentCheckpoint_; }
  TMyDoc* Detail() const { return Detail_; }
  QTextEdit* View() const { return View_; }
  QWidget* Header() const { return Header_; }
  QWidget* CitationsBar() const { return Citations_; }
  QScrollBar* CitationsScrollBar() const { return CitationsBar_; }
  const TDocToShow& DocToShow() const { return DocToShow_; }
  // The style sheet: 6 designed styles, then 2 x N hit styles.
  int StyleCount() const { return static_cast<int>(Styles_.size()); }
  const QTextCharFormat& Style(int Index) const { return Styles_[static_cast<size_t>(Index)]; }
  // Pieces added by text steps since the view was last cleared.
  int TextStepCount() const { return TextSteps_; }

 signals:
  void CloseClicked();
  // "Show Right" (true) or "Show Bottom" (false).
  void MoveClicked(bool ToRight);
  // The pane asks to be shown (with its splitter).
  void PaneShown();
  // HeadHeight changed (the header resized, the citations bar shown or
  // hidden).
  void HeadChanged();

 protected:
  bool eventFilter(QObject* Watched, QEvent* Event) override;

 private:
  void BuildStyles();
  void ClearView();
  void ShowContextMenu(const QPoint& At);

  TMyDocDeps Deps_;
  std::vector<QColor> HitColors_;
  std::vector<QTextCharFormat> Styles_;
  TDocToShow DocToShow_;
  std::unique_ptr<TShowDocThread> Thread_;
  uint64_t ThreadSerial_ = 0;
  QWidget* Header_;
  // The column of the title and the buttons at the header's right.
  QVBoxLayout* Side_;
  // Wanted, or the height the title and the buttons need when more.
  int HeaderHeight(int Wanted) const;
  TMyDoc* Detail_;
  QLabel* Title_;
  QPushButton* ShowBottom_;
  QPushButton* ShowRight_;
  QPushButton* Close_;
  QWidget* Citations_;
  QScrollBar* CitationsBar_;
  QToolButton* PrevHit_;
  QToolButton* NextHit_;
  QTextEdit* View_;
  QMenu* ContextMenu_;
  std::vector<TCheckpoint> Checkpoints_;
  int CurrentCheckpoint_ = -1;
  // The anchor name the next hit text carries (set by a checkpoint step).
  QString PendingAnchor_;
  bool AnchorPending_ = false;
  int TextSteps_ = 0;
  int PictureCount_ = 0;
  // The name of the checkpoint the view opens on (empty: the first one), and
  // whether the view was scrolled there while the text was still coming.
  QString EarlyTarget_;
  bool EarlyScrolled_ = false;
};
