/*
 * Loads, saves and clears the histories of a form's boxes, holding the form last initialised or
 * saved in one shared pointer so that ClearSearchHistory can empty the lists on screen as well as
 * the registry.
 */
#include "ui/history/search_histories.h"

#include <QList>
#include <QPointer>
#include <QWidget>

#include <algorithm>

#include "platform/registry.h"
#include "ui/history/reg_combo_box.h"

namespace {

QPointer<QWidget>& RememberedForm() {
  // QPointer turns null when the form is destroyed, so a later clear stops after the registry step
  // instead of using a dead form.
  static QPointer<QWidget> form;
  return form;
}

// The form's boxes, last first.
QList<TRegComboBox*> BoxesOf(QWidget* Form) {
  QList<TRegComboBox*> boxes = Form->findChildren<TRegComboBox*>();
  std::reverse(boxes.begin(), boxes.end());
  return boxes;
}

}  // namespace

void InitSearchHistories(QWidget* Form) {
  RememberedForm() = Form;
  if (!Form) return;
  for (TRegComboBox* box : BoxesOf(Form)) {
    box->SetRegLocation(TRegLocation::CurrentUser);
    box->setEditText(QString());
    box->SetRegKey(QString::fromLatin1(kSearchHistoryKey) + u'\\' + box->objectName());
    // Reads the items at once from the current key, so SetRegKey must come first.
    box->SetRegEnabled(true);
    box->SetRegAutoFindDelay(1);
    box->SetRegMaxCount(100);
    box->SetRegAutoFindCaseSensitive(false);
  }
}

void SaveSearchHistories(bool Remember, QWidget* Form) {
  if (!Remember || !Form) return;
  RememberedForm() = Form;
  for (TRegComboBox* box : BoxesOf(Form)) box->AddToHistory();
}

void ClearSearchHistory() {
  platform::RegDeleteKey(platform::RegRoot::CurrentUser, kSearchHistoryKey);
  QWidget* form = RememberedForm();
  if (!form) return;
  for (TRegComboBox* box : BoxesOf(form)) box->ClearItems();
}
