// TRegComboBox: an editable combo box whose drop-down list is a history of
// earlier search terms kept in a registry key (one string value per item,
// named by the item's text, newest first), with type-ahead completion from
// that history. A typed character arms the completion timer (Backspace and
// Delete disarm it; a paste or a cut leaves it alone); the completion proposes the shortest item
// starting with the typed text and selects the proposed rest, so further typing replaces it.
#pragma once

#include <QComboBox>
#include <QString>

class QKeyEvent;
class QTimer;

enum class TRegLocation { CurrentUser, LocalMachine };

class TRegComboBox : public QComboBox {
  Q_OBJECT
  Q_PROPERTY(bool RegAutoFindValue READ RegAutoFindValue WRITE SetRegAutoFindValue)
  Q_PROPERTY(int RegAutoFindDelay READ RegAutoFindDelay WRITE SetRegAutoFindDelay)
  Q_PROPERTY(
      bool RegAutoFindCaseSensitive READ RegAutoFindCaseSensitive WRITE SetRegAutoFindCaseSensitive)
  Q_PROPERTY(bool RegEnabled READ RegEnabled WRITE SetRegEnabled)
  Q_PROPERTY(QString RegKey READ RegKey WRITE SetRegKey)
  Q_PROPERTY(int RegMaxCount READ RegMaxCount WRITE SetRegMaxCount)
  Q_PROPERTY(bool RegSaveOnExit READ RegSaveOnExit WRITE SetRegSaveOnExit)

 public:
  explicit TRegComboBox(QWidget* Parent = nullptr);
  ~TRegComboBox() override;

  bool RegAutoFindValue() const { return auto_find_; }
  void SetRegAutoFindValue(bool Value) { auto_find_ = Value; }
  // Milliseconds from a typed character to the completion; 0 or less
  // completes at once.
  int RegAutoFindDelay() const { return auto_find_delay_; }
  void SetRegAutoFindDelay(int Value);
  bool RegAutoFindCaseSensitive() const { return case_sensitive_; }
  void SetRegAutoFindCaseSensitive(bool Value) { case_sensitive_ = Value; }
  bool RegEnabled() const { return reg_enabled_; }
  // Whatever the value: the box is tied to the registry and its items are
  // read again from RegKey (replacing the list; the text stays).
  void SetRegEnabled(bool Value);
  TRegLocation RegLocation() const { return location_; }
  // A new root moves the history: RegKey is deleted under both roots and
  // the items are written under the new one.
  void SetRegLocation(TRegLocation Value);
  QString RegKey() const { return key_; }
  // Ignored when empty or equal to the current key; one trailing "\" is
  // dropped.
  void SetRegKey(const QString& Value);
  int RegMaxCount() const { return max_count_; }
  void SetRegMaxCount(int Value) { max_count_ = Value; }
  bool RegSaveOnExit() const { return save_on_exit_; }
  void SetRegSaveOnExit(bool Value) { save_on_exit_ = Value; }

  // Replaces the key's values by the first RegMaxCount items that are not
  // blank, in one change of the store: a failure leaves the old history.
  bool SaveItems();
  // The text becomes item 0 (items equal to it ignoring letter case, and
  // empty items, are removed) and the history is saved. Nothing for an
  // empty text.
  void AddToHistory();
  // The completion: see the class comment.
  void AutoFind();
  // Empties the list; the text stays.
  void ClearItems();

  const QTimer* AutoFindTimer() const { return timer_; }

 protected:
  void focusOutEvent(QFocusEvent* Event) override;
  bool eventFilter(QObject* Watched, QEvent* Event) override;
  void keyPressEvent(QKeyEvent* Event) override;

 private:
  // What the last key pressed in the box was, for the edit it causes.
  enum class KeyKind { None, Character, Deletion, Other };

  void ReadItems();
  void NoteKey(const QKeyEvent& Event);
  void TextEdited();

  bool auto_find_ = true;
  int auto_find_delay_ = 500;
  bool case_sensitive_ = false;
  bool reg_enabled_ = true;
  TRegLocation location_ = TRegLocation::CurrentUser;
  QString key_ = QStringLiteral("\\Software\\Default");
  int max_count_ = 20;
  bool save_on_exit_ = false;
  KeyKind last_key_ = KeyKind::None;
  QTimer* timer_ = nullptr;
};
