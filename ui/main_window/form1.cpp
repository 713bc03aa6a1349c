/*
 * Builds the main window and connects its controls to an engine object that runs searches and
 * indexing jobs. A search reads the fields into criteria, hands a request to engine_, and the
 * outcome comes back through callbacks that show or hide the count bar and pass the news on to the
 * window's hooks. The constructor's order counts: controls, histories, menus, engine, criteria
 * panel, texts, placement; until form_ready_ is set at its end, Search does nothing. Quitting
 * takes several rounds of closeEvent: a round may start a stop or a save, whose end posts the next
 * close.
 */
#include "ui/main_window/form1.h"

#include <QAction>
#include <QApplication>
#include <QButtonGroup>
#include <QCloseEvent>
#include <QComboBox>
#include <QDateEdit>
#include <QDateTime>
#include <QDialog>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPainter>
#include <QPlainTextEdit>
#include <QScreen>
#include <QSplitter>
#include <QStyle>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

#include <chrono>
#include <cstdio>

#include "engine/common/indx_types.h"
#include "engine/results/my_grid.h"
#include "engine/search/date_ranges.h"
#include "pipeline/control/indx_thread.h"
#include "pipeline/control/indx_thread_slots.h"
#include "platform/main_dispatcher.h"
#include "ui/criteria/my_search_panel.h"
#include "ui/dialogs/about_form.h"
#include "ui/dialogs/help_page.h"
#include "ui/history/reg_combo_box.h"
#include "ui/history/search_histories.h"
#include "ui/lang/my_lang.h"
#include "ui/main_window/zelmar.h"
#include "ui/preview/preview_pane.h"
#include "ui/result_list/my_grid_widget.h"

// closeEvent asks this before the first step of quitting. A Yes is kept in ExitConfirmed, so the
// further closes of the same exit do not ask again.
const char* const TForm1::kQuitQuestion =
    "ZELMAR Quarrix should always run in background to perform actual search of your data. If you "
    "quit, you will not be able to find items that you received or viewed while the program was "
    "not "
    "running.\r\n\r\nAre you sure you want to quit ZELMAR Quarrix?";

namespace {

// The date panel has no layout and keeps exactly this height; the rows with a layout may grow
// beyond it at the end of BuildCriteriaPanels.
constexpr int kPanelHeight = 28;
// The gap between the controls of the top strip.
constexpr int kStripSpacing = 2;
// The characters the query box has room for at the window's minimum width.
constexpr int kQueryBoxMinChars = 25;
// How long the end of a session waits for the stop and the save jobs.
constexpr auto kSessionEndWait = std::chrono::seconds(60);

// The order is part of the meaning: the index goes into the criteria as DateIndex, and index + 1
// is the date type for ShowDateControls. "Any" is index 0 and type 1, "Between" index 9 and type
// 10.
const char* const kDateItems[] = {"Any",       "Today", "Yesterday", "This week", "This month",
                                  "This year", "Is",    "After",     "Before",    "Between"};
// FieldValues passes the position in this list, not the text, so moving an entry changes what a
// search asks for.
const char* const kTypeItems[] = {"Any",
                                  "Word documents",
                                  "Excel documents",
                                  "Plain Text documents",
                                  "HTML documents",
                                  "RTF documents",
                                  "Documents (indexed as reference)",
                                  "PDF documents"};
// As with the document types, the position is what reaches the search, so new entries cannot go in
// the middle without a change there.
const char* const kSizeItems[] = {"Any",
                                  "Less than 10 KB",
                                  "Between 10 and 50 KB",
                                  "Between 50 and 100 KB",
                                  "Between 100 and 500 KB",
                                  "Between 500 KB and 1 MB",
                                  "More than 1 MB"};
const char* const kImportanceItems[] = {"Any", "High", "Normal", "Low"};

// Empties the line edit it watches, or the edit of the box it watches, when
// Escape is pressed there (before the box sees the key).
class TEscapeClears : public QObject {
 public:
  using QObject::QObject;
  // Returning true keeps the key from the watched control, false lets it through. Escape together
  // with a modifier such as Shift leaves the text alone.
  bool eventFilter(QObject* Watched, QEvent* Event) override {
    if (Event->type() != QEvent::KeyPress) return false;
    const auto* key = static_cast<QKeyEvent*>(Event);
    auto* edit = qobject_cast<QLineEdit*>(Watched);
    // A box that is not editable has no line edit; edit is then null and the next check lets the
    // key pass.
    if (auto* box = qobject_cast<QComboBox*>(Watched)) edit = box->lineEdit();
    if (!edit || key->key() != Qt::Key_Escape || key->modifiers() != Qt::NoModifier) return false;
    edit->clear();
    return true;
  }
};

// The status line: a long status (a deep path being indexed) is shortened
// in the middle to the room the strip leaves it, never widening the window.
class TStatusLabel : public QLabel {
 public:
  using QLabel::QLabel;
  // A width of 0 in both hints keeps the text's length out of the layout's reckoning; the label
  // gets its room from the stretch it has in the bottom row.
  QSize minimumSizeHint() const override { return {0, QLabel::minimumSizeHint().height()}; }
  QSize sizeHint() const override { return {0, QLabel::sizeHint().height()}; }

 protected:
  // The text is shortened while painting, so text() keeps the whole status and a wider window
  // shows more of it at the next paint.
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    const QRect room = contentsRect();
    painter.setPen(palette().color(QPalette::WindowText));
    painter.drawText(room, static_cast<int>(alignment()),
                     fontMetrics().elidedText(text(), Qt::ElideMiddle, room.width()));
  }
};

// The minimum width of 120 is a default for the criteria fields; the query box replaces it in
// BuildControls.
QComboBox* HistoryBox(const char* Name, QWidget* Parent) {
  auto* box = new TRegComboBox(Parent);
  box->setObjectName(Name);
  box->setMinimumWidth(120);
  return box;
}

// Count is needed because the array arrives as a bare pointer; callers pass std::size of the same
// array. The box starts on item 0, which is "Any" in the lists used here.
QComboBox* ListBox(const char* Name, QWidget* Parent, const char* const* Items, size_t Count) {
  auto* box = new QComboBox(Parent);
  box->setObjectName(Name);
  for (size_t k = 0; k < Count; ++k) box->addItem(Items[k]);
  box->setCurrentIndex(0);
  return box;
}

QWidget* Panel(const char* Name, QWidget* Parent) {
  auto* panel = new QWidget(Parent);
  panel->setObjectName(Name);
  panel->setFixedHeight(kPanelHeight);
  return panel;
}

// Label and field side by side in a panel's row; the label's text comes
// from the language table.
void AddField(QHBoxLayout* Row, const char* LabelName, QWidget* Field) {
  // The label becomes a child of the field's parent, so Field must already have been made with the
  // row's panel as its parent.
  auto* label = new QLabel(Field->parentWidget());
  label->setObjectName(LabelName);
  Row->addWidget(label);
  Row->addWidget(Field, 1);
}

// A button whose caption and hint come from the language table.
QToolButton* Button(const char* Name, QWidget* Parent, bool Checkable = false) {
  auto* b = new QToolButton(Parent);
  b->setObjectName(Name);
  b->setCheckable(Checkable);
  b->setAutoRaise(true);
  return b;
}

// For an editable box this is the text in its edit, whether or not it is in the list; the result
// is UTF-8.
std::string Text(const QComboBox* Box) {
  return Box->currentText().toStdString();
}

// Year, month and day alone are filled in; the time of day stays as DateParts sets it up.
TDateTime DateOf(const QDateEdit* Edit) {
  const QDate d = Edit->date();
  platform::DateParts p;
  p.year = d.year();
  p.month = d.month();
  p.day = d.day();
  return platform::EncodeDateTime(p);
}

// The tray icon's image: a magnifier.
QIcon MakeTrayIcon() {
  QPixmap pm(32, 32);
  pm.fill(Qt::transparent);
  QPainter p(&pm);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(QPen(QColor(0, 0, 128), 4));
  p.drawEllipse(4, 4, 16, 16);
  p.drawLine(18, 18, 28, 28);
  p.end();
  return QIcon(pm);
}

// The dot on the "Refine Search" button: green while some criteria are filled, grey when there are
// none. TurnSearchFieldsHrist picks between the two.
QIcon RefineIcon(bool Filled) {
  QPixmap pm(12, 12);
  pm.fill(Qt::transparent);
  QPainter p(&pm);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(Qt::NoPen);
  p.setBrush(Filled ? QColor(0, 160, 0) : QColor(160, 160, 160));
  p.drawEllipse(2, 2, 8, 8);
  p.end();
  return QIcon(pm);
}

}  // namespace

TForm1::TForm1(TOptions Options, QWidget* Parent)
    : QMainWindow(Parent), options_(std::move(Options)) {
  setObjectName("Form1");
  // Code below sets dates after their signals are connected, and those signals end in Search. With
  // the flag down Search returns at once, before it could use an engine that is not there yet.
  form_ready_ = false;
  BuildControls();
  InitSearchHistories(this);
  // Escape in the query box empties it (the edit the history box ends up
  // with).
  auto* escape = new TEscapeClears(cb_search_main_);
  // The filter sits on the box and on its edit, as either may be the one that receives the key. It
  // is a child of the box and goes with it.
  cb_search_main_->installEventFilter(escape);
  cb_search_main_->lineEdit()->installEventFilter(escape);
  // Text set by code raises no textEdited, so nothing is searched here; the Search at the end of
  // the constructor picks this text up.
  cb_search_main_->setEditText(QString::fromStdString(options_.ToolBarQueryText));
  ExitConfirmed = false;
  BuildMenusAndTray();
  ExitRequested = false;
  QApplication::setApplicationDisplayName(kCaption);

  if (options_.EngineFactory) {
    // The factory receives a window that is still being built: search_panel_ is null and
    // form_ready_ is false, so a Search called from inside the factory does nothing.
    engine_ = options_.EngineFactory(*this);
  } else {
    TZelmar::TCallbacks callbacks;
    callbacks.OnSearchResult = [this](bool HasResult) { SearchResultUpdate(HasResult); };
    callbacks.OnSearchRefused = [this](const std::string& Why) { SearchRefused(Why); };
    callbacks.AskYesNo = [this](std::string_view Text) {
      return Ask(QString::fromUtf8(Text.data(), static_cast<qsizetype>(Text.size())));
    };
    callbacks.OnShowFullDoc = [this](const TDocView& View, int32_t ShowKind, THitList Hits,
                                     const CellRecStrArr& Fields, int32_t FieldCount,
                                     int32_t Extra) {
      // The hook is looked up at each call and not copied here, so it can be set after the window
      // is made; while it is empty the call is dropped.
      if (OnShowFullDoc) OnShowFullDoc(View, ShowKind, std::move(Hits), Fields, FieldCount, Extra);
    };
    callbacks.OnRowSelected = [this](int32_t Row) {
      if (OnRowSelected) OnRowSelected(Row);
    };
    callbacks.OnIndexChanged = [this](int32_t JobMode) { IndexChanged(JobMode); };
    callbacks.OnWordsSaved = [this] { WordsSavedInRun(); };
    // The engine is given widgets the window owns. Members are destroyed before the window's child
    // widgets, so these pointers still hold while the engine is taken down.
    engine_ = std::make_unique<TZelmar>(grid_widget_, status_label_, count_label_, status_memo_,
                                        std::move(callbacks));
  }

  // Replaces the sample date that BuildCriteriaPanels used for measuring. The date types that need
  // no picker ignore both values, but a picker that appears later starts on today.
  date_to_->setDate(QDate::currentDate());
  date_from_->setDate(QDate::currentDate());
  // Type 1 is "Any", matching index 0 of the date combo: the combo covers both pickers.
  ShowDateControls(1);

  // The panel is handed the date handler that does not search, because the callers of ClearAll run
  // one Search themselves after everything is cleared. It needs the layout, the panels and the
  // clear button, so BuildControls must have run.
  search_panel_ = std::make_unique<TMySearchPanel>(
      criteria_area_, criteria_layout_, cb_search_main_, [this] { DateTypeChangeWithoutSearch(); },
      "ComboBox2", "ComboBox4",
      std::vector<TMySearchPanel::TPair>{{panel_date_, cpDate},
                                         {panel_doc_, cpDocTypes},
                                         {panel_folderfile_, cpFolderFile},
                                         {panel_audio_, cpAudio},
                                         {panel_mail_, cpMail},
                                         {panel_contacts_, cpContacts}},
      clear_button_);
  // Source 0 matches the source button that BuildControls checked; panel and button must start on
  // the same source.
  search_panel_->ShowSource(0);
  // Comes after the menus, the dialog and search_panel_ exist, since it sets their texts and then
  // places the clear button.
  SetLocalization();
  ApplyPlacement();
  ApplyPreviewLimits(0);
  preview_pane_->show();
  // Must be set before the Search below, which would otherwise return without doing anything, and
  // after all the setup above, so that the window runs one first search instead of several.
  form_ready_ = true;
  Search();
}

// Defined here, where the types behind the owning pointers are complete, as their deletion
// requires.
TForm1::~TForm1() = default;

// May be called again later to change the language. Dialogs without an object name are passed
// over, and so are dialogs that belong to another dialog.
void TForm1::SetLocalization() {
  SetFormLanguage(this);
  // The dialogs the window owns, in the order they were made.
  for (QDialog* dialog : findChildren<QDialog*>(Qt::FindDirectChildrenOnly))
    if (!dialog->objectName().isEmpty()) SetFormLanguage(dialog);
  // New captions can change widths, so the clear button is placed again. The check covers a call
  // made before the criteria panel exists.
  if (search_panel_) search_panel_->PlaceClearButton();
}

// ---- construction ----

void TForm1::BuildControls() {
  auto* central = new QWidget(this);
  central->setObjectName("panel_client");
  auto* main = new QVBoxLayout(central);
  main->setContentsMargins(2, 2, 2, 2);
  main->setSpacing(2);

  // Top strip: search box, "Find!", "Refine Search", sources, help.
  auto* top = new QWidget(central);
  top->setObjectName("panel_top");
  auto* top_row = new QHBoxLayout(top);
  top_row->setContentsMargins(0, 0, 0, 0);
  // The strip's controls sit close together, so that the strip fits a
  // screen 1024 pixels wide.
  top_row->setSpacing(kStripSpacing);
  cb_search_main_ = HistoryBox("cb_search_main", top);
  // Room for a query of some 25 characters however narrow the window is,
  // and no more: the history's long queries do not widen the window.
  cb_search_main_->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
  cb_search_main_->setMinimumContentsLength(kQueryBoxMinChars);
  // Has to follow the two lines above, because the size hint depends on the policy and on the
  // character count. It replaces the 120 pixels from HistoryBox.
  cb_search_main_->setMinimumWidth(cb_search_main_->minimumSizeHint().width());
  top_row->addWidget(cb_search_main_, 1);
  find_button_ = Button("ToolButton1", top);
  refine_button_ = Button("BitBtn2", top, true);
  refine_button_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  refine_button_->setIcon(RefineIcon(false));
  top_row->addWidget(find_button_);
  top_row->addWidget(refine_button_);
  source_group_ = new QButtonGroup(this);
  source_group_->setExclusive(true);
  // The id k is the source number that SourceClicked and FieldValues work with; the names run
  // along with it, so k = 0 is ToolButton23 and k = 8 is ToolButton31.
  for (int k = 0; k < 9; ++k) {
    const std::string name = "ToolButton" + std::to_string(23 + k);
    QToolButton* b = Button(name.c_str(), top, true);
    source_group_->addButton(b, k);
    top_row->addWidget(b);
  }
  // Checking a button in code raises no idClicked, so this selects the source without starting a
  // search.
  source_group_->button(0)->setChecked(true);
  info_button_ = Button("ToolButton_Information", top);
  // An image with its caption as hint, as the source buttons' captions
  // need the strip's width.
  info_button_->setIcon(style()->standardIcon(QStyle::SP_MessageBoxInformation));
  info_button_->setToolButtonStyle(Qt::ToolButtonIconOnly);
  top_row->addWidget(info_button_);
  main->addWidget(top);

  // Criteria area (hidden until "Refine Search").
  criteria_area_ = new QWidget(central);
  criteria_area_->setObjectName("panel_criteria");
  criteria_layout_ = new QVBoxLayout(criteria_area_);
  criteria_layout_->setContentsMargins(0, 0, 0, 0);
  criteria_layout_->setSpacing(0);
  // Runs before the tab order below, which names the fields and the clear button made in there.
  BuildCriteriaPanels();
  criteria_area_->hide();
  main->addWidget(criteria_area_);

  // Count bar (hidden until a search has results).
  count_bar_ = new QWidget(central);
  count_bar_->setObjectName("panel_count");
  auto* count_row = new QHBoxLayout(count_bar_);
  count_row->setContentsMargins(4, 0, 4, 0);
  auto* found = new QLabel(count_bar_);
  found->setObjectName("Label7");
  QFont bold = found->font();
  bold.setBold(true);
  found->setFont(bold);
  count_label_ = new QLabel(count_bar_);
  count_label_->setObjectName("Label_Count");
  detail_button_ = Button("SpeedButton_Detail", count_bar_, true);
  // The button's state travels with each new search as DetailView, so a fresh window starts in the
  // detailed view.
  detail_button_->setChecked(true);
  show_preview_button_ = Button("SpeedButton_ShowPreview", count_bar_);
  // This button is the way back to a hidden preview, so it shows only while the pane is hidden;
  // HidePreview and ShowPreview keep the two opposite.
  show_preview_button_->hide();
  count_row->addWidget(found);
  count_row->addWidget(count_label_, 1);
  count_row->addWidget(detail_button_);
  count_row->addWidget(show_preview_button_);
  count_bar_->hide();
  main->addWidget(count_bar_);

  // Result list and the preview pane.
  splitter_ = new QSplitter(Qt::Vertical, central);
  splitter_->setObjectName("Splitter1");
  result_panel_ = new QWidget(splitter_);
  result_panel_->setObjectName("panel_result");
  auto* result_layout = new QVBoxLayout(result_panel_);
  result_layout->setContentsMargins(0, 0, 0, 0);
  grid_widget_ = new TMyGridWidget(result_panel_);
  result_layout->addWidget(grid_widget_);
  preview_pane_ = new QWidget(splitter_);
  preview_pane_->setObjectName("Panel7");
  preview_layout_ = new QVBoxLayout(preview_pane_);
  preview_layout_->setContentsMargins(0, 0, 0, 0);
  preview_pane_->hide();
  // The order fixes the indexes: the list is 0 and the pane is 1. PlacePreview and ApplyPlacement
  // read and set the sizes by these positions.
  splitter_->addWidget(result_panel_);
  splitter_->addWidget(preview_pane_);
  splitter_->setStretchFactor(0, 3);
  splitter_->setStretchFactor(1, 2);
  // Neither side collapses under a drag: the limits below hold instead.
  splitter_->setChildrenCollapsible(false);
  main->addWidget(splitter_, 1);

  // Bottom strip: status at the left, the indexing buttons at the right.
  auto* bottom = new QWidget(central);
  bottom->setObjectName("panel_bottom");
  auto* bottom_row = new QHBoxLayout(bottom);
  bottom_row->setContentsMargins(4, 0, 0, 0);
  status_label_ = new TStatusLabel(bottom);
  status_label_->setObjectName("Label_Status");
  bottom_row->addWidget(status_label_, 1);
  auto* bar = new QToolBar(bottom);
  bar->setObjectName("ToolBar_Bottom");
  QToolButton* update = Button("ToolButton4", bar);
  QToolButton* rebuild = Button("ToolButton5", bar);
  QToolButton* finish = Button("ToolButton6", bar);
  QToolButton* options = Button("ToolButton2", bar);
  bar->addWidget(update);
  bar->addWidget(rebuild);
  bar->addWidget(finish);
  bar->addSeparator();
  bar->addWidget(options);
  bottom_row->addWidget(bar);
  main->addWidget(bottom);

  // The memo is in no layout and stays hidden; it is made here because the engine is handed a
  // pointer to it.
  status_memo_ = new QPlainTextEdit(central);
  status_memo_->setObjectName("Memo_Status");
  status_memo_->setReadOnly(true);
  status_memo_->hide();

  setCentralWidget(central);

  // The keyboard goes from the query box through the criteria shown to the
  // list and on to the preview (its pane orders its own stops). The strips'
  // tool buttons are clicked, not tabbed to: they draw no focus.
  for (QToolButton* b :
       {find_button_, refine_button_, info_button_, update, rebuild, finish, options})
    b->setFocusPolicy(Qt::NoFocus);
  for (QAbstractButton* b : source_group_->buttons()) b->setFocusPolicy(Qt::NoFocus);
  QWidget* previous = cb_search_main_;
  // Each pass links one pair, previous to next, so the list reads in tab order. Tab skips hidden
  // widgets, which lets one chain serve all sources. A new field has to be added here, or it falls
  // outside this order.
  for (QWidget* next : std::initializer_list<QWidget*>{
           date_combo_,          date_from_,    date_to_,         type_combo_,   file_name_,
           folder_combo_,        size_combo_,   music_title_,     music_artist_, music_album_,
           music_genre_,         mail_subject_, mail_sender_,     mail_rec_,     mail_folder_,
           importance_combo_,    contact_name_, contact_company_, clear_button_, detail_button_,
           show_preview_button_, grid_widget_}) {
    setTabOrder(previous, next);
    previous = next;
  }

  connect(find_button_, &QToolButton::clicked, this, [this] { Search(); });
  connect(refine_button_, &QToolButton::clicked, this, [this] { BitBtn2Click(); });
  connect(source_group_, &QButtonGroup::idClicked, this, [this](int Id) { SourceClicked(Id); });
  connect(update, &QToolButton::clicked, this, [this] { IndexUpdate(); });
  connect(rebuild, &QToolButton::clicked, this, [this] { IndexRebuild(); });
  connect(finish, &QToolButton::clicked, this, [this] { FinishIndexing(); });
  connect(options, &QToolButton::clicked, this, [this] { ToolButton2Click(); });
  connect(detail_button_, &QToolButton::clicked, this, [this] { DetailedViewClick(); });
  connect(show_preview_button_, &QToolButton::clicked, this, [this] { ShowPreview(); });
}

// Makes the fields of all sources at once and leaves their panels hidden; search_panel_ later
// shows those that fit the chosen source.
void TForm1::BuildCriteriaPanels() {
  // Date: the combo covers the pickers it does not need (ShowDateControls).
  panel_date_ = Panel("panel_date", criteria_area_);
  auto* date_label = new QLabel(panel_date_);
  date_label->setObjectName("Label_Date");
  date_label->setGeometry(8, 5, 70, 18);
  date_combo_ = ListBox("ComboBox2", panel_date_, kDateItems, std::size(kDateItems));
  date_combo_->setMaxVisibleItems(10);
  // Each picker shows the whole date, four-digit year included, and is as
  // wide as that needs; the combo's widths follow the pickers
  // (ShowDateControls).
  date_from_ = new QDateEdit(panel_date_);
  date_from_->setObjectName("DateTimePicker1");
  date_to_ = new QDateEdit(panel_date_);
  date_to_->setObjectName("DateTimePicker2");
  // The lower bound for both pickers; the loop raises it to the wider of the two size hints, so
  // they come out equally wide.
  int picker_width = 77;
  for (QDateEdit* edit : {date_from_, date_to_}) {
    edit->setDisplayFormat("dd MMM yyyy");
    edit->setCalendarPopup(true);
    // A sample date that is there while the width is measured; the constructor puts in today's.
    edit->setDate(QDate(2000, 12, 28));
    picker_width = std::max(picker_width, edit->sizeHint().width());
  }
  date_from_->setGeometry(185, 3, picker_width, 22);
  // With a picker width of 100, the first picker spans 185 to 284, as right() is the last pixel
  // inside, and the second starts at 286 and ends at 385.
  date_to_->setGeometry(date_from_->geometry().right() + 2, 3, picker_width, 22);
  // In the same example the width is 385 + 1 - 84 = 302, so the combo spans 84 to 385 and lies
  // over both pickers.
  date_combo_->setGeometry(84, 3, date_to_->geometry().right() + 1 - 84, 22);
  // The combo was made before the pickers, so without this they would be drawn on top of it.
  date_combo_->raise();

  panel_doc_ = Panel("panel_doc_extensions", criteria_area_);
  auto* doc_row = new QHBoxLayout(panel_doc_);
  doc_row->setContentsMargins(8, 2, 90, 2);
  type_combo_ = ListBox("ComboBox3", panel_doc_, kTypeItems, std::size(kTypeItems));
  AddField(doc_row, "Label_Type", type_combo_);

  panel_folderfile_ = Panel("panel_folderfile", criteria_area_);
  auto* ff_row = new QHBoxLayout(panel_folderfile_);
  ff_row->setContentsMargins(8, 2, 90, 2);
  file_name_ = HistoryBox("cb_file_name", panel_folderfile_);
  folder_combo_ = new QComboBox(panel_folderfile_);
  folder_combo_->setObjectName("ComboBox4");
  folder_combo_->setEditable(true);
  // A typed folder is searched but not added to the list; entries are added in ComboBox4Click
  // alone.
  folder_combo_->setInsertPolicy(QComboBox::NoInsert);
  // This entry is a command and not a folder: ComboBox4Click answers it with a folder dialog, and
  // FieldValues turns its text into an empty folder.
  folder_combo_->addItem("Select folder...");
  // No current entry leaves the edit empty, so the command's text does not appear as if it were a
  // folder.
  folder_combo_->setCurrentIndex(-1);
  size_combo_ = ListBox("ComboBox5", panel_folderfile_, kSizeItems, std::size(kSizeItems));
  AddField(ff_row, "Label_FileName", file_name_);
  AddField(ff_row, "Label_Folder", folder_combo_);
  AddField(ff_row, "Label_Size", size_combo_);

  panel_audio_ = Panel("Panel_Audio", criteria_area_);
  auto* audio_row = new QHBoxLayout(panel_audio_);
  audio_row->setContentsMargins(8, 2, 90, 2);
  music_title_ = HistoryBox("cb_music_title", panel_audio_);
  music_artist_ = HistoryBox("cb_music_artist", panel_audio_);
  music_album_ = HistoryBox("cb_music_album", panel_audio_);
  music_genre_ = HistoryBox("cb_music_genre", panel_audio_);
  AddField(audio_row, "Label_MusicTitle", music_title_);
  AddField(audio_row, "Label_MusicArtist", music_artist_);
  AddField(audio_row, "Label_MusicAlbum", music_album_);
  AddField(audio_row, "Label_MusicGenre", music_genre_);

  panel_mail_ = Panel("panel_mail", criteria_area_);
  auto* mail_row = new QHBoxLayout(panel_mail_);
  mail_row->setContentsMargins(8, 2, 90, 2);
  mail_subject_ = HistoryBox("cb_mail_subject", panel_mail_);
  mail_sender_ = HistoryBox("cb_mail_sender", panel_mail_);
  mail_rec_ = HistoryBox("cb_mail_rec", panel_mail_);
  mail_folder_ = HistoryBox("cb_mail_folder", panel_mail_);
  importance_combo_ =
      ListBox("ComboBox1", panel_mail_, kImportanceItems, std::size(kImportanceItems));
  AddField(mail_row, "Label_MailSubject", mail_subject_);
  AddField(mail_row, "Label_MailSender", mail_sender_);
  AddField(mail_row, "Label_MailRec", mail_rec_);
  AddField(mail_row, "Label_MailFolder", mail_folder_);
  AddField(mail_row, "Label_Importance", importance_combo_);

  panel_contacts_ = Panel("panel_contacts", criteria_area_);
  auto* contacts_row = new QHBoxLayout(panel_contacts_);
  contacts_row->setContentsMargins(8, 2, 90, 2);
  contact_name_ = HistoryBox("cb_contact_name", panel_contacts_);
  contact_company_ = HistoryBox("cb_contact_company", panel_contacts_);
  AddField(contacts_row, "Label_ContactName", contact_name_);
  AddField(contacts_row, "Label_ContactCompany", contact_company_);

  for (QWidget* p :
       {panel_date_, panel_doc_, panel_folderfile_, panel_audio_, panel_mail_, panel_contacts_}) {
    // A row of fields is as high as its fields need, at least the panel
    // height.
    if (p->layout()) p->setFixedHeight(std::max(kPanelHeight, p->layout()->sizeHint().height()));
    // Each panel is hidden by itself, not just along with the area around it, because FieldValues
    // asks every panel for its own hidden flag to decide which criteria count.
    p->hide();
    criteria_layout_->addWidget(p);
  }
  // The button is in no layout; search_panel_ receives it and PlaceClearButton sets its position.
  clear_button_ = new QToolButton(criteria_area_);
  clear_button_->setObjectName("SpeedButton3");
  clear_button_->hide();

  // Searches start from user actions only, never from a field set by code.
  for (QComboBox* box :
       {cb_search_main_, file_name_, contact_name_, contact_company_, mail_subject_, mail_sender_,
        mail_rec_, mail_folder_, music_title_, music_artist_, music_album_, music_genre_}) {
    connect(box->lineEdit(), &QLineEdit::returnPressed, this, [this] { SearchOncePerKey(); });
    // textEdited reports typing but not text set by code. Typing in a criteria field only updates
    // the dot on the refine button; the search waits for Enter.
    connect(box->lineEdit(), &QLineEdit::textEdited, this, [this, box] {
      if (box != cb_search_main_) CheckFilledSearchFields();
    });
    connect(box, &QComboBox::activated, this, [this, box](int Index) {
      if (box != cb_search_main_) CheckFilledSearchFields();
      // Index is -1 when no entry was meant. Otherwise the search starts if the first entry with
      // the box's text is the one that was activated.
      if (Index >= 0 && box->findText(box->currentText()) == Index) SearchOncePerKey();
    });
  }
  for (QComboBox* box : {type_combo_, size_combo_, importance_combo_})
    connect(box, &QComboBox::activated, this, [this] { Search(); });
  connect(folder_combo_, &QComboBox::activated, this, [this] { ComboBox4Click(); });
  connect(folder_combo_->lineEdit(), &QLineEdit::returnPressed, this, [this] { Search(); });
  connect(date_combo_, &QComboBox::activated, this, [this] { DateTypeChange(); });
  for (QDateEdit* edit : {date_from_, date_to_})
    connect(edit, &QDateEdit::dateChanged, this, [this] {
      // DateTimePicker1Change may move the end date itself; the flag keeps the signal from that
      // from starting a second, nested search.
      if (!updating_dates_) DateTimePicker1Change();
    });
  connect(clear_button_, &QToolButton::clicked, this, [this] { ClearClicked(); });
}

void TForm1::BuildMenusAndTray() {
  // The entries of both menus are made without text and are known by their object names; the
  // constructor calls SetLocalization after this method.
  help_menu_ = new QMenu(this);
  help_menu_->setObjectName("PopupMenu_Help");
  help_menu_
      ->addAction(QString(), this,
                  [this] {
                    if (CheckForUpdate)
                      CheckForUpdate();
                    else
                      std::fprintf(stderr, "deskseek: the update check was asked for\n");
                  })
      ->setObjectName("DownloadNewVersion1");
  help_menu_->addSeparator();
  help_menu_->addAction(QString(), this, [] { OpenHelpPage(0); })->setObjectName("Help1");
  help_menu_->addSeparator();
  help_menu_->addAction(QString(), this, [this] { ShowAbout(); })->setObjectName("About1");
  // Made once as a child of the window and used again by each ShowAbout.
  about_ = new TForm2(this);
  connect(info_button_, &QToolButton::clicked, this, [this] {
    help_menu_->popup(info_button_->mapToGlobal(QPoint(0, info_button_->height())));
  });

  tray_menu_ = new QMenu(this);
  tray_menu_->setObjectName("PopupMenu_Tray");
  tray_menu_->addAction(QString(), this, [this] { TraySearch(); })->setObjectName("mnmmnmnmnm1");
  tray_menu_->addSeparator();
  QMenu* more = tray_menu_->addMenu(QString());
  more->setObjectName("PopupMenu_More");
  // The caption of a submenu is the text of its action, so the action carries a name of its own
  // beside the menu's.
  more->menuAction()->setObjectName("More1");
  more->addAction(QString(), this, [this] { IndexUpdate(); })->setObjectName("IndexUpdate1");
  more->addAction(QString(), this, [this] { IndexRebuild(); })->setObjectName("IndexRebuild1");
  more->addSeparator();
  more->addAction(QString(), this, [this] { TrayOptions(); })->setObjectName("Options1");
  tray_menu_->addAction(QString(), this, [this] { FinishIndexing(); })
      ->setObjectName("FinishIndexing1");
  tray_menu_->addSeparator();
  tray_menu_->addAction(QString(), this, [this] { TrayExit(); })->setObjectName("Exit1");

  tray_ = new QSystemTrayIcon(MakeTrayIcon(), this);
  tray_->setContextMenu(tray_menu_);
  tray_->setToolTip(kCaption);
  // The menu opens on the context click (setContextMenu); a click or a
  // double-click restores the window.
  connect(tray_, &QSystemTrayIcon::activated, this,
          [this](QSystemTrayIcon::ActivationReason Reason) { TrayActivated(Reason); });
  // Shown with or without a tray: Qt puts a shown icon into a tray that
  // starts later.
  tray_->show();
  setWindowIcon(tray_->icon());
}

// Asked anew at each close rather than remembered, since a tray can start or go away while the
// program runs. A function in the options takes precedence over Qt's answer.
bool TForm1::TrayAvailable() const {
  if (options_.TrayAvailable) return options_.TrayAvailable();
  return QSystemTrayIcon::isSystemTrayAvailable();
}

// A double-click can arrive as Trigger followed by DoubleClick. With an interval of 400 ms, a
// Trigger at 1000 restores the window and a DoubleClick at 1200 is dropped; a DoubleClick with no
// Trigger before it restores the window itself.
void TForm1::TrayActivated(int Reason) {
  const int64_t now = QDateTime::currentMSecsSinceEpoch();
  if (Reason == QSystemTrayIcon::Trigger) {
    last_tray_click_ms_ = now;
    TraySearch();
  } else if (Reason == QSystemTrayIcon::DoubleClick) {
    // The click of the same gesture restored the window already.
    const bool same_gesture = last_tray_click_ms_ >= 0 &&
                              now - last_tray_click_ms_ <= QApplication::doubleClickInterval();
    // Forgets the click once it has been paired, so that a later double-click is not matched with
    // it.
    last_tray_click_ms_ = -1;
    if (!same_gesture) TraySearch();
  }
}

void TForm1::ApplyPlacement() {
  TWindowPlacement p;
  // A stored placement is used as it is; the code after this block is the default for when there
  // is none.
  if (engine_->LoadWindowPlacement(p)) {
    setGeometry(p.X, p.Y, p.Width, p.Height);
    if (p.PreviewRight) {
      splitter_->setOrientation(Qt::Horizontal);
      // The list gets what the pane leaves, but is counted as at least 500: a width of 1200 and a
      // metric of 400 give 800 and 400. If the sum does not match the splitter's width, Qt scales
      // both parts to fit.
      splitter_->setSizes({std::max(p.Width - p.PreviewMetric, 500), p.PreviewMetric});
    } else {
      splitter_->setSizes({std::max(p.Height - p.PreviewMetric, 100), p.PreviewMetric});
    }
    return;
  }
  const QScreen* screen = QGuiApplication::primaryScreen();
  // Without a screen a desktop of 1024 by 768 is assumed, so the sizes below stay usable.
  const QRect desktop = screen ? screen->geometry() : QRect(0, 0, 1024, 768);
  // Leaves 30 pixels free at the bottom: a 1920 by 1080 screen gives a target of 1920 by 1050 for
  // the window including its frame.
  frame_target_ = QRect(desktop.topLeft(), QSize(desktop.width(), desktop.height() - 30));
  // move() places the frame, not the client area: the title bar stays on
  // the screen.
  resize(frame_target_.size());
  move(frame_target_.topLeft());
  // resize sets the client area, so the frame still comes on top of the target size. The flag asks
  // FitFrameToDesktop to take it off once the frame is known.
  fit_frame_ = true;
}

void TForm1::FitFrameToDesktop() {
  if (!fit_frame_ || !isVisible()) return;
  const QRect frame = frameGeometry();
  const QRect client = geometry();
  // Margins not known yet: the window manager has not framed the window.
  if (frame.size() == client.size() && frame.topLeft() == client.topLeft()) return;
  // Cleared before resize and move, because both raise events that lead back here through event().
  // It also makes the fit a one-time matter that does not fight the user's own resizing.
  fit_frame_ = false;
  const QSize margins = frame.size() - client.size();
  // For a target of 1920 by 1050 and a frame that adds 2 by 32, the client area becomes 1918 by
  // 1018, so window and frame together fill the target.
  resize(std::max(frame_target_.width() - margins.width(), 100),
         std::max(frame_target_.height() - margins.height(), 100));
  move(frame_target_.topLeft());
}

bool TForm1::event(QEvent* Event) {
  // The base class handles the event first, so the fit below works with the geometry after the
  // event.
  const bool result = QMainWindow::event(Event);
  if (fit_frame_) {
    switch (Event->type()) {
      case QEvent::Show:
        // Some window managers frame the window a moment after it is shown
        // without moving it.
        for (int ms : {100, 500, 1500})
          QTimer::singleShot(ms, this, [this] { FitFrameToDesktop(); });
        // One try is made at once too. Timers that fire after a successful fit find fit_frame_
        // cleared and do nothing.
        [[fallthrough]];
      case QEvent::Move:
      case QEvent::Resize:
      case QEvent::WindowActivate:
        FitFrameToDesktop();
        break;
      default:
        break;
    }
  }
  return result;
}

void TForm1::SetPreviewWidget(QWidget* Widget) {
  // A null widget is ignored. The layout makes the widget a child of the pane, and the stretch
  // gives it the pane's free height.
  if (Widget) preview_layout_->addWidget(Widget, 1);
}

void TForm1::HidePreview() {
  preview_pane_->hide();
  show_preview_button_->show();
  if (OnPreviewShown) OnPreviewShown(false);
}

void TForm1::ShowPreview() {
  show_preview_button_->hide();
  preview_pane_->show();
  if (OnPreviewShown) OnPreviewShown(true);
}

bool TForm1::PreviewVisible() const {
  // isHidden is the pane's own flag, so the answer stays the same while the whole window is in the
  // tray; isVisible would then say no.
  return !preview_pane_->isHidden();
}

bool TForm1::PreviewPlacedRight() const {
  return splitter_->orientation() == Qt::Horizontal;
}

void TForm1::PlacePreview(bool Right, int HeadHeight) {
  // The pane is on the wanted side already: the limits are refreshed for the new head height, the
  // hook is told, and the sizes the user dragged stay.
  if (Right == PreviewPlacedRight()) {
    ApplyPreviewLimits(HeadHeight);
    if (OnPreviewPlaced) OnPreviewPlaced(Right);
    return;
  }
  const int handle = splitter_->handleWidth();
  if (Right) {
    int window_width = width();
    // A pane the splitter has not laid out yet moves with a third of the
    // window rather than collapsed.
    int metric = splitter_->sizes().value(1, 0);
    // For a window 900 high the pane is taken as 300.
    if (metric <= 0) metric = height() / 3;
    const int pane_width = RightPaneWidth(window_width, metric, handle);
    // If window_width has come back larger than the window, the window is widened first, so that
    // list and pane both find room once the splitter turns.
    if (window_width > width()) resize(window_width, height());
    splitter_->setOrientation(Qt::Horizontal);
    // The splitter may not have taken in the new window width yet, so the larger value counts.
    // With a total of 1200, a pane of 400 and a handle of 5, the list gets 795.
    const int total = std::max(splitter_->width(), window_width);
    splitter_->setSizes({std::max(total - pane_width - handle, 0), pane_width});
  } else {
    TPaneHeights h;
    h.ResultArea = splitter_->height();
    h.Head = HeadHeight;
    h.Pane = splitter_->sizes().value(1, 0);
    if (h.Pane <= 0) h.Pane = height() / 3;
    const TPaneFit fit = CheckPanel7Height(h, h.Pane, false);
    // A negative PaneHeight stands for no change, and the pane keeps the height it had: -1 with a
    // pane of 300 gives 300, while 240 gives 240.
    const int pane_height = fit.PaneHeight >= 0 ? fit.PaneHeight : h.Pane;
    if (fit.WindowGrow > 0) resize(width(), height() + fit.WindowGrow);
    splitter_->setOrientation(Qt::Vertical);
    const int total = splitter_->height() + fit.WindowGrow;
    splitter_->setSizes({std::max(total - pane_height - handle, 0), pane_height});
  }
  // The limits depend on the orientation, so they are set after the splitter has turned; the hook
  // then sees the finished placement.
  ApplyPreviewLimits(HeadHeight);
  if (OnPreviewPlaced) OnPreviewPlaced(Right);
}

void TForm1::ApplyPreviewLimits(int HeadHeight) {
  // Kept so that BitBtn2Click can apply the limits again without knowing the head height; a
  // negative height counts as 0.
  preview_head_ = std::max(HeadHeight, 0);
  if (PreviewPlacedRight()) {
    // The window's width beside the pane is the result panel's, the
    // splitter's handle and the margins around the splitter.
    const QMargins m = centralWidget()->layout()->contentsMargins();
    const int around = m.left() + m.right();
    // With a handle of 5 and the margins of 2 on each side set in BuildControls, the list's
    // minimum is kMinBesidePane - 9, never below 0. The 0 for the height drops the limit of the
    // other orientation.
    result_panel_->setMinimumSize(std::max(0, kMinBesidePane - splitter_->handleWidth() - around),
                                  0);
    // The minimum height matters only with the pane below the list; left in place it would hold
    // the window's height up.
    preview_pane_->setMinimumHeight(0);
  } else {
    // The reverse case: a minimum height for the list, and the minimum width from the side-by-side
    // placement is dropped.
    result_panel_->setMinimumSize(0, kMinResultList);
    // Never below what the pane's own controls need whole.
    preview_pane_->setMinimumHeight(
        std::max(preview_head_ + kMinView, preview_layout_->minimumSize().height()));
  }
}

bool TForm1::Ask(const QString& Text) {
  // A function in the options answers instead of the message box. With the box, anything other
  // than Yes counts as No.
  if (options_.AskYesNo) return options_.AskYesNo(Text);
  return QMessageBox::question(this, kCaption, Text, QMessageBox::Yes | QMessageBox::No) ==
         QMessageBox::Yes;
}

// ---- the search ----

TSearchFieldValues TForm1::FieldValues() const {
  TSearchFieldValues f;
  f.Main = Text(cb_search_main_);
  // isHidden asks about the panel alone. The criteria of a source therefore stay in force while
  // the criteria area is folded away or the window is hidden, when isVisible would be false for
  // all of them.
  f.PanelVisible[cpDate] = !panel_date_->isHidden();
  f.PanelVisible[cpDocTypes] = !panel_doc_->isHidden();
  f.PanelVisible[cpFolderFile] = !panel_folderfile_->isHidden();
  f.PanelVisible[cpAudio] = !panel_audio_->isHidden();
  f.PanelVisible[cpMail] = !panel_mail_->isHidden();
  f.PanelVisible[cpContacts] = !panel_contacts_->isHidden();
  // checkedId is -1 when no button is checked; that is read as source 0.
  f.Source = std::max(source_group_->checkedId(), 0);
  f.DocType = type_combo_->currentIndex();
  f.Size = size_combo_->currentIndex();
  f.Importance = importance_combo_->currentIndex();
  // No selection, -1, is treated as "Any".
  f.DateIndex = std::max(date_combo_->currentIndex(), 0);
  f.DateFrom = DateOf(date_from_);
  f.DateTo = DateOf(date_to_);
  f.FileName = Text(file_name_);
  f.Folder = Text(folder_combo_);
  // The command entry is not a folder to search in, so it means no folder.
  if (f.Folder == "Select folder...") f.Folder.clear();
  f.ContactName = Text(contact_name_);
  f.ContactCompany = Text(contact_company_);
  f.MailSubject = Text(mail_subject_);
  f.MailSender = Text(mail_sender_);
  f.MailRecipient = Text(mail_rec_);
  f.MailFolder = Text(mail_folder_);
  f.AudioTitle = Text(music_title_);
  f.AudioArtist = Text(music_artist_);
  f.AudioAlbum = Text(music_album_);
  f.AudioGenre = Text(music_genre_);
  return f;
}

// CheckOnly is for callers that want the number of filled fields; view and sort order are then
// left at their defaults. Before the window is ready the result is a default one.
TForm1::TCriteriaOut TForm1::GetSearchCriterias(bool CheckOnly) {
  TCriteriaOut out;
  if (!form_ready_) return out;
  // The leading :: calls the free function of the same name; without it the method would find
  // itself.
  out.Result = ::GetSearchCriterias(FieldValues(), CheckOnly, platform::NowDateTime());
  if (!CheckOnly) {
    out.DetailView = detail_button_->isChecked();
    out.SortOrder = 1;
  }
  return out;
}

// The common end of the user's actions: it stores the histories, turns the fields into criteria,
// refreshes the dot on the refine button and starts the engine. The fields are read here, so
// callers must finish changing them first.
void TForm1::Search() {
  if (!form_ready_) return;
  SaveSearchHistories(engine_->SaveSearchHistory(), this);
  const TCriteriaOut c = GetSearchCriterias(false);
  TurnSearchFieldsHrist(c.Result.FilledCount);
  TWindowSearchRequest request;
  request.Criterias = c.Result.Criterias;
  request.Count = c.Result.Count;
  request.DateRange = c.Result.DateRange;
  request.DetailView = c.DetailView;
  // A new search starts without the old selection; SearchAgain, which repeats the same search,
  // sets this to true.
  request.KeepSelection = false;
  request.SmartFolder = -1;
  request.SortOrder = c.SortOrder;
  engine_->StartSearch(request);
}

// Repeats the last search in three cases: an indexing run has ended, the live queue has ended
// after a row was deleted, or the list shows a message instead of rows. Otherwise the rows stay as
// they are, and before the first search nothing happens.
void TForm1::IndexChanged(int32_t JobMode) {
  if (!form_ready_ || !engine_->LatestRequest()) return;
  // A run's end does not take the wish of a deleted row: the live job that
  // deletes its document may still be queued.
  const bool deleted_row =
      JobMode == static_cast<int32_t>(TIndxThreadMode::LiveQueue) && rerun_on_live_;
  // deleted_row has taken the flag's value above, so clearing it here uses the wish up: the next
  // end of the live queue does not repeat the search on its account.
  if (JobMode == static_cast<int32_t>(TIndxThreadMode::LiveQueue)) rerun_on_live_ = false;
  if (JobMode != static_cast<int32_t>(TIndxThreadMode::IndexingRun) && !deleted_row &&
      !engine_->Grid().MessageMode())
    return;
  SearchAgain();
}

void TForm1::WordsSavedInRun() {
  // A search that found nothing during a run is tried again with what the
  // run has indexed so far, so that rows appear before the run's end.
  if (!form_ready_ || !engine_->LatestRequest() || !engine_->Grid().MessageMode()) return;
  SearchAgain();
}

// Needs a stored request; both callers check for one first.
void TForm1::SearchAgain() {
  // The search last started, not the fields as they are being edited.
  TWindowSearchRequest request = *engine_->LatestRequest();
  // Set on a copy, which otherwise repeats the stored request, so an automatic refresh asks to
  // keep the user's selection.
  request.KeepSelection = true;
  engine_->StartSearch(request);
}

void TForm1::RowDeleted() {
  if (OnPreviewEmpty) OnPreviewEmpty();
  // The list is not searched again right away; IndexChanged does it when the live queue ends, and
  // clears this flag then.
  rerun_on_live_ = true;
}

void TForm1::SearchOncePerKey() {
  // Enter in an editable combo box reaches both its line's and its own
  // handler: one search for the key.
  if (search_this_event_) return;
  search_this_event_ = true;
  // The zero timer fires after the current event is done. Both handlers of one key press meet the
  // raised flag, and the next key press finds it lowered.
  QTimer::singleShot(0, this, [this] { search_this_event_ = false; });
  Search();
}

// Counts the filled fields without searching, so the dot follows the typing at little cost.
void TForm1::CheckFilledSearchFields() {
  TurnSearchFieldsHrist(GetSearchCriterias(true).Result.FilledCount);
}

void TForm1::TurnSearchFieldsHrist(int32_t FilledCount) {
  // refine_image_ records the state beside the icon: a count of 3 gives 4 and the green dot, a
  // count of 0 gives 5 and the grey one.
  refine_image_ = FilledCount > 0 ? 4 : 5;
  refine_button_->setIcon(RefineIcon(FilledCount > 0));
}

void TForm1::SearchAllDAta(const std::string& Text) {
  search_panel_->ClearAll();
  // Set after ClearAll, which works on a panel that was also given this box, so that the clearing
  // cannot take the new text away.
  cb_search_main_->setEditText(QString::fromStdString(Text));
  engine_->Grid().LockDraw();
  if (source_group_->checkedId() != 0) {
    // Checking the button in code does not raise idClicked, so SourceClicked does not run and
    // ShowSource has to be called here. That also keeps it to the one Search below.
    source_group_->button(0)->setChecked(true);
    search_panel_->ShowSource(0);
  }
  Search();
}

void TForm1::SearchResultUpdate(bool HasResult) {
  if (HasResult) {
    // The bar appears only with results; without them the preview is emptied too, as its document
    // is no longer in the list.
    count_bar_->show();
  } else {
    if (OnPreviewEmpty) OnPreviewEmpty();
    count_bar_->hide();
  }
  if (OnSearchResult) OnSearchResult(HasResult);
}

void TForm1::SearchRefused(const std::string& Why) {
  // As after a search that found nothing; the list says why.
  if (OnPreviewEmpty) OnPreviewEmpty();
  count_bar_->hide();
  if (OnSearchRefused) OnSearchRefused(Why);
}

// DateType counts from 1, one more than the index in the combo. The number of controls decides the
// layout; a number outside 1 to 3 leaves everything as it was.
void TForm1::ShowDateControls(int32_t DateType) {
  const int32_t controls = DateTypeControlCount(DateType);
  // A picker under the combo is hidden too, so that Tab does not stop there.
  if (controls >= 1 && controls <= 3) {
    // With two controls the second picker is the one in use, because the combo covers the first.
    // With three both show, and with one neither.
    date_from_->setVisible(controls == 3);
    date_to_->setVisible(controls >= 2);
  }
  switch (controls) {
    case 1:  // over both pickers
      // With pickers 100 wide, ending at 385, the combo's width is 385 + 1 - 84 = 302.
      date_combo_->resize(date_to_->geometry().right() + 1 - date_combo_->x(),
                          date_combo_->height());
      break;
    case 2:  // over the first picker
      // In the same example the second picker starts at 286, so the width is 286 - 1 - 84 = 201
      // and the combo ends at 284, just short of it.
      date_combo_->resize(date_to_->x() - 1 - date_combo_->x(), date_combo_->height());
      break;
    case 3:  // beside both
      // Here the first picker starts at 185, so the width is 185 - 1 - 84 = 100 and the combo ends
      // at 183.
      date_combo_->resize(date_from_->x() - 1 - date_combo_->x(), date_combo_->height());
      break;
    default:
      break;
  }
}

void TForm1::DateTypeChangeWithoutSearch() {
  // Turns the index into the date type: index 0, "Any", becomes type 1.
  ShowDateControls(date_combo_->currentIndex() + 1);
}

void TForm1::DateTypeChange() {
  DateTypeChangeWithoutSearch();
  CheckFilledSearchFields();
  Search();
}

void TForm1::DateTimePicker1Change() {
  // The range may not run backwards: if the start is 10 May and the end 3 May, the end becomes 10
  // May. It is the end that moves, whichever picker the user changed.
  if (date_to_->date() < date_from_->date()) {
    updating_dates_ = true;
    date_to_->setDate(date_from_->date());
    updating_dates_ = false;
  }
  Search();
}

void TForm1::SourceClicked(int32_t Source) {
  engine_->Grid().LockDraw();
  // The shown document belongs to the old source's list.
  if (OnPreviewEmpty) OnPreviewEmpty();
  // Before Search, because the panels shown decide which fields the new search counts.
  search_panel_->ShowSource(Source);
  Search();
}

void TForm1::ClearClicked() {
  search_panel_->ClearAll();
  Search();
}

void TForm1::BitBtn2Click() {
  // isHidden is read before setVisible acts, so this turns the area over: hidden becomes shown and
  // the other way round.
  criteria_area_->setVisible(criteria_area_->isHidden());
  // A checkable button changes its own state on a click; taking the state from the area keeps the
  // two in step.
  refine_button_->setChecked(!criteria_area_->isHidden());
  if (criteria_area_->isHidden()) return;
  search_panel_->PlaceClearButton();
  // The criteria area takes its height from the splitter: the pane's
  // limits are fitted again (the window grows when they no longer fit).
  ApplyPreviewLimits(preview_head_);
}

void TForm1::ComboBox4Click() {
  // Any other text is a folder, typed or picked earlier, and is searched as it stands.
  if (folder_combo_->currentText().compare("Select folder...", Qt::CaseInsensitive) != 0) {
    Search();
    return;
  }
  const QString title = "Select folder to search";
  const QString folder =
      BrowseForFolder ? BrowseForFolder(title) : QFileDialog::getExistingDirectory(this, title);
  if (folder.isEmpty()) {
    // A cancelled dialog gives an empty name. The command's text is taken out of the edit, and the
    // search below runs without a folder.
    folder_combo_->setCurrentIndex(-1);
    folder_combo_->clearEditText();
  } else {
    // New folders go to the top, so the latest comes first and "Select folder..." stays at the
    // end.
    folder_combo_->insertItem(0, folder);
    folder_combo_->setCurrentIndex(0);
  }
  Search();
}

// ---- commands ----

void TForm1::IndexUpdate() {
  if (form_ready_) engine_->New_Indx_Run(true, kWorkModeUpdate, false);
}

void TForm1::IndexRebuild() {
  // Differs from IndexUpdate only in the work mode handed to the engine.
  if (form_ready_) engine_->New_Indx_Run(true, kWorkModeRebuild, false);
}

void TForm1::FinishIndexing() {
  // No function to call at the end is passed, unlike in closeEvent, where the stop has to lead on
  // to the next step of the exit.
  if (form_ready_) engine_->New_Indx_Run_Stop(false, nullptr);
}

void TForm1::ToolButton2Click() {
  if (!form_ready_) return;
  if (ShowOptionsDialog) {
    ShowOptionsDialog();
  } else {
    std::fprintf(stderr, "deskseek: the settings dialog was asked for\n");
  }
}

void TForm1::TrayOptions() {
  // Withdraws an exit under way: where there is a tray, a close posted later by a finishing job
  // then hides the window instead of quitting.
  ExitRequested = false;
  minimize_to_tray_ = false;
  ShowFromTray();
  ToolButton2Click();
}

void TForm1::TraySearch() {
  ExitRequested = false;
  minimize_to_tray_ = false;
  // The fields and the source are reset while the window may still be hidden, so it comes up with
  // the search for everything already started.
  if (form_ready_) SearchAllDAta("");
  ShowFromTray();
}

void TForm1::TrayExit() {
  // Tells closeEvent to quit rather than hide in the tray. A fresh exit may ask for the save of
  // live changes again, so live_save_asked_ is lowered too.
  ExitRequested = true;
  live_save_asked_ = false;
  // Qt sends the close event to a hidden window as well, so this works while the window is in the
  // tray.
  close();
}

void TForm1::ShowAbout() {
  if (!form_ready_) return;
  SetFormLanguage(about_);
  // Set after the language, so that the table's text cannot replace this title.
  about_->SetTitle(kAboutTitle);
  about_->exec();
}

void TForm1::DetailedViewClick() {
  if (!form_ready_) return;
  // Changes the view of the list without a new search; later searches read the same button through
  // GetSearchCriterias.
  engine_->GridChangeView(detail_button_->isChecked());
}

// ---- showing, hiding, closing ----

void TForm1::ShowFromTray() {
  minimize_to_tray_ = false;
  // show() alone would leave a minimized window minimized.
  if (isMinimized()) showNormal();
  show();
  raise();
  activateWindow();
}

void TForm1::HideToTray() {
  minimize_to_tray_ = true;
  hide();
}

void TForm1::SaveCoords() {
  if (!form_ready_) return;
  TWindowPlacement p;
  // The client area, not the frame: ApplyPlacement gives it back through setGeometry, so the
  // window does not creep by the title bar's height from one start to the next.
  const QRect g = geometry();
  p.X = g.x();
  p.Y = g.y();
  p.Width = g.width();
  p.Height = g.height();
  p.PreviewRight = splitter_->orientation() == Qt::Horizontal;
  // The pane's size across the splitter: its width when it stands at the right, its height when it
  // lies below. PreviewRight must be stored with it, or the number could not be read back.
  p.PreviewMetric = p.PreviewRight ? preview_pane_->width() : preview_pane_->height();
  engine_->SaveWindowPlacement(p);
}

// True when no modal window is open, that is, when closing may go on.
bool TForm1::CheckForModalForms() const {
  return QApplication::activeModalWidget() == nullptr;
}

// Tells whether a save of live changes is still to be asked for. It is enough that either the
// documents or the words are unsaved; once a save has been asked for, the answer is false, which
// ends the round of closes.
bool TForm1::LiveChangesPending() const {
  // The save job saves only in live mode (work mode 1); after a failed run
  // the mode can stay 2 or 3, and asking for the save then would close,
  // save nothing and ask again for ever.
  return !live_save_asked_ && engine_->LivePossible() && engine_->WorkMode() == kWorkModeLive &&
         !(engine_->DocsSaved() && engine_->WordsSaved());
}

// Runs when the job stopped by closeEvent has ended: either a close is posted at once, or a save
// is started whose end posts it.
void TForm1::Close_Form_After_Stop() {
  if (!LiveChangesPending()) {
    Close_Form();
    return;
  }
  if (engine_->Flash_Indx_Run_Save_Last_Changes([this] { Close_Form(); }))
    live_save_asked_ = true;
  else
    std::fprintf(stderr, "deskseek: the save of live changes could not start\n");
}

// Posted through the event loop, so that close() does not run inside the engine's own call to this
// function.
void TForm1::Close_Form() {
  QTimer::singleShot(0, this, [this] { close(); });
}

void TForm1::closeEvent(QCloseEvent* Event) {
  // Refused from the start, so that each early return leaves the window alive; only the last step
  // accepts the event.
  Event->ignore();
  if (!form_ready_) return;
  // An ordinary close, such as the title bar's button, just hides the window while there is a tray
  // to bring it back from.
  if (!ExitRequested && TrayAvailable()) {
    HideToTray();
    return;
  }
  if (!ExitRequested) {
    // No tray to hide the window in: the close is the tray menu's "Exit".
    ExitRequested = true;
    live_save_asked_ = false;
  }
  // An open modal dialog cancels the exit, and the user has to ask for it again.
  if (!CheckForModalForms()) {
    ExitRequested = false;
    return;
  }
  if (!ExitConfirmed) {
    if (!Ask(kQuitQuestion)) {
      // After a No the next ordinary close hides the window in the tray again instead of repeating
      // the question.
      ExitRequested = false;
      return;
    }
    ExitConfirmed = true;
  }
  // A running job other than the save is stopped first, and its end goes on in
  // Close_Form_After_Stop. The save itself is left to finish, which the next check waits for.
  if (engine_->New_Indx_Busy(static_cast<int>(TIndxThreadMode::SaveLiveChanges))) {
    if (!engine_->New_Indx_Run_Stop(false, [this] { Close_Form_After_Stop(); }))
      std::fprintf(stderr, "deskseek: the indexing job could not be stopped\n");
    return;
  }
  if (engine_->New_Indx_Busy(TIndxThreadSlots::kAnyJob))
    return;  // the save job: its end closes again
  // No job is running here. Unsaved live changes are saved in the background, and the end of that
  // save closes again; by then live_save_asked_ is set and this step is passed.
  if (LiveChangesPending()) {
    if (engine_->Flash_Indx_Run_Save_Last_Changes([this] { Close_Form(); }))
      live_save_asked_ = true;
    else
      std::fprintf(stderr, "deskseek: the save of live changes could not start\n");
    return;
  }
  // Reached when no job runs and no save is left to ask for. The placement is stored while the
  // engine and the layout are still in place.
  SaveCoords();
  Event->accept();
  if (tray_) tray_->hide();
  emit Exited();
}

// The end of the session does not leave time for rounds of closeEvent, so the same steps run here
// in one go and wait in place, without asking the user. Each of the two waits has its own limit of
// 60 seconds.
void TForm1::QueryEndSession() {
  if (!form_ready_) return;
  auto wait_for = [](const std::shared_ptr<bool>& Done) {
    platform::WaitServingMainThread([Done] { return *Done; }, kSessionEndWait);
  };
  if (engine_->New_Indx_Busy(TIndxThreadSlots::kAnyJob)) {
    // Shared with the callback, because a wait may run out before the job ends; the callback then
    // still writes to a flag that exists.
    auto done = std::make_shared<bool>(false);
    if (engine_->New_Indx_Run_Stop(false, [done] { *done = true; })) wait_for(done);
  }
  // Checked after the stop, as a stopped job can leave changes unsaved and a save should not start
  // while another job is running.
  if (LiveChangesPending()) {
    auto done = std::make_shared<bool>(false);
    if (engine_->Flash_Indx_Run_Save_Last_Changes([done] { *done = true; })) wait_for(done);
  }
  // Runs even when a wait has run out, so the placement is stored in either case.
  SaveCoords();
}
