#include "ui/criteria/my_search_panel.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QEvent>
#include <QLineEdit>
#include <QVBoxLayout>
#include <QWidget>

#include <algorithm>

// Watches the panels' resize events: the one holding the "Clear" button has
// it placed again in its corner.
class TMySearchPanel::TResizeFollower : public QObject {
 public:
  explicit TResizeFollower(TMySearchPanel& Owner) : owner_(Owner) {}

 protected:
  bool eventFilter(QObject* Watched, QEvent* Event) override {
    if (Event->type() == QEvent::Resize && owner_.clear_button_ &&
        owner_.clear_button_->parent() == Watched)
      owner_.PlaceClearButton();
    return false;
  }

 private:
  TMySearchPanel& owner_;
};

TMySearchPanel::TMySearchPanel(QWidget* Container, QVBoxLayout* Layout, QComboBox* SearchBox,
                               std::function<void()> OnDateCleared, QString DateComboName,
                               QString FolderComboName, std::vector<TPair> Pairs,
                               QAbstractButton* ClearButton)
    : container_(Container),
      layout_(Layout),
      search_box_(SearchBox),
      on_date_cleared_(std::move(OnDateCleared)),
      date_combo_name_(std::move(DateComboName)),
      folder_combo_name_(std::move(FolderComboName)),
      pairs_(std::move(Pairs)),
      clear_button_(ClearButton),
      follower_(std::make_unique<TResizeFollower>(*this)) {
  // The panels lie edge to edge: the area is exactly as high as they are,
  // and 2 pixels more.
  layout_->setSpacing(0);
  layout_->setContentsMargins(0, 0, 0, 0);
  for (const TPair& p : pairs_)
    if (p.Panel) p.Panel->installEventFilter(follower_.get());
}

// Qt keeps its event filters by guarded pointer: the panels, which may
// outlive this object, stop reporting to the follower when it ends.
TMySearchPanel::~TMySearchPanel() = default;

std::vector<int32_t> TMySearchPanel::PanelsOf(int32_t Source) {
  switch (Source) {
    case 0:
      return {1};
    case 1:
      return {1, 2, 3};
    case 2:
      return {1, 5};
    case 3:
      return {1, 4, 3};
    case 4:
      return {1, 3};
    case 5:
      return {1, 3};
    case 6:
      return {1};
    case 7:
      return {1};
    case 8:
      return {6};
    case 9:
      return {1, 3};
    default:
      return {};
  }
}

int TMySearchPanel::PanelHeight(const QWidget* Panel) {
  // A panel without a layout (the date panel places its controls itself)
  // has no size hint (-1): its minimum (fixed) height stands.
  return std::max(Panel->minimumHeight(), Panel->sizeHint().height());
}

QWidget* TMySearchPanel::FindPanel(int32_t Key) const {
  for (const TPair& p : pairs_)
    if (p.Key == Key) return p.Panel;
  return nullptr;
}

void TMySearchPanel::ShowSource(int32_t Source) {
  if (Source == current_) return;
  if (clear_button_) clear_button_->hide();
  for (const TPair& p : pairs_) {
    p.Panel->hide();
    layout_->removeWidget(p.Panel);
  }
  int height = 0;
  for (int32_t key : PanelsOf(Source)) {
    QWidget* panel = FindPanel(key);
    if (!panel) continue;
    layout_->addWidget(panel);
    panel->show();
    height += PanelHeight(panel);
  }
  container_->setFixedHeight(height + 2);
  current_ = Source;
  PlaceClearButton();
}

void TMySearchPanel::PlaceClearButton() {
  if (!clear_button_) return;
  const std::vector<int32_t> keys = PanelsOf(current_);
  if (keys.empty()) return;
  QWidget* lowest = FindPanel(keys.back());
  if (!lowest) return;
  clear_button_->setParent(lowest);
  clear_button_->adjustSize();
  const int height = std::max(lowest->height(), PanelHeight(lowest));
  clear_button_->move(lowest->width() - clear_button_->width() - 3,
                      height - clear_button_->height() - 3);
  clear_button_->raise();
  clear_button_->show();
}

bool TMySearchPanel::IsHistoryBoxClass(const QObject* Control) {
  // The class's own name, without its namespace, in lower case.
  QString name = QString::fromLatin1(Control->metaObject()->className());
  const qsizetype colons = name.lastIndexOf(u"::");
  if (colons >= 0) name = name.mid(colons + 2);
  return name.toLower() == u"tregcombobox";
}

void TMySearchPanel::ClearAll() {
  search_box_->clearEditText();
  for (const TPair& p : pairs_) {
    if (p.Panel->isHidden()) continue;
    for (QWidget* control :
         p.Panel->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
      if (IsHistoryBoxClass(control)) {
        if (auto* box = qobject_cast<QComboBox*>(control)) box->clearEditText();
        continue;
      }
      if (auto* edit = qobject_cast<QLineEdit*>(control)) {
        edit->clear();
        continue;
      }
      auto* combo = qobject_cast<QComboBox*>(control);
      if (!combo) continue;
      if (combo->objectName() == date_combo_name_) {
        combo->setCurrentIndex(0);
        if (on_date_cleared_) on_date_cleared_();
      } else if (combo->objectName() == folder_combo_name_) {
        combo->setCurrentIndex(-1);
        combo->clearEditText();
      } else {
        // The first entry ("Any"); a box without entries has nothing to show.
        combo->setCurrentIndex(0);
        if (combo->count() == 0) combo->clearEditText();
      }
    }
  }
}
