/*
 * Fills the panel in two stages. ShowListRow gives a quick view from the grid's cells with the
 * buttons disabled, and ShowDoc follows with the full document, enables the buttons and sets the
 * view that the actions work on. Both rebuild the lines through MakeLines. ShowDoc gives the
 * buttons their x positions, and ArrangeActions later reads those positions to decide which
 * buttons stay and which become menu items. Button clicks and menu items meet in DoAction, and
 * Clear returns the shared state (Shown_, Kind_, Labels_, the view) to empty.
 */
#include "ui/detail/my_doc.h"

#include <QEvent>
#include <QMenu>
#include <QMessageBox>
#include <QVBoxLayout>

#include "engine/results/doc_action_value.h"
#include "engine/results/result_columns.h"

namespace {

constexpr int kLineHeight = 17;
constexpr int kActionsPanelHeight = 26;

struct TActionButtonInfo {
  const char* Name;
  const char* Caption;
};

// Indexed directly by action code, so the order of the rows matters. Row 0 is a filler because
// codes start at 1. A code added to kItemActionCount without a row here would leave null pointers
// in its entry.
constexpr std::array<TActionButtonInfo, kItemActionCount + 1> kActionButtons{{
    {"", ""},
    {"open_file", "Open"},
    {"mail_open", "Open"},
    {"go_folder", "Go to folder"},
    {"mail_reply", "Reply"},
    {"mail_forward", "Forward"},
    {"send_by_mail", "Send By Email"},
    {"url_open", "Open Link"},
    {"go_site", "Open Site Homepage"},
    {"mailattachopen", "Open Attachment"},
    {"contactopen", "Open"},
    {"contactmail", "Send Email"},
    {"Delete_File", "Delete"},
}};

// The returned function keeps Owner as a plain pointer, so it must not be called after that widget
// is destroyed.
TConfirmDeleteFn DefaultConfirm(QWidget* Owner) {
  return [Owner](const std::string& Path) {
    const QString text =
        QString("Move this file to the Trash?\n\n%1").arg(QString::fromUtf8(Path.c_str()));
    // No is the preselected button, so pressing Enter straight away deletes nothing.
    return QMessageBox::question(Owner, "Delete", text, QMessageBox::Yes | QMessageBox::No,
                                 QMessageBox::No) == QMessageBox::Yes;
  };
}

}  // namespace

const char* ActionCaption(int32_t Code) {
  return Code >= 1 && Code <= kItemActionCount ? kActionButtons[static_cast<size_t>(Code)].Caption
                                               : "";
}

const char* ActionObjectName(int32_t Code) {
  return Code >= 1 && Code <= kItemActionCount ? kActionButtons[static_cast<size_t>(Code)].Name
                                               : "";
}

// ChevronButton_ takes ActionsPanel_ as its parent in the initialiser list, so ActionsPanel_ must
// stay declared before it in the class.
TMyDoc::TMyDoc(TMyDocDeps Deps, QWidget* Parent)
    : QWidget(Parent),
      Actions_(std::move(Deps.Conf), std::move(Deps.Value), std::move(Deps.Launcher),
               Deps.ConfirmDelete ? std::move(Deps.ConfirmDelete) : DefaultConfirm(this),
               std::move(Deps.Log)),
      HitColors_(std::move(Deps.HitColors)),
      LabelsPanel_(new QWidget(this)),
      ActionsPanel_(new QWidget(this)),
      ChevronButton_(new QToolButton(ActionsPanel_)),
      ChevronMenu_(new QMenu(this)) {
  setObjectName("MyDoc");
  LabelsPanel_->setObjectName("LabelsPanel");
  ActionsPanel_->setObjectName("ActionsPanel");
  ActionsPanel_->setFixedHeight(kActionsPanelHeight);
  ActionsPanel_->setMinimumWidth(150);
  ActionsPanel_->installEventFilter(this);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(LabelsPanel_);
  layout->addWidget(ActionsPanel_);
  // The height of a panel without lines, the same as MakeLines computes for zero labels.
  LabelsPanel_->setFixedHeight(5);
  ChevronButton_->setObjectName("chevron");
  ChevronButton_->setText(QString::fromUtf8("\u00bb"));
  ChevronButton_->setFixedSize(18, 24);
  ChevronButton_->hide();
  ChevronMenu_->setObjectName("ChevronMenu");
  connect(ChevronButton_, &QToolButton::clicked, this, [this] {
    ChevronMenu_->popup(ChevronButton_->mapToGlobal(QPoint(0, ChevronButton_->height())));
  });
  // One button per code is created once and then only shown, moved or hidden. Buttons_[0] stays
  // null, which is why loops over the array start at 1.
  for (int32_t code = 1; code <= kItemActionCount; ++code) {
    auto* button = new QPushButton(ActionCaption(code), ActionsPanel_);
    button->setObjectName(ActionObjectName(code));
    button->setFixedHeight(24);
    button->hide();
    connect(button, &QPushButton::clicked, this, [this, code] { DoAction(code); });
    Buttons_[static_cast<size_t>(code)] = button;
  }
}

TMyDoc::~TMyDoc() = default;

QPushButton* TMyDoc::FindAction(int32_t Code) const {
  return Code >= 1 && Code <= kItemActionCount ? Buttons_[static_cast<size_t>(Code)] : nullptr;
}

bool TMyDoc::DoAction(int32_t Action) {
  std::string path;
  if (Action == iaDeleteFile) {
    // The path is fetched before the action runs, because Clear below replaces the view it is read
    // from. Without a value function the path stays empty.
    double number = 0, extra = 0;
    if (Actions_.ValueFn()) Actions_.ValueFn()(Actions_.View(), dakFilePath, path, number, extra);
  }
  if (!Actions_.DoAction(Action)) return false;
  if (Action == iaDeleteFile) {
    // The file is gone: its buttons would act on nothing.
    Clear();
    emit FileDeleted(QByteArray::fromStdString(path));
  }
  return true;
}

// Setting Kind_ to 0 makes the next ShowDoc choose and place its buttons afresh, even for the same
// kind of item.
void TMyDoc::Clear() {
  for (int32_t code : Shown_) Buttons_[static_cast<size_t>(code)]->hide();
  Shown_.clear();
  Kind_ = 0;
  KindInArchive_ = false;
  Category_ = 0;
  ChevronMenu_->clear();
  ChevronButton_->hide();
  for (TMyDocFieldLabel* label : Labels_) delete label;
  Labels_.clear();
  LabelsPanel_->setFixedHeight(5);
  Actions_.SetDoc(TDocView{}, CellRecStrArr{});
}

void TMyDoc::ShowDoc(const TDocView& View, const CellRecStrArr& Cells, int32_t& Used) {
  Used = 0;
  const int32_t kind = ActionKind(View, Actions_.ValueFn());
  const bool inArchive = View.DocRec.InArchive == 1;
  // Buttons are placed again only when the kind or the archive flag changes, or after Clear.
  // Otherwise they keep their positions and Used stays 0.
  if (Kind_ == 0 || kind != Kind_ || inArchive != KindInArchive_) {
    for (int32_t code : Shown_) Buttons_[static_cast<size_t>(code)]->hide();
    Shown_ = ActionsOfKind(kind, inArchive);
    int x = 1;
    for (int32_t code : Shown_) {
      QPushButton* button = Buttons_[static_cast<size_t>(code)];
      button->adjustSize();
      button->move(x, 1);
      button->show();
      // One pixel separates neighbours: widths 60 and 80 put the buttons at x 1 and 62, and Used
      // ends at 142.
      x += button->width() + 1;
      Used = x - 1;
    }
    Kind_ = kind;
    KindInArchive_ = inArchive;
  }
  Actions_.SetDoc(View, Cells);
  Category_ = View.DocRec.Category;
  // Undoes the disabling by ShowListRow, which is all the buttons need when the kind is unchanged.
  EnableButtons(true);
  ArrangeActions();
  MakeLines(Category_, Cells, "[N/A]");
}

int32_t TMyDoc::ShowListRow(const TMyGrid& Grid, int32_t Row) {
  int32_t category = 0;
  bool not_available = false;
  TCellRecStr cell;
  // Column 0 is read only to learn the row's category; zero or less means there is no row to show.
  Grid.GetCell(Row, 0, category, not_available, cell);
  if (category <= 0) {
    Clear();
    return 0;
  }
  // The list's cells by column id: result column k shows field
  // Columns()[k].FieldId.
  CellRecStrArr cells{};
  const std::vector<TMyCol>& columns = Grid.Columns();
  for (int32_t k = 1; k <= Grid.ColumnCount() && k < static_cast<int32_t>(columns.size()); ++k) {
    const int32_t id = columns[static_cast<size_t>(k)].FieldId;
    if (id < 1 || id > static_cast<int32_t>(kCellRecStrArrSize)) continue;
    int32_t row_category = 0;
    Grid.GetCell(Row, k, row_category, not_available, cell);
    // Cells are stored by field id, not by grid position: field 3 in grid column 5 goes to
    // cells[2]. An empty text does not overwrite a value already stored for the same field.
    if (!cell.Text.empty()) cells[static_cast<size_t>(id - 1)] = cell;
  }
  Actions_.SetDoc(TDocView{}, CellRecStrArr{});
  // Shown_ and Kind_ are left alone, so the earlier buttons stay visible but greyed until ShowDoc
  // runs.
  EnableButtons(false);
  Category_ = category;
  MakeLines(category, cells, std::string());
  return category;
}

void TMyDoc::MakeLines(int32_t Category, const CellRecStrArr& Cells, const std::string& Missing) {
  for (TMyDocFieldLabel* label : Labels_) delete label;
  Labels_.clear();
  const TResultColumnSet& columns = ResultColumns(Category);
  for (int32_t i = 0; i < columns.Count; ++i) {
    const int32_t id = columns.FieldIds[static_cast<size_t>(i)];
    if (id < 1 || id > static_cast<int32_t>(kCellRecStrArrSize)) continue;
    const TCellRec& cell = Cells[static_cast<size_t>(id - 1)];
    std::vector<THitRec> hits;
    // Hits are taken only with a real text, so the Missing placeholder is not highlighted.
    if (cell.Hits && !cell.Text.empty()) hits = *cell.Hits;
    auto* label = new TMyDocFieldLabel(
        columns.Titles[static_cast<size_t>(i)] ? columns.Titles[static_cast<size_t>(i)] : "",
        cell.Text.empty() ? Missing : cell.Text, std::move(hits), id == 3, HitColors_,
        LabelsPanel_);
    // A child created after its parent became visible stays hidden until it is shown explicitly.
    label->show();
    Labels_.push_back(label);
  }
  // Three lines give 3 * 17 + 5 = 56 pixels.
  LabelsPanel_->setFixedHeight(static_cast<int>(Labels_.size()) * kLineHeight + 5);
  PlaceLabels();
}

void TMyDoc::EnableButtons(bool Enabled) {
  for (size_t code = 1; code < Buttons_.size(); ++code) Buttons_[code]->setEnabled(Enabled);
  ChevronButton_->setEnabled(Enabled);
}

void TMyDoc::ArrangeActions() {
  const int w = ActionsPanel_->width();
  ChevronMenu_->clear();
  ChevronButton_->hide();
  bool overflowed = false;
  for (size_t i = 0; i < Shown_.size(); ++i) {
    const int32_t code = Shown_[i];
    QPushButton* button = Buttons_[static_cast<size_t>(code)];
    const bool last = i + 1 == Shown_.size();
    // Every button but the last must also leave room for the chevron. At x 1 and width 60, a
    // button needs 81 pixels when others follow it, but 62 when it is the last.
    const int need = button->x() + button->width() + 1 + (last ? 0 : ChevronButton_->width() + 1);
    // After the first button that does not fit, all later ones go to the menu too, even narrower
    // ones, which keeps the actions in order.
    if (!overflowed && need <= w) {
      button->show();
      continue;
    }
    button->hide();
    QAction* item = ChevronMenu_->addAction(button->text());
    item->setData(code);
    connect(item, &QAction::triggered, this, [this, code] { DoAction(code); });
    if (!overflowed) {
      ChevronButton_->move(button->x(), button->y());
      ChevronButton_->show();
      overflowed = true;
    }
  }
}

void TMyDoc::PlaceLabels() {
  // LabelsPanel_ has no layout, so the labels are placed by hand: the second one sits at y 22. The
  // width is held at 0 or more for a very narrow panel.
  for (size_t i = 0; i < Labels_.size(); ++i)
    Labels_[i]->setGeometry(5, kLineHeight * static_cast<int>(i) + 5,
                            std::max(0, LabelsPanel_->width() - 10), kLineHeight - 1);
}

void TMyDoc::resizeEvent(QResizeEvent* Event) {
  QWidget::resizeEvent(Event);
  PlaceLabels();
  ArrangeActions();
}

bool TMyDoc::eventFilter(QObject* Watched, QEvent* Event) {
  // ArrangeActions measures ActionsPanel_, so that panel's own resize must trigger it as well as a
  // resize of the whole widget.
  if (Watched == ActionsPanel_ && Event->type() == QEvent::Resize) ArrangeActions();
  return QWidget::eventFilter(Watched, Event);
}
