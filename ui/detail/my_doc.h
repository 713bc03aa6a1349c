// TMyDoc: the detail panel of the preview pane's header for the shown result
// item: one line per column of the item's category (TMyDocFieldLabel: title,
// " : ", the value with its hits) in LabelsPanel, and in ActionsPanel the
// action buttons that fit the kind of item (object names open_file,
// mail_open, go_folder, mail_reply, mail_forward, send_by_mail, url_open,
// go_site, mailattachopen, contactopen, contactmail, Delete_File). Buttons
// that do not fit the panel's width move into ChevronMenu, opened by
// ChevronButton where the first hidden button stood. The actions themselves
// are carried out by its TItemActions. Main thread only.
#pragma once

#include <QByteArray>
#include <QColor>
#include <QPushButton>
#include <QToolButton>
#include <QWidget>

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "engine/readback/doc_view.h"
#include "engine/results/cell_rec.h"
#include "engine/results/my_grid.h"
#include "ui/actions/item_actions.h"
#include "ui/detail/my_doc_field_label.h"

class QMenu;

// What the panel is built with; the main window fills it from the
// configuration and the engine.
struct TMyDocDeps {
  TItemActionConf Conf;
  TDocActionValueFn Value;
  std::shared_ptr<TItemLauncher> Launcher;
  // Unset: a question box naming the path asks the user.
  TConfirmDeleteFn ConfirmDelete;
  TLogTo Log;
  std::vector<QColor> HitColors;
};

class TMyDoc : public QWidget {
  Q_OBJECT

 public:
  TMyDoc(TMyDocDeps Deps, QWidget* Parent);
  ~TMyDoc() override;

  // Shows a document: the buttons of its action kind (Used := the right
  // edge of the last one placed, 0 when the buttons stayed), its cells
  // (column-id layout) as lines.
  void ShowDoc(const TDocView& View, const CellRecStrArr& Cells, int32_t& Used);
  // Shows grid row Row of Grid while its document is being read: the lines
  // of the row's category with the values the list holds (a value the list
  // does not show stays empty), the buttons disabled and no document for
  // the actions, so that nothing acts on the document shown before. A row
  // the list does not hold empties the panel. The row's category, or 0.
  int32_t ShowListRow(const TMyGrid& Grid, int32_t Row);
  // Places the current kind's buttons; those that do not fit go into the
  // chevron menu.
  void ArrangeActions();
  // Empties the panel: no lines, no buttons, no document for the actions.
  void Clear();
  // Runs one action (1 to 12) on the shown document. A file moved to the
  // trash (12) empties the panel and is told by FileDeleted.
  bool DoAction(int32_t Action);
  // The button of Code, or null.
  QPushButton* FindAction(int32_t Code) const;

  int32_t Kind() const { return Kind_; }
  int32_t Category() const { return Category_; }
  const std::vector<TMyDocFieldLabel*>& Labels() const { return Labels_; }
  QWidget* LabelsPanel() const { return LabelsPanel_; }
  QWidget* ActionsPanel() const { return ActionsPanel_; }
  QToolButton* ChevronButton() const { return ChevronButton_; }
  QMenu* ChevronMenu() const { return ChevronMenu_; }
  TItemActions& Actions() { return Actions_; }
  // The action codes shown now, in order.
  const std::vector<int32_t>& ShownActions() const { return Shown_; }

 signals:
  // The shown file (Path, its own bytes) was moved to the trash by the
  // "Delete" action.
  void FileDeleted(const QByteArray& Path);

 protected:
  void resizeEvent(QResizeEvent* Event) override;
  // A resize of the actions panel arranges the buttons again.
  bool eventFilter(QObject* Watched, QEvent* Event) override;

 private:
  void PlaceLabels();
  // The lines of Category's columns from Cells (column-id layout); an
  // empty value reads Missing.
  void MakeLines(int32_t Category, const CellRecStrArr& Cells, const std::string& Missing);
  void EnableButtons(bool Enabled);

  TItemActions Actions_;
  std::vector<QColor> HitColors_;
  QWidget* LabelsPanel_;
  QWidget* ActionsPanel_;
  QToolButton* ChevronButton_;
  QMenu* ChevronMenu_;
  std::array<QPushButton*, kItemActionCount + 1> Buttons_{};
  std::vector<TMyDocFieldLabel*> Labels_;
  std::vector<int32_t> Shown_;
  int32_t Kind_ = 0;
  bool KindInArchive_ = false;
  int32_t Category_ = 0;
};

// The English caption of an action's button.
const char* ActionCaption(int32_t Code);
// The object name of an action's button.
const char* ActionObjectName(int32_t Code);
