#include "ui/history/reg_combo_box.h"

#include <QEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QTimer>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/registry.h"

namespace {

constexpr int kLongestProposal = 999;

platform::RegRoot RootOf(TRegLocation Location) {
  return Location == TRegLocation::LocalMachine ? platform::RegRoot::LocalMachine
                                                : platform::RegRoot::CurrentUser;
}

}  // namespace

TRegComboBox::TRegComboBox(QWidget* Parent) : QComboBox(Parent) {
  setEditable(true);
  setInsertPolicy(QComboBox::NoInsert);
  // The completion is AutoFind's, not the combo box's own inline one.
  setCompleter(nullptr);
  timer_ = new QTimer(this);
  timer_->setSingleShot(true);
  timer_->setInterval(auto_find_delay_);
  connect(timer_, &QTimer::timeout, this, [this] { AutoFind(); });
  lineEdit()->installEventFilter(this);
  connect(lineEdit(), &QLineEdit::textEdited, this, [this] { TextEdited(); });
}

TRegComboBox::~TRegComboBox() = default;

void TRegComboBox::SetRegAutoFindDelay(int Value) {
  auto_find_delay_ = Value;
  timer_->setInterval(std::max(Value, 0));
}

void TRegComboBox::SetRegEnabled(bool) {
  reg_enabled_ = true;
  ReadItems();
}

void TRegComboBox::SetRegKey(const QString& Value) {
  if (Value.isEmpty() || Value == key_) return;
  QString key = Value;
  if (key.endsWith(u'\\')) key.chop(1);
  key_ = key;
}

void TRegComboBox::SetRegLocation(TRegLocation Value) {
  if (Value == location_) return;
  location_ = Value;
  const std::string key = key_.toStdString();
  platform::RegDeleteKey(platform::RegRoot::CurrentUser, key);
  platform::RegDeleteKey(platform::RegRoot::LocalMachine, key);
  SaveItems();
}

void TRegComboBox::ReadItems() {
  const QString text = currentText();
  const auto key =
      platform::RegKey::Open(RootOf(location_), key_.toStdString(), platform::RegAccess::ReadOnly);
  QStringList items;
  if (key)
    for (const std::string& name : key->ValueNames()) items.append(QString::fromStdString(name));
  clear();
  addItems(items);
  setCurrentIndex(-1);
  setEditText(text);
}

void TRegComboBox::ClearItems() {
  const QString text = currentText();
  clear();
  setEditText(text);
}

bool TRegComboBox::SaveItems() {
  auto key =
      platform::RegKey::Open(RootOf(location_), key_.toStdString(), platform::RegAccess::Create);
  if (!key) return false;
  std::vector<platform::RegValue> values;
  for (int i = 0; i < count() && i < max_count_; ++i) {
    const QString item = itemText(i);
    if (item.trimmed().isEmpty()) continue;
    values.push_back(platform::RegValue::String(item.toStdString(), std::string()));
  }
  return key->ReplaceValues(values);
}

void TRegComboBox::AddToHistory() {
  const QString text = currentText();
  if (text.isEmpty()) return;
  for (int i = count() - 1; i >= 0; --i) {
    const QString item = itemText(i);
    if (item.isEmpty() || item.compare(text, Qt::CaseInsensitive) == 0) removeItem(i);
  }
  insertItem(0, text);
  setCurrentIndex(0);
  SaveItems();
}

void TRegComboBox::AutoFind() {
  const QString text = currentText();
  if (!auto_find_ || text.isEmpty() || count() == 0) return;
  const Qt::CaseSensitivity cs = case_sensitive_ ? Qt::CaseSensitive : Qt::CaseInsensitive;
  const qsizetype typed = text.size();
  int found = -1;
  qsizetype found_size = 0;
  for (int i = 0; i < count(); ++i) {
    const QString item = itemText(i);
    if (item.size() >= kLongestProposal || item.size() < typed) continue;
    if (QStringView(item).left(typed).compare(text, cs) != 0) continue;
    if (found < 0 || item.size() < found_size) {
      found = i;
      found_size = item.size();
    }
  }
  if (found < 0) return;
  const QString item = itemText(found);
  const QString proposal = case_sensitive_ ? item : text + item.mid(typed);
  timer_->stop();
  lineEdit()->setText(proposal);
  lineEdit()->setSelection(static_cast<int>(typed), static_cast<int>(proposal.size() - typed));
}

// The keys reach the box (the edit field's focus proxy), which hands them
// on to the edit field by a direct call, past any filter; a key sent to the
// edit field itself passes the filter. Either way the key is noted before
// the edit it causes, so that the edit can tell a typed character from a
// deletion, a paste or a cut.
void TRegComboBox::NoteKey(const QKeyEvent& Event) {
  if (Event.key() == Qt::Key_Backspace || Event.key() == Qt::Key_Delete) {
    last_key_ = KeyKind::Deletion;
    return;
  }
  const QString text = Event.text();
  const bool command = (Event.modifiers() & (Qt::ControlModifier | Qt::MetaModifier)) != 0;
  last_key_ =
      !command && !text.isEmpty() && text.at(0).isPrint() ? KeyKind::Character : KeyKind::Other;
}

void TRegComboBox::keyPressEvent(QKeyEvent* Event) {
  NoteKey(*Event);
  QComboBox::keyPressEvent(Event);
  last_key_ = KeyKind::None;
}

bool TRegComboBox::eventFilter(QObject* Watched, QEvent* Event) {
  if (Event->type() == QEvent::KeyPress && Watched == lineEdit())
    NoteKey(*static_cast<QKeyEvent*>(Event));
  return QComboBox::eventFilter(Watched, Event);
}

// Only a typed character arms the completion; Backspace and Delete disarm
// it, and any other edit (a paste, a cut, an undo) leaves the timer as it is.
void TRegComboBox::TextEdited() {
  const KeyKind key = last_key_;
  last_key_ = KeyKind::None;
  if (key == KeyKind::Deletion) {
    timer_->stop();
    return;
  }
  if (key != KeyKind::Character) return;
  if (auto_find_ && auto_find_delay_ > 0) {
    if (!timer_->isActive()) timer_->start();
  } else {
    AutoFind();
  }
}

void TRegComboBox::focusOutEvent(QFocusEvent* Event) {
  QComboBox::focusOutEvent(Event);
  if (save_on_exit_) AddToHistory();
}
