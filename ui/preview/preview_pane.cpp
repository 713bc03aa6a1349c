/*
 * Shows one search result at a time as rich text or a thumbnail. A request first stops the fill
 * still running; then a thread turns the document into steps that arrive here. DocToShow_First
 * empties the view and sets up the hit bar, the steps append at the document's end, and
 * DocToShow_Last scrolls and shows the pane. A checkpoint step has to precede its hit text, since
 * it leaves the anchor name that text takes. Stepping through hits changes the bar's value, and
 * that change scrolls the view.
 */
#include "ui/preview/preview_pane.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>
#include <QThread>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>

#include "engine/results/result_columns.h"
#include "platform/main_dispatcher.h"

namespace {

// Pixels of header height reckoned for one result column.
constexpr int kLineHeight = 17;
constexpr int kEmptyHeaderHeight = 28;

// Size 0 leaves the point size unset, so the text takes the size of the document's default font.
QTextCharFormat Font(const char* Family, int Size, bool Bold) {
  QTextCharFormat f;
  f.setFontFamilies({QString(Family)});
  if (Size > 0) f.setFontPointSize(Size);
  if (Bold) f.setFontWeight(QFont::Bold);
  return f;
}

}  // namespace

// With ResultArea 600, Above 40 and Head 120, a Height of 300 leaves 260 pixels of list and 180 of
// view, so it fits. A Height of 500 leaves 60 of list: a dry run just says no, a real one answers
// with 600 - 40 - 100 = 460.
TPaneFit CheckPanel7Height(const TPaneHeights& H, int Height, bool DryRun) {
  const int h = Height < 0 ? H.Pane : Height;
  const int room = H.ResultArea - h - H.Above;
  auto fit = [&](int Want, bool Dry, bool Grow) {
    TPaneFit r;
    if (Want - H.Head >= kMinView) {
      r.Fits = true;
      if (!Dry) r.PaneHeight = Want;
      return r;
    }
    if (Dry) return r;
    // Too little view: the pane gets its smallest height, and the window has to supply what the
    // list then lacks.
    r.PaneHeight = H.Head + kMinView;
    if (Grow) {
      // The pane's asked height h cancels out against room, so this equals diff below. With
      // ResultArea 200, Above 40, Head 120 and h 150, room is 10 and the window grows by 100 - 10
      // + (151 - 150) = 91.
      r.WindowGrow = kMinResultList - room + (H.Head + kMinView - h);
    } else {
      const int diff = kMinResultList - (H.ResultArea - (H.Head + kMinView) - H.Above);
      if (diff > 0) r.WindowGrow = diff;
    }
    return r;
  };
  if (room >= kMinResultList) return fit(h, DryRun, false);
  if (DryRun) return TPaneFit{};
  TPaneFit r = fit(H.ResultArea - H.Above - kMinResultList, false, true);
  // The asked height was refused even when a smaller one was found, so the result says false while
  // PaneHeight carries the replacement.
  r.Fits = false;
  return r;
}

// With a 5-pixel splitter and a pane 300 high: a window of 1200 gives 300, one of 700 gives 700 -
// 500 - 5 = 195, and one of 600 would give 95, so it is widened to 655 and the pane gets 150.
int RightPaneWidth(int& WindowWidth, int PaneHeight, int SplitterThickness) {
  if (WindowWidth - PaneHeight >= kMinBesidePane) return PaneHeight;
  if (WindowWidth - kMinBesidePane - SplitterThickness < kMinActionsWidth)
    WindowWidth = kMinActionsWidth + kMinBesidePane + SplitterThickness;
  return WindowWidth - kMinBesidePane - SplitterThickness;
}

bool RightPaneWidthAllowed(int WindowWidth, int PaneWidth) {
  return WindowWidth - PaneWidth >= kMinBesidePane;
}

namespace {

// The rich-text view; while it has the keyboard focus a frame in the
// highlight colour runs around its text (a read-only view shows no caret).
class TPreviewView : public QTextEdit {
 public:
  using QTextEdit::QTextEdit;

 protected:
  void paintEvent(QPaintEvent* Event) override {
    // The text is painted first so that the frame lies on top of it.
    QTextEdit::paintEvent(Event);
    if (!hasFocus()) return;
    QPainter painter(viewport());
    painter.setPen(QPen(palette().color(QPalette::Highlight), 2));
    painter.setBrush(Qt::NoBrush);
    // The pen is 2 pixels wide and centred on the rectangle, so moving it in by 1 keeps the whole
    // stroke inside the viewport.
    painter.drawRect(viewport()->rect().adjusted(1, 1, -1, -1));
  }
  void focusInEvent(QFocusEvent* Event) override {
    QTextEdit::focusInEvent(Event);
    // The frame runs along the viewport's edge, so a change of focus repaints all of it, not just
    // the place of the caret.
    viewport()->update();
  }
  void focusOutEvent(QFocusEvent* Event) override {
    QTextEdit::focusOutEvent(Event);
    viewport()->update();
  }
};

}  // namespace

// Deps is copied into Deps_ and its hit colours into HitColors_ before the body moves it into the
// detail panel; later previews read the copies.
TPreviewPane::TPreviewPane(QWidget* Parent, TMyDocDeps Deps)
    : QWidget(Parent), Deps_(Deps), HitColors_(Deps.HitColors) {
  setObjectName("Panel7");
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);

  Header_ = new QWidget(this);
  Header_->setObjectName("PreviewHeader");
  auto* headerLayout = new QHBoxLayout(Header_);
  headerLayout->setContentsMargins(0, 0, 0, 0);
  Detail_ = new TMyDoc(std::move(Deps), Header_);
  headerLayout->addWidget(Detail_, 1);
  auto* side = new QVBoxLayout();
  Side_ = side;
  Title_ = new QLabel("Item Preview", Header_);
  Title_->setObjectName("PreviewTitle");
  ShowBottom_ = new QPushButton("Show Bottom", Header_);
  ShowBottom_->setObjectName("ShowBottom");
  ShowRight_ = new QPushButton("Show Right", Header_);
  ShowRight_->setObjectName("ShowRight");
  Close_ = new QPushButton("Close", Header_);
  Close_->setObjectName("PreviewClose");
  side->addWidget(Title_);
  side->addWidget(ShowBottom_);
  side->addWidget(ShowRight_);
  side->addWidget(Close_);
  side->addStretch(1);
  headerLayout->addLayout(side);
  // The pane starts out as a bottom pane, so just "Show Right" is offered until SetPlacedRight
  // says otherwise.
  ShowBottom_->hide();
  layout->addWidget(Header_);

  Citations_ = new QWidget(this);
  Citations_->setObjectName("Citations");
  auto* citations = new QHBoxLayout(Citations_);
  citations->setContentsMargins(2, 0, 2, 0);
  citations->addWidget(new QLabel("Citations:", Citations_));
  PrevHit_ = new QToolButton(Citations_);
  PrevHit_->setObjectName("PrevHit");
  PrevHit_->setArrowType(Qt::LeftArrow);
  CitationsBar_ = new QScrollBar(Qt::Horizontal, Citations_);
  CitationsBar_->setObjectName("CitationsScrollBar");
  NextHit_ = new QToolButton(Citations_);
  NextHit_->setObjectName("NextHit");
  NextHit_->setArrowType(Qt::RightArrow);
  citations->addWidget(PrevHit_);
  citations->addWidget(CitationsBar_, 1);
  citations->addWidget(NextHit_);
  Citations_->hide();
  layout->addWidget(Citations_);

  View_ = new TPreviewView(this);
  View_->setObjectName("RichView1");
  View_->setReadOnly(true);
  // Text is added in many small edits, and an undo history of them would cost memory for a view
  // nobody can edit.
  View_->setUndoRedoEnabled(false);
  View_->setContextMenuPolicy(Qt::NoContextMenu);
  // The view may shrink to the pane's floor below its head; were it to
  // want more, a pane at its smallest would squeeze the head instead, its
  // action buttons drawn under the citations bar.
  View_->setMinimumHeight(kMinView);
  layout->addWidget(View_, 1);

  ContextMenu_ = new QMenu(this);
  ContextMenu_->setObjectName("PreviewMenu");
  QAction* copy = ContextMenu_->addAction("Copy");
  copy->setObjectName("Copy");
  // Nothing is selected yet; copyAvailable switches the action from here on.
  copy->setEnabled(false);
  ContextMenu_->addSeparator();
  QAction* selectAll = ContextMenu_->addAction("Select All");
  selectAll->setObjectName("SelectAll");
  connect(View_, &QTextEdit::copyAvailable, copy, &QAction::setEnabled);
  connect(copy, &QAction::triggered, View_, [this] {
    if (View_->textCursor().hasSelection()) View_->copy();
  });
  connect(selectAll, &QAction::triggered, View_, [this] {
    View_->selectAll();
    View_->viewport()->update();
  });
  connect(View_, &QTextEdit::customContextMenuRequested, this, &TPreviewPane::ShowContextMenu);

  // eventFilter turns size and visibility changes of these two widgets into HeadChanged, so code
  // that resizes or hides them need not announce it.
  Header_->installEventFilter(this);
  Citations_->installEventFilter(this);
  connect(CitationsBar_, &QScrollBar::valueChanged, this, [this](int P) { ScrollToCheckpoint(P); });
  connect(PrevHit_, &QToolButton::clicked, this, &TPreviewPane::PreviousHit);
  connect(NextHit_, &QToolButton::clicked, this, &TPreviewPane::NextHit);
  connect(Close_, &QPushButton::clicked, this, [this] {
    hide();
    emit CloseClicked();
  });
  connect(ShowRight_, &QPushButton::clicked, this, [this] { emit MoveClicked(true); });
  connect(ShowBottom_, &QPushButton::clicked, this, [this] { emit MoveClicked(false); });

  // The keyboard goes from the citations through the text to the detail
  // panel's buttons, then the pane's own.
  QWidget* previous = PrevHit_;
  std::vector<QWidget*> order{NextHit_, View_};
  for (int32_t code = 1; code <= kItemActionCount; ++code)
    order.push_back(Detail_->FindAction(code));
  for (QWidget* w :
       {static_cast<QWidget*>(Detail_->ChevronButton()), static_cast<QWidget*>(ShowBottom_),
        static_cast<QWidget*>(ShowRight_), static_cast<QWidget*>(Close_)})
    order.push_back(w);
  for (QWidget* next : order) {
    // setTabOrder links just two widgets, so each one becomes the predecessor of the next.
    setTabOrder(previous, next);
    previous = next;
  }

  // The styles must exist before ShowFullDocWin, which writes its message through PreviewStep, and
  // that reads Styles_ even for its fallback.
  BuildStyles();
  ShowFullDocWin(false);
}

TPreviewPane::~TPreviewPane() {
  // The thread holds a reference to this pane, so it has to end before the members go.
  StopPreviewThread();
}

// The position in Styles_ is the style number that PreviewStep receives, so the order is fixed: 0
// to 5 are the designed styles, then come the hit colours in 8 points, then again without a size.
// With two colours these are 6 and 7, then 8 and 9.
void TPreviewPane::BuildStyles() {
  Styles_.clear();
  const QColor strong(240, 202, 166);
  Styles_.push_back(Font("Arial", 0, false));  // Normal text
  QTextCharFormat strongBlack = Font("Arial", 0, true);
  strongBlack.setBackground(strong);
  Styles_.push_back(strongBlack);              // strong_black
  Styles_.push_back(Font("Tahoma", 8, true));  // strong_doc_par_name
  Styles_.push_back(Font("Arial", 8, false));  // doc_par
  QTextCharFormat strongDocPar = Font("Arial", 8, false);
  strongDocPar.setBackground(strong);
  Styles_.push_back(strongDocPar);  // strong_doc_par
  QTextCharFormat grey = Font("Arial", 8, false);
  grey.setForeground(QColor(Qt::gray));
  Styles_.push_back(grey);  // grey info
  // The result list's detail lines draw hits in 8 points; the view draws
  // them in the font of the text around them, so only the background marks
  // them.
  for (int size : {8, 0})
    for (const QColor& color : HitColors_) {
      QTextCharFormat hit = Font("Arial", size, false);
      hit.setBackground(color);
      Styles_.push_back(hit);
    }
}

void TPreviewPane::ShowContextMenu(const QPoint& At) {
  // A scroll area reports the menu position in viewport coordinates, hence the mapping from the
  // viewport and not from View_.
  ContextMenu_->popup(View_->viewport()->mapToGlobal(At));
}

// Checkpoints are positions in the document's text, so they go together with it, as does an anchor
// name still waiting for its hit.
void TPreviewPane::ClearView() {
  View_->clear();
  View_->document()->setDefaultFont(QFont("Arial"));
  Checkpoints_.clear();
  CurrentCheckpoint_ = -1;
  AnchorPending_ = false;
  PendingAnchor_.clear();
  TextSteps_ = 0;
  EarlyScrolled_ = false;
}

void TPreviewPane::StopPreviewThread() {
  if (!Thread_) return;
  // Taken out first: its end, told while this waits, finds no thread to
  // forget.
  std::unique_ptr<TShowDocThread> thread = std::move(Thread_);
  thread->Terminate();
  TShowDocThread* running = thread.get();
  // The thread may be waiting for the main thread to run one of its steps, so a plain blocking
  // wait here could leave both waiting for each other.
  platform::WaitServingMainThread([running] { return running->Ended(); }, platform::kWaitForever);
  thread.reset();
}

void TPreviewPane::ShowFullDoc(const TDocView& DocView, int32_t Kind, std::vector<THitRec> Hits,
                               const CellRecStrArr& Cells, int32_t Reserved, int32_t FirstHitPos) {
  // Category 0 means there is no document: selecting such a row shows the empty message, while
  // opening it changes nothing.
  if (DocView.DocRec.Category == 0) {
    if (Kind == kShowDocSelect) ShowFullDocWin(false);
    return;
  }
  // Comes before DocToShow_ is overwritten and the view reused, so steps of the old document
  // cannot mix with the new one.
  StopPreviewThread();
  DocToShow_.DocView = DocView;
  DocToShow_.Kind = Kind;
  DocToShow_.Hits = std::move(Hits);
  DocToShow_.Cells = Cells;
  DocToShow_.Reserved = Reserved;
  DocToShow_.FirstHitPos = FirstHitPos;

  TShowDocThreadParams params;
  params.Doc = DocToShow_;
  params.StyleCount = StyleCount();
  params.HitColorCount = static_cast<int32_t>(HitColors_.size());
  // The view's size is read here because widgets may be touched on the GUI thread only.
  params.ViewWidth = View_->viewport()->width();
  params.ViewHeight = View_->viewport()->height();
  params.Log = Deps_.Log;
  // The factory captures this copy and not the pane, so it does not depend on the pane when it is
  // called.
  const TMyDocDeps deps = Deps_;
  params.MakeActions = [deps] {
    return std::make_unique<TItemActions>(deps.Conf, deps.Value, deps.Launcher, deps.ConfirmDelete,
                                          deps.Log);
  };
  if (!platform::InstalledMainDispatcher()) {
    // No dispatcher to hand steps to the main thread: the preview is filled
    // here and now.
    TShowDocThread(*this, std::move(params), 0, nullptr).RunHere();
    return;
  }
  // The end may be reported after the pane is destroyed; the guarded pointer is null then and the
  // report is dropped.
  QPointer<TPreviewPane> self(this);
  const uint64_t serial = ++ThreadSerial_;
  Thread_ =
      std::make_unique<TShowDocThread>(*this, std::move(params), serial, [self](uint64_t Serial) {
        if (self) self->ShowFullDocThreadDone(Serial);
      });
  // Started only once Thread_ holds it, so that even a very quick end finds the thread to forget.
  Thread_->Start();
}

void TPreviewPane::ShowFullDocThreadDone(uint64_t Serial) {
  // Only on the GUI thread: without a dispatcher the end is told on the
  // preview thread itself, which cannot join itself.
  if (QThread::currentThread() != thread()) return;
  // A late report must not drop a newer thread: if number 4 reports while 5 is running, the
  // serials differ and 5 stays.
  if (Thread_ && Serial == ThreadSerial_) Thread_.reset();
}

void TPreviewPane::ShowFullDocWin(bool Show) {
  if (Show) {
    // isHidden is true just for a pane that was itself hidden, so one whose window is not on
    // screen yet does not ask to be shown again.
    if (isHidden()) {
      show();
      emit PaneShown();
    }
    return;
  }
  // A fill still running for the old row would go on adding its text.
  StopPreviewThread();
  Detail_->Clear();
  View_->setContextMenuPolicy(Qt::NoContextMenu);
  ClearView();
  PreviewStep(psText, kNoItemMessage, 0, 5);
  // The message went in as a text step; the count is reset so that it covers document text alone.
  TextSteps_ = 0;
  Citations_->hide();
  Header_->setFixedHeight(HeaderHeight(kEmptyHeaderHeight));
}

int TPreviewPane::HeaderHeight(int Wanted) const {
  // The title and the buttons beside the detail panel stay whole, whatever
  // the panel needs.
  return std::max(Wanted, Side_->sizeHint().height());
}

void TPreviewPane::ShowListRow(const TMyGrid& Grid, int32_t Row) {
  const int32_t category = Detail_->ShowListRow(Grid, Row);
  // Without a category there are no columns to measure, so the header keeps its height.
  if (category <= 0) return;
  Header_->setFixedHeight(HeaderHeight(ResultColumns(category).Count * kLineHeight +
                                       Detail_->ActionsPanel()->height() + 8));
}

// Runs before the other steps of a document: it sizes the header, empties the view and prepares
// the hit bar. With six columns and an actions panel of 30 pixels the header asks for 6 * 17 + 30
// + 8 = 140.
bool TPreviewPane::DocToShow_First(const TDocToShow& Doc) {
  int32_t used = 0;
  Detail_->ShowDoc(Doc.DocView, Doc.Cells, used);
  const int columns = ResultColumns(Doc.DocView.DocRec.Category).Count;
  Header_->setFixedHeight(
      HeaderHeight(columns * kLineHeight + Detail_->ActionsPanel()->height() + 8));
  ClearView();
  // The checkpoint DocToShow_Last will scroll to: "FirstHit" when a hit lies
  // after the row's first-hit position, else the first.
  EarlyTarget_.clear();
  for (const THitRec& hit : Doc.Hits)
    if (hit.Pos >= 1 && hit.Len > 0 && static_cast<size_t>(hit.Pos - 1) < Doc.DocView.Text.size() &&
        Doc.FirstHitPos < hit.Pos) {
      // The comparison is strict: with FirstHitPos 120 and hits at 40, 120 and 300, the one at 300
      // makes "FirstHit" the target.
      EarlyTarget_ = "FirstHit";
      break;
    }
  if (!Doc.Hits.empty()) {
    // The bar is set up before any checkpoint exists, so its valueChanged is held back. Bar value
    // i stands for hit i, counted from 0.
    const QSignalBlocker block(CitationsBar_);
    CitationsBar_->setRange(0, static_cast<int>(Doc.Hits.size()) - 1);
    CitationsBar_->setSingleStep(1);
    CitationsBar_->setPageStep(1);
    CitationsBar_->setValue(0);
    Citations_->show();
  } else {
    Citations_->hide();
  }
  return true;
}

void TPreviewPane::DocToShow_Last(bool FirstHitPlaced) {
  // A checkpoint that no hit text followed must not leave its anchor name to a later piece.
  AnchorPending_ = false;
  if (!FirstHitPlaced || !ScrollToNamedCheckpoint("FirstHit")) ScrollToCheckpoint(0);
  ShowFullDocWin(true);
}

// A cursor of its own appends at the end, so filling does not depend on where the view's cursor
// stands. An unknown style number falls back to style 0.
void TPreviewPane::PreviewStep(int32_t Kind, const QString& Text, int32_t Para, int32_t Style) {
  QTextCursor cursor(View_->document());
  cursor.movePosition(QTextCursor::End);
  const QTextCharFormat format =
      Style >= 0 && Style < StyleCount() ? Styles_[static_cast<size_t>(Style)] : Styles_[0];
  switch (Kind) {
    case psText: {
      ++TextSteps_;
      const bool empty = View_->document()->isEmpty();
      // One edit of the document per piece: its lines become paragraphs in
      // one insertion, laid out once (line by line, every paragraph break
      // laid the growing document out again).
      cursor.beginEditBlock();
      // Para 0 or more starts a new paragraph and a negative one continues the last. An empty
      // document already has its first paragraph, so a break there would leave a blank line on
      // top.
      if (Para >= 0 && !empty) cursor.insertBlock(QTextBlockFormat(), format);
      QString lines;
      lines.reserve(Text.size());
      for (qsizetype i = 0; i < Text.size(); ++i) {
        const QChar c = Text[i];
        if (c == '\r' || c == '\n') {
          // "\r\n" counts as one break: "a\r\nb\rc" gives three paragraphs.
          if (c == '\r' && i + 1 < Text.size() && Text[i + 1] == '\n') ++i;
          lines += QChar::ParagraphSeparator;
        } else {
          lines += c;
        }
      }
      cursor.insertText(lines, format);
      cursor.endEditBlock();
      return;
    }
    case psHit: {
      QTextCharFormat hit = format;
      // Just the first hit piece after a checkpoint takes the anchor; further pieces of the same
      // hit get the format alone.
      if (AnchorPending_) {
        hit.setAnchor(true);
        hit.setAnchorNames({PendingAnchor_});
        AnchorPending_ = false;
      }
      cursor.insertText(Text, hit);
      // The hit the view opens on is shown as soon as it is in, while the
      // rest of the text is still being added.
      if (!EarlyScrolled_ && !Checkpoints_.empty() &&
          (Checkpoints_.back().Name == EarlyTarget_ ||
           (EarlyTarget_.isEmpty() && Checkpoints_.size() == 1))) {
        // Done once per document, so that hits arriving later do not pull the view along with
        // them. ClearView allows it again.
        EarlyScrolled_ = true;
        ScrollToCheckpoint(static_cast<int>(Checkpoints_.size()) - 1);
      }
      return;
    }
    case psCheckpoint:
    case psUnnamedCheckpoint: {
      const QString name = Kind == psCheckpoint ? Text : QString();
      // Recorded before the hit's text goes in, so it is where the hit starts; it stays right
      // because later pieces are added behind it.
      Checkpoints_.push_back({cursor.position(), name});
      // Named after the push, so the numbers start at 1: the third checkpoint, if unnamed, gives
      // "hit3".
      PendingAnchor_ = name.isEmpty() ? QString("hit%1").arg(Checkpoints_.size()) : name;
      AnchorPending_ = true;
      return;
    }
    case psNoMenu:
      View_->setContextMenuPolicy(Qt::NoContextMenu);
      return;
    case psMenu:
      View_->setContextMenuPolicy(Qt::CustomContextMenu);
      return;
    default:
      return;
  }
}

void TPreviewPane::PictureStep(const QImage& Thumbnail) {
  if (Thumbnail.isNull()) {
    PreviewStep(psText, kNoPreviewMessage, 0, 5);
    return;
  }
  // The running number gives each picture a resource name of its own.
  const QUrl name(QString("deskseek-thumbnail://%1").arg(++PictureCount_));
  // The image must be registered under its name before text refers to it, or the layout would find
  // nothing to draw.
  View_->document()->addResource(QTextDocument::ImageResource, name, Thumbnail);
  QTextCursor cursor(View_->document());
  cursor.movePosition(QTextCursor::End);
  QTextImageFormat image;
  image.setName(name.toString());
  image.setWidth(Thumbnail.width());
  image.setHeight(Thumbnail.height());
  cursor.insertImage(image);
}

void TPreviewPane::ScrollToCheckpoint(int Index) {
  // The bar's range covers all hits from the start, so it can ask for one whose checkpoint has not
  // arrived; that is ignored.
  if (Index < 0 || Index >= static_cast<int>(Checkpoints_.size())) return;
  CurrentCheckpoint_ = Index;
  QTextCursor cursor(View_->document());
  // characterCount includes the closing paragraph mark, so count - 1 is the last position a cursor
  // can take.
  cursor.setPosition(std::min(Checkpoints_[static_cast<size_t>(Index)].Position,
                              View_->document()->characterCount() - 1));
  View_->setTextCursor(cursor);
  const QRect at = View_->cursorRect(cursor);
  QScrollBar* bar = View_->verticalScrollBar();
  // cursorRect is relative to the viewport and is taken after setTextCursor, which may scroll by
  // itself. Its top is thus the distance still to go: with the bar at 400 and the hit at 150, the
  // bar moves to 550 and the hit's line comes to the top, as far as the text's end allows.
  bar->setValue(bar->value() + at.top());
  if (CitationsBar_->value() != Index && Index <= CitationsBar_->maximum()) {
    // The bar follows a scroll that did not start from it; its signal is blocked so that this
    // function is not entered again.
    const QSignalBlocker block(CitationsBar_);
    CitationsBar_->setValue(Index);
  }
}

bool TPreviewPane::ScrollToNamedCheckpoint(const QString& Name) {
  for (size_t i = 0; i < Checkpoints_.size(); ++i)
    if (Checkpoints_[i].Name == Name) {
      ScrollToCheckpoint(static_cast<int>(i));
      return true;
    }
  return false;
}

void TPreviewPane::NextHit() {
  // The bar limits the value to its range: on the last hit the value stays, no valueChanged is
  // sent and the view does not move.
  CitationsBar_->setValue(CitationsBar_->value() + 1);
}

void TPreviewPane::PreviousHit() {
  CitationsBar_->setValue(CitationsBar_->value() - 1);
}

void TPreviewPane::SetPlacedRight(bool Right) {
  ShowRight_->setVisible(!Right);
  ShowBottom_->setVisible(Right);
  // A new place means a new width, at which the text wraps differently, so the opening hit is
  // scrolled to again.
  if (!ScrollToNamedCheckpoint("FirstHit")) ScrollToCheckpoint(0);
}

int TPreviewPane::HeadHeight() const {
  // isHidden is used so that the bar counts even while the window itself is not shown.
  return Header_->height() + (Citations_->isHidden() ? 0 : Citations_->height());
}

bool TPreviewPane::eventFilter(QObject* Watched, QEvent* Event) {
  if ((Watched == Header_ || Watched == Citations_) &&
      (Event->type() == QEvent::Resize || Event->type() == QEvent::Show ||
       Event->type() == QEvent::Hide))
    emit HeadChanged();
  // The event is only observed and still goes on to the widget.
  return QWidget::eventFilter(Watched, Event);
}
