// TOptionsForm: the settings dialog over a light configuration.
#include "ui/options/options_form.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QVBoxLayout>

#include "pipeline/config/indx_conf.h"
#include "pipeline/config/indx_formats.h"
#include "pipeline/config/prohibited_dirs.h"
#include "ui/dialogs/browse_for_folder.h"
#include "ui/dialogs/message_boxes.h"
#include "ui/lang/my_lang.h"
#include "ui/options/click_label.h"
#include "ui/options/folder_rules.h"
#include "ui/options/form5.h"

namespace {

// Shows the settings read from disk on five tabbed pages and writes them back when the user saves.
// Prepare has to succeed first: it loads a fresh conf_ and fills the controls from it, so edits
// left in memory by an earlier, closed session are gone. Format checks, extensions and a new index
// folder go into conf_ as the user makes them, while the folder list, the intervals and the option
// buttons are gathered in SavePars. While filling_ is true, the list handlers ignore signals
// raised by the form's own changes.
constexpr int kCategoryRole = Qt::UserRole;
// The category and format kept in a row's data are the key for the conf_ calls, so a row's
// position or text plays no part in what is saved.
constexpr int kFormatRole = Qt::UserRole + 1;

// The categories of each check list, in table order.
const std::vector<int> kFileListCategories = {1, 3, 4, 5, 9};
const std::vector<int> kMailListCategories = {2, 8};
const std::vector<int> kInetListCategories = {6, 7};

// The sources that cannot have any data on this system (Internet Explorer
// does not run here): listed for their conf.txt keys, but shown disabled
// with a note, their check as conf.txt holds it.
struct TNoDataSource {
  int Category;
  int Format;
  const char* Why;
};
constexpr TNoDataSource kNoDataSources[] = {
    {7, 8, "Internet Explorer does not run on Linux"},
};

// Gives a pointer into the static table, valid for the whole run, or null when the format is an
// ordinary one. A match needs both numbers: category 7 with format 8 is found, category 6 with
// format 8 is not.
const TNoDataSource* NoDataSource(int Category, int Format) {
  for (const TNoDataSource& s : kNoDataSources)
    if (s.Category == Category && s.Format == Format) return &s;
  return nullptr;
}

// The help topics of the pages; the "General" page has none.
constexpr int kHelpTopics[] = {2, 3, 4, 5};

QPushButton* Button(const char* Name, QWidget* Parent, const QString& Text = QString()) {
  auto* b = new QPushButton(Text, Parent);
  b->setObjectName(Name);
  // In a QDialog, push buttons are auto-default unless told otherwise, and Enter in a line edit
  // would then click one of them. With this off, Enter in Edit4 or a number box does not press
  // Save or Close.
  b->setAutoDefault(false);
  return b;
}

// The callers put the label straight into a layout and keep no pointer, so its object name is the
// way to find it later.
QLabel* Label(const char* Name, QWidget* Parent) {
  auto* l = new QLabel(Parent);
  l->setObjectName(Name);
  return l;
}

QLineEdit* NumberBox(const char* Name, QWidget* Parent) {
  auto* e = new QLineEdit(Parent);
  e->setObjectName(Name);
  e->setMaximumWidth(70);
  return e;
}

QComboBox* UnitBox(const char* Name, QWidget* Parent) {
  auto* c = new QComboBox(Parent);
  c->setObjectName(Name);
  // The order is fixed by the unit numbers of the configuration: ShowIndxIntr selects index unit -
  // 1 and SaveIndxIntr stores index + 1, so Seconds is 1 and Days is 4. Reordering the texts would
  // change what a stored interval means.
  c->addItems({"Seconds", "Minutes", "Hours", "Days"});
  return c;
}

QListWidget* CheckList(const char* Name, QWidget* Parent) {
  auto* l = new QListWidget(Parent);
  l->setObjectName(Name);
  l->setSelectionMode(QAbstractItemView::SingleSelection);
  return l;
}

// Reads a whole number, ignoring blanks around it. " 15 " gives 15 and true; an empty text, "1.5"
// or a number too large for 32 bits gives 0 and false.
bool ParseWhole(const QString& Text, int32_t& Value) {
  bool ok = false;
  Value = Text.trimmed().toInt(&ok);
  if (!ok) Value = 0;
  return ok;
}

}  // namespace

TOptionsForm::TOptionsForm(TForm5* Folders, QWidget* Parent)
    : QDialog(Parent), folders_form_(Folders) {
  setObjectName("OptionsForm");
  setModal(true);
  auto* row = new QHBoxLayout(this);
  PageControl1 = new QTabWidget(this);
  PageControl1->setObjectName("PageControl1");
  row->addWidget(PageControl1, 1);
  const char* const page_names[] = {"TabSheet1", "TabSheet2", "TabSheet3", "TabSheet4",
                                    "TabSheet5"};
  QWidget* pages[5];
  for (int i = 0; i < 5; ++i) {
    pages[i] = new QWidget(PageControl1);
    pages[i]->setObjectName(page_names[i]);
    PageControl1->addTab(pages[i], QString());
  }
  BuildFilesPage(pages[0]);
  BuildMailPage(pages[1]);
  BuildInternetPage(pages[2]);
  BuildIndexerPage(pages[3]);
  BuildGeneralPage(pages[4]);

  auto* side = new QVBoxLayout();
  dxfColorButton1 = Button("dxfColorButton1", this, "Save");
  dxfColorButton2 = Button("dxfColorButton2", this, "Close");
  SpeedButton10 = Button("SpeedButton10", this, "Help");
  side->addWidget(dxfColorButton1);
  side->addWidget(dxfColorButton2);
  side->addStretch(1);
  side->addWidget(SpeedButton10);
  row->addLayout(side);
  connect(dxfColorButton1, &QPushButton::clicked, this, [this] { dxfColorButton1Click(); });
  connect(dxfColorButton2, &QPushButton::clicked, this, [this] { dxfColorButton2Click(); });
  connect(SpeedButton10, &QPushButton::clicked, this, [this] { SpeedButton10Click(); });
  // Connected only after SpeedButton10 exists, because a tab widget already reports a page change
  // when its first tab is added, and the handler uses that button. Pages 0 to 3 have a help topic;
  // page 4 turns the button off.
  connect(PageControl1, &QTabWidget::currentChanged, this,
          [this](int Page) { SpeedButton10->setEnabled(OpenHelp && Page >= 0 && Page < 4); });

  // Adds the format rows once for the life of the form; later openings only reset their checks. It
  // must follow the page builders, which create the three lists and NoDataNote.
  FillCb(false);
  SetFormLanguage(this);
  resize(640, 470);
}

// Defined here, where indx_conf.h is included, because deleting conf_ needs the complete TINDXCONF
// type.
TOptionsForm::~TOptionsForm() = default;

void TOptionsForm::BuildFilesPage(QWidget* Page) {
  auto* grid = new QGridLayout(Page);
  grid->addWidget(Label("Label1", Page), 0, 0, 1, 2);
  ListBox1 = new QListWidget(Page);
  ListBox1->setObjectName("ListBox1");
  ListBox1->setSelectionMode(QAbstractItemView::ExtendedSelection);
  grid->addWidget(ListBox1, 1, 0);
  auto* buttons = new QVBoxLayout();
  SpeedButton8 = Button("SpeedButton8", Page);
  dxfColorButton3 = Button("dxfColorButton3", Page);
  SpeedButton7 = Button("SpeedButton7", Page);
  buttons->addWidget(SpeedButton8);
  buttons->addWidget(dxfColorButton3);
  buttons->addWidget(SpeedButton7);
  buttons->addStretch(1);
  grid->addLayout(buttons, 1, 1);
  grid->addWidget(Label("Label2", Page), 2, 0, 1, 2);
  file_filters = CheckList("file_filters", Page);
  grid->addWidget(file_filters, 3, 0, 1, 2);
  auto* exts = new QHBoxLayout();
  Edit4 = new QLineEdit(Page);
  Edit4->setObjectName("Edit4");
  sss = Button("sss", Page);
  sss->setEnabled(false);
  exts->addWidget(Edit4, 1);
  exts->addWidget(sss);
  grid->addLayout(exts, 4, 0, 1, 2);
  grid->setRowStretch(1, 2);
  grid->setRowStretch(3, 3);

  connect(SpeedButton8, &QPushButton::clicked, this, [this] { SpeedButton8Click(); });
  connect(dxfColorButton3, &QPushButton::clicked, this, [this] { dxfColorButton3Click(); });
  connect(SpeedButton7, &QPushButton::clicked, this, [this] { SpeedButton7Click(); });
  connect(file_filters, &QListWidget::currentRowChanged, this, [this] {
    if (!filling_) file_filtersClick();
  });
  connect(file_filters, &QListWidget::itemChanged, this, [this](QListWidgetItem* Item) {
    if (!filling_) file_filtersClickCheck(Item);
  });
  // textEdited reports only the user's typing, not setText, so the texts that ShowExts puts into
  // the box do not enable the sss button.
  connect(Edit4, &QLineEdit::textEdited, this, [this] { Edit4KeyDown(); });
  connect(sss, &QPushButton::clicked, this, [this] { sssClick(); });
}

void TOptionsForm::BuildMailPage(QWidget* Page) {
  auto* layout = new QVBoxLayout(Page);
  mail_filters = CheckList("mail_filters", Page);
  layout->addWidget(mail_filters);
  connect(mail_filters, &QListWidget::itemChanged, this, [this](QListWidgetItem* Item) {
    if (!filling_) mail_filtersClickCheck(Item);
  });
}

void TOptionsForm::BuildInternetPage(QWidget* Page) {
  auto* layout = new QVBoxLayout(Page);
  inet_filters = CheckList("inet_filters", Page);
  layout->addWidget(inet_filters);
  NoDataNote = new QLabel(Page);
  NoDataNote->setObjectName("NoDataNote");
  NoDataNote->setWordWrap(true);
  layout->addWidget(NoDataNote);
  connect(inet_filters, &QListWidget::itemChanged, this, [this](QListWidgetItem* Item) {
    if (!filling_) inet_filtersClickCheck(Item);
  });
}

void TOptionsForm::BuildIndexerPage(QWidget* Page) {
  auto* layout = new QVBoxLayout(Page);
  auto* scheduled = new QGroupBox(Page);
  scheduled->setObjectName("GroupBox1");
  auto* sg = new QGridLayout(scheduled);
  sg->addWidget(Label("Label3", scheduled), 0, 0);
  Edit1 = NumberBox("Edit1", scheduled);
  ComboBox1 = UnitBox("ComboBox1", scheduled);
  sg->addWidget(Edit1, 0, 1);
  sg->addWidget(ComboBox1, 0, 2);
  // Radio buttons exclude each other among those with the same parent. This pair belongs to
  // GroupBox1, so it does not interfere with the three update buttons in GroupBox3.
  RadioButton1 = new QRadioButton(scheduled);
  RadioButton1->setObjectName("RadioButton1");
  Edit2 = NumberBox("Edit2", scheduled);
  ComboBox2 = UnitBox("ComboBox2", scheduled);
  sg->addWidget(RadioButton1, 1, 0);
  sg->addWidget(Edit2, 1, 1);
  sg->addWidget(ComboBox2, 1, 2);
  RadioButton2 = new QRadioButton(scheduled);
  RadioButton2->setObjectName("RadioButton2");
  sg->addWidget(RadioButton2, 2, 0);
  sg->setColumnStretch(3, 1);
  layout->addWidget(scheduled);

  auto* smart = new QGroupBox(Page);
  smart->setObjectName("GroupBox2");
  auto* mg = new QGridLayout(smart);
  CheckBox1 = new QCheckBox(smart);
  CheckBox1->setObjectName("CheckBox1");
  mg->addWidget(CheckBox1, 0, 0, 1, 3);
  mg->addWidget(Label("Label8", smart), 1, 0);
  Edit5 = NumberBox("Edit5", smart);
  mg->addWidget(Edit5, 1, 1);
  mg->addWidget(Label("Label9", smart), 1, 2);
  mg->addWidget(Label("Label10", smart), 2, 0);
  Edit6 = NumberBox("Edit6", smart);
  mg->addWidget(Edit6, 2, 1);
  mg->addWidget(Label("Label11", smart), 2, 2);
  mg->setColumnStretch(3, 1);
  layout->addWidget(smart);

  auto* folder = new QHBoxLayout();
  folder->addWidget(Label("Label12", Page));
  Edit3 = new QLineEdit(Page);
  Edit3->setObjectName("Edit3");
  // The path changes only through SpeedButton9Click, so a typed path cannot get round its check
  // for line breaks.
  Edit3->setReadOnly(true);
  folder->addWidget(Edit3, 1);
  SpeedButton9 = Button("SpeedButton9", Page);
  folder->addWidget(SpeedButton9);
  layout->addLayout(folder);
  layout->addStretch(1);

  // clicked comes from the user and not from setChecked, so ShowCheckSystemIdle does not set off
  // this handler and has to enable the two boxes itself.
  connect(CheckBox1, &QCheckBox::clicked, this, [this] { CheckBox1Click(); });
  connect(SpeedButton9, &QPushButton::clicked, this, [this] { SpeedButton9Click(); });
}

void TOptionsForm::BuildGeneralPage(QWidget* Page) {
  auto* layout = new QVBoxLayout(Page);
  CheckBox2 = new QCheckBox(Page);
  CheckBox2->setObjectName("CheckBox2");
  layout->addWidget(CheckBox2);
  auto* updates = new QGroupBox(Page);
  updates->setObjectName("GroupBox3");
  auto* ug = new QVBoxLayout(updates);
  RadioButton3 = new QRadioButton(updates);
  RadioButton3->setObjectName("RadioButton3");
  RadioButton4 = new QRadioButton(updates);
  RadioButton4->setObjectName("RadioButton4");
  RadioButton5 = new QRadioButton(updates);
  RadioButton5->setObjectName("RadioButton5");
  ug->addWidget(RadioButton3);
  ug->addWidget(RadioButton4);
  ug->addWidget(RadioButton5);
  layout->addWidget(updates);
  CheckBox3 = new QCheckBox(Page);
  CheckBox3->setObjectName("CheckBox3");
  layout->addWidget(CheckBox3);
  Label13 = new TClickLabel(QString(), Page);
  Label13->setObjectName("Label13");
  Label13->setCursor(Qt::PointingHandCursor);
  Label13->setStyleSheet("QLabel:enabled { color: palette(link); text-decoration: underline; }");
  layout->addWidget(Label13);
  layout->addStretch(1);
  connect(Label13, &TClickLabel::clicked, this, [this] { Label13Click(); });
}

// ---------------------------------------------------------------- opening

int32_t TOptionsForm::ShowModale(const std::string& IndexName, const std::vector<QIcon>& Images) {
  // When the settings cannot be read, the dialog is not shown at all. Otherwise the result is the
  // code that the save or close handler passed to done.
  if (!Prepare(IndexName, Images)) return kResultUnreadable;
  return exec();
}

// Resets the controls, loads the configuration and shows it; false when it cannot be loaded. The
// steps up to the load run in either case, so a failed load leaves no checks or folders of an
// earlier opening behind.
bool TOptionsForm::Prepare(const std::string& IndexName, const std::vector<QIcon>& Images) {
  index_name_ = IndexName;
  images_ = Images;
  // setCheckState raises itemChanged, and on a second opening the old conf_ is still there:
  // without the guard, unchecking the rows would delete their formats from it.
  filling_ = true;
  for (QListWidget* list : {file_filters, mail_filters, inet_filters})
    for (int i = 0; i < list->count(); ++i) list->item(i)->setCheckState(Qt::Unchecked);
  ListBox1->clear();
  Edit4->clear();
  filling_ = false;

  conf_ = std::make_unique<TINDXCONF>(true);
  if (!conf_->LoadFromFile(0, false, false)) {
    // The handlers that edit the configuration test conf_ first, so with a null pointer they do
    // nothing.
    conf_.reset();
    return false;
  }
  for (const std::string& dir : conf_->Dirs) ListBox1->addItem(QString::fromStdString(dir));
  RadioButton1->setChecked(conf_->RebuildEnabled);
  RadioButton2->setChecked(!conf_->RebuildEnabled);
  CheckBox2->setChecked(conf_->StartWithOs);
  const int32_t check_type = conf_->UpdateCheckType;
  RadioButton3->setChecked(check_type == 2);
  RadioButton5->setChecked(check_type == 3);
  // Any value other than 2 or 3 falls to this button, so one of the three is always checked. A
  // stored 0 or 7 is shown here and becomes 1 in SavePars.
  RadioButton4->setChecked(check_type != 2 && check_type != 3);
  CheckBox3->setChecked(conf_->SaveSearchHistory);
  FillCb(true);
  Edit3->setText(QString::fromStdString(conf_->IndexDir));

  PageControl1->setCurrentIndex(0);
  // Selecting row 0 raises no signal when it is already current, which is the case from the second
  // opening on. The signal is therefore muted and file_filtersClick called directly, so that Edit4
  // is filled exactly once either way.
  filling_ = true;
  file_filters->setCurrentRow(0);
  filling_ = false;
  file_filtersClick();
  for (int which = 1; which <= 4; ++which) ShowIndxIntr(which);
  ShowCheckSystemIdle();
  // Without the owner's history or help the label and the button are shown
  // disabled.
  Label13->setEnabled(static_cast<bool>(ClearSearchHistory));
  // Going to page 0 gives no page-change signal if it was already current, so the button's state
  // is set here too.
  SpeedButton10->setEnabled(static_cast<bool>(OpenHelp));
  return true;
}

void TOptionsForm::AddFormatItems(QListWidget* List, const std::vector<int>& Categories) {
  for (int category : Categories) {
    for (int format : indx_formats::CategoryFormats[static_cast<size_t>(category)]) {
      // A 0 ends the list of formats within a category's row of the table, so it is not a format
      // number.
      if (format == 0) break;
      auto* item = new QListWidgetItem(
          QString::fromUtf8(
              indx_formats::FormatName(category, format).data(),
              static_cast<qsizetype>(indx_formats::FormatName(category, format).size())),
          List);
      item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
      item->setCheckState(Qt::Unchecked);
      item->setData(kCategoryRole, category);
      item->setData(kFormatRole, format);
      if (const TNoDataSource* none = NoDataSource(category, format)) {
        const QString note = QString("%1 has no data on this system: %2.")
                                 .arg(item->text(), QString::fromUtf8(none->Why));
        // Without ItemIsEnabled the user cannot toggle the row, but FillCb can still set its
        // check, so the stored state is shown and a save does not alter it.
        item->setFlags(Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
        item->setToolTip(note);
        // The label holds a single text: a second source without data in this list would replace
        // the note of the first.
        if (NoDataNote != nullptr && List == inet_filters) NoDataNote->setText(note);
      }
    }
  }
}

// Works in two modes: false creates the rows, true sets the checks of existing rows from conf_.
// The second does nothing before a configuration is loaded. The guard is needed in both, since
// setting a check raises itemChanged.
void TOptionsForm::FillCb(bool CheckMode) {
  filling_ = true;
  if (!CheckMode) {
    AddFormatItems(file_filters, kFileListCategories);
    AddFormatItems(mail_filters, kMailListCategories);
    AddFormatItems(inet_filters, kInetListCategories);
  } else if (conf_) {
    std::string exts;
    for (QListWidget* list : {file_filters, mail_filters, inet_filters}) {
      for (int i = 0; i < list->count(); ++i) {
        QListWidgetItem* item = list->item(i);
        const bool enabled = conf_->GetFormatExts(item->data(kCategoryRole).toInt(),
                                                  item->data(kFormatRole).toInt(), exts);
        item->setCheckState(enabled ? Qt::Checked : Qt::Unchecked);
      }
    }
  }
  filling_ = false;
}

// Despite the check boxes it is the current row that counts, checked or not. Without a current row
// it returns false and leaves both outputs as they were.
bool TOptionsForm::GetFormatFilterFromCB(QListWidget* List, int32_t& Category,
                                         int32_t& Format) const {
  const QListWidgetItem* item = List->currentItem();
  if (item == nullptr) return false;
  Category = item->data(kCategoryRole).toInt();
  Format = item->data(kFormatRole).toInt();
  return true;
}

void TOptionsForm::ShowExts() {
  int32_t category = 0, format = 0;
  if (!conf_ || !GetFormatFilterFromCB(file_filters, category, format)) return;
  std::string exts;
  // A format that is not enabled shows its default extensions. file_filtersClickCheck relies on
  // this: checking such a row saves the text now in Edit4, and so the defaults.
  if (!conf_->GetFormatExts(category, format, exts))
    exts = std::string(indx_formats::DefaultFormatExts(category, format));
  Edit4->setText(QString::fromStdString(exts));
}

QLineEdit* TOptionsForm::IntervalBox(int Which) const {
  switch (Which) {
    case 1:
      return Edit1;
    case 2:
      return Edit2;
    case 3:
      return Edit5;
    default:
      return Edit6;
  }
}

// Only intervals 1 and 2 have a unit list. For 3 and 4 the result is null, and SaveIndxIntr then
// stores unit 1.
QComboBox* TOptionsForm::UnitList(int Which) const {
  return Which == 1 ? ComboBox1 : Which == 2 ? ComboBox2 : nullptr;
}

void TOptionsForm::ShowIndxIntr(int Which) {
  if (!conf_) return;
  int32_t unit = 1;
  const double value = conf_->GetInterval(Which, unit);
  // The fraction is cut off, not rounded: 2.9 is shown as 2, and saving then stores 2.
  IntervalBox(Which)->setText(QString::number(static_cast<int64_t>(value)));
  if (QComboBox* units = UnitList(Which)) {
    // A unit outside 1 to 4 has no entry in the list, so the selection stays as it was.
    if (unit >= 1 && unit <= 4) units->setCurrentIndex(unit - 1);
  }
}

// Needs a loaded conf_, which it does not test itself. A text that is not a whole number is stored
// as 0.
void TOptionsForm::SaveIndxIntr(int Which) {
  int32_t value = 0;
  ParseWhole(IntervalBox(Which)->text(), value);
  QComboBox* units = UnitList(Which);
  const int32_t unit = units ? units->currentIndex() + 1 : 1;
  conf_->SetIntervalUnits(value, Which, unit);
}

void TOptionsForm::ShowCheckSystemIdle() {
  const bool on = conf_ && conf_->CheckSystemIdle;
  CheckBox1->setChecked(on);
  Edit5->setEnabled(on);
  Edit6->setEnabled(on);
}

// An empty folder list passes with no file type checked, for a user who indexes only mail or
// internet data. With one folder listed, at least one row of file_filters must be checked; checks
// on the mail and internet pages do not count.
bool TOptionsForm::CheckDirsAndFiles() const {
  if (ListBox1->count() == 0) return true;
  for (int i = 0; i < file_filters->count(); ++i)
    if (file_filters->item(i)->checkState() == Qt::Checked) return true;
  return false;
}

std::vector<std::string> TOptionsForm::ListedFolders() const {
  std::vector<std::string> out;
  for (int i = 0; i < ListBox1->count(); ++i)
    out.push_back(ListBox1->item(i)->text().toStdString());
  return out;
}

// ---------------------------------------------------------------- saving

bool TOptionsForm::SavePars() {
  // The list box holds the folders while the dialog is open, so Dirs is rebuilt from it. DirCount
  // has to be set afterwards to stay equal to the size of Dirs.
  conf_->Dirs.clear();
  for (const std::string& dir : ListedFolders())
    if (FolderRefusal(dir).isEmpty()) conf_->Dirs.push_back(dir);
  conf_->DirCount = static_cast<int32_t>(conf_->Dirs.size());
  SaveIndxIntr(1);
  SaveIndxIntr(2);
  conf_->CheckSystemIdle = CheckBox1->isChecked();
  // With the check off, the two boxes are disabled and intervals 3 and 4 keep their values in
  // conf_, ready for when the check is set again.
  if (CheckBox1->isChecked()) {
    SaveIndxIntr(3);
    SaveIndxIntr(4);
  }
  conf_->RebuildEnabled = RadioButton1->isChecked();
  conf_->UpdateCheckType = RadioButton3->isChecked() ? 2 : RadioButton5->isChecked() ? 3 : 1;
  conf_->SaveSearchHistory = CheckBox3->isChecked();
  conf_->StartWithOs = CheckBox2->isChecked();
  return conf_->SaveToFile();
}

void TOptionsForm::dxfColorButton1Click() {
  if (!conf_) return;
  // An enabled sss button means that Edit4 holds text not yet taken over. This has to come before
  // the test below, because sssClick also checks the current row, which may be the only file type
  // chosen.
  if (sss->isEnabled()) sssClick();
  if (!CheckDirsAndFiles()) {
    ShowNotice("You should select at least one File type for selected Folders indexing.");
    return;
  }
  // A folder conf.txt cannot keep is never dropped unseen: the user is told
  // which, and nothing is saved.
  QStringList refused;
  for (const std::string& dir : ListedFolders()) {
    const QString why = FolderRefusal(dir);
    if (!why.isEmpty()) refused << QString("%1: %2").arg(QString::fromStdString(dir), why);
  }
  if (!refused.isEmpty()) {
    ShowNotice(
        "These folders cannot be kept in the settings file; delete them from the list "
        "to save. Nothing was saved:\n" +
        refused.join('\n'));
    return;
  }
  if (!SavePars()) {
    // Nothing was applied: the dialog stays open with the user's changes.
    ShowNotice(QString("The settings could not be saved: %1 cannot be written. Nothing was "
                       "changed.")
                   .arg(QString::fromStdString(conf_->ConfFileName)));
    return;
  }
  done(kResultSaved);
}

void TOptionsForm::dxfColorButton2Click() {
  done(kResultClosed);
}

// Escape and the window frame close the dialog as its close button does: the
// dialog's 0 means "the settings could not be read".
void TOptionsForm::reject() {
  done(kResultClosed);
}

void TOptionsForm::SpeedButton10Click() {
  const int page = PageControl1->currentIndex();
  // The page index selects the topic: page 0 opens topic 2 and page 3 opens topic 5. The range
  // test keeps page 4, and the -1 of no page, out of the four-entry table.
  if (OpenHelp && page >= 0 && page < 4) OpenHelp(kHelpTopics[page]);
}

// ---------------------------------------------------------------- folders

void TOptionsForm::SpeedButton8Click() {
  if (folders_form_ == nullptr) return;
  if (folders_form_->ShowModale("Select folders for indexing", images_) != TForm5::kResultChosen)
    return;
  AddChosenFolders(folders_form_->TakeChosen());
}

// Sorts the chosen folders into three outcomes: refused ones are not listed, those AddFolderToList
// turns down are passed over silently, and the rest get a row. A folder inside a prohibited one is
// still listed, with a notice. Notices come after the loop, so many folders give at most two
// messages.
void TOptionsForm::AddChosenFolders(const std::vector<std::string>& Folders) {
  std::vector<std::string> listed = ListedFolders();
  QStringList refused, skipped;
  // Built on the first folder added: the prohibited folders of this machine.
  std::shared_ptr<const TProhibitedDirs> prohibited;
  for (const std::string& folder : Folders) {
    const QString why = FolderRefusal(folder);
    if (!why.isEmpty()) {
      refused << QString("%1: %2").arg(QString::fromStdString(folder), why);
      continue;
    }
    if (!AddFolderToList(listed, folder)) continue;
    ListBox1->addItem(QString::fromStdString(folder));
    // Built at most once per call and only when a folder is really added. Holding the shared
    // pointer outside the loop also keeps the object alive while the view taken from it is in use.
    if (!prohibited && conf_) prohibited = BuildProhibitedDirs(ProgramDir(), conf_->IndexDir);
    const std::string_view outside = prohibited ? prohibited->ProhibitedDirOf(folder) : "";
    if (!outside.empty())
      skipped << QString("%1: it lies in %2")
                     .arg(QString::fromStdString(folder),
                          QString::fromStdString(std::string(outside)));
  }
  if (!refused.isEmpty())
    ShowNotice("These folders cannot be indexed, the settings file cannot keep them:\n" +
               refused.join('\n'));
  if (!skipped.isEmpty())
    ShowNotice(
        "These folders stay in the list, but nothing in them is indexed: they lie in "
        "folders that are never indexed (the system's, the TEMP folder, caches, the "
        "program's and the index's own):\n" +
        skipped.join('\n'));
}

void TOptionsForm::dxfColorButton3Click() {
  // Deleting an item takes it out of its list widget. selectedItems returns a separate list of
  // pointers, so the loop is not disturbed as the rows disappear.
  qDeleteAll(ListBox1->selectedItems());
}

void TOptionsForm::SpeedButton7Click() {
  ListBox1->clear();
}

// ---------------------------------------------------------------- formats

void TOptionsForm::file_filtersClick() {
  // The new row's extensions replace the text in Edit4, so there is nothing left to confirm; text
  // typed for the previous row and not confirmed is dropped.
  sss->setEnabled(false);
  ShowExts();
}

void TOptionsForm::file_filtersClickCheck(QListWidgetItem* Item) {
  if (!conf_ || Item == nullptr) return;
  filling_ = true;
  // A check box can be clicked in a row that is not current, while ShowExts and
  // GetFormatFilterFromCB work on the current row. The row must be made current first, or another
  // format's extensions would be saved.
  file_filters->setCurrentItem(Item);
  filling_ = false;
  sss->setEnabled(false);
  ShowExts();
  int32_t category = 0, format = 0;
  if (!GetFormatFilterFromCB(file_filters, category, format)) return;
  if (Item->checkState() == Qt::Checked) {
    conf_->SetFormatExts(category, format, Edit4->text().toStdString());
  } else {
    conf_->DeleteFormat(category, format);
  }
}

void TOptionsForm::Edit4KeyDown() {
  // The enabled state of sss serves as the mark of an unconfirmed edit, which the save button
  // reads.
  sss->setEnabled(true);
}

void TOptionsForm::sssClick() {
  sss->setEnabled(false);
  int32_t category = 0, format = 0;
  if (!conf_ || !GetFormatFilterFromCB(file_filters, category, format)) return;
  // Without the guard, checking the row would run file_filtersClickCheck, whose ShowExts would
  // overwrite the typed text in Edit4 before it is stored below.
  filling_ = true;
  file_filters->currentItem()->setCheckState(Qt::Checked);
  filling_ = false;
  conf_->SetFormatExts(category, format, Edit4->text().toStdString());
}

void TOptionsForm::OtherListClickCheck(QListWidget* List, QListWidgetItem* Item) {
  if (!conf_ || Item == nullptr) return;
  const int32_t category = Item->data(kCategoryRole).toInt();
  const int32_t format = Item->data(kFormatRole).toInt();
  filling_ = true;
  List->setCurrentItem(Item);
  filling_ = false;
  if (Item->checkState() == Qt::Checked) {
    // The mail and internet pages have no box for extensions, so an enabled format is stored with
    // an empty list.
    conf_->SetFormatExts(category, format, "");
  } else {
    conf_->DeleteFormat(category, format);
  }
}

void TOptionsForm::mail_filtersClickCheck(QListWidgetItem* Item) {
  OtherListClickCheck(mail_filters, Item);
}

void TOptionsForm::inet_filtersClickCheck(QListWidgetItem* Item) {
  OtherListClickCheck(inet_filters, Item);
}

// ---------------------------------------------------------------- the rest

void TOptionsForm::SpeedButton9Click() {
  if (!conf_) return;
  // path goes in as the folder in use and comes back as the chosen one. A BrowseFolder function
  // set by the owner takes the place of the standard dialog.
  std::string path = conf_->IndexDir;
  const QString title = "Select index folder";
  const bool chosen = BrowseFolder ? BrowseFolder(path, title) : BrowseForFolder(path, title);
  if (!chosen || path.empty()) return;
  // Folder paths end with "/" here. Without this, a chosen "/data/idx" would differ from a stored
  // "/data/idx/" in the comparison below and count as a change.
  if (path.back() != '/') path += '/';
  if (path.find_first_of("\r\n") != std::string::npos) {
    ShowNotice("This folder cannot be the index folder: its path holds a line break.");
    return;
  }
  // Paths are case-sensitive here: another spelling is another folder.
  if (path == conf_->IndexDir) return;
  ShowNotice("Changing of index folder will take effect only after program restart.");
  // IndexDir itself stays unchanged, so AddChosenFolders goes on testing against the folder in
  // use. The choice lives only in memory until SavePars writes the configuration.
  conf_->NewIndexDir = path;
  Edit3->setText(QString::fromStdString(path));
}

void TOptionsForm::CheckBox1Click() {
  if (conf_) conf_->CheckSystemIdle = CheckBox1->isChecked();
  Edit5->setEnabled(CheckBox1->isChecked());
  Edit6->setEnabled(CheckBox1->isChecked());
}

void TOptionsForm::Label13Click() {
  if (!ClearSearchHistory) return;
  if (Ask("Are you sure you want ZELMAR Quarrix to clear the search history?"))
    ClearSearchHistory();
}

// A Notice function set by the owner receives the text instead of the message box, so a caller can
// run the handlers without a modal window.
void TOptionsForm::ShowNotice(const QString& Text) {
  if (Notice) {
    Notice(Text);
  } else {
    ShowInfo(Text);
  }
}

bool TOptionsForm::Ask(const QString& Text) {
  if (AskYesNo) return AskYesNo(Text);
  // The leading :: is needed because the member AskYesNo, empty at this point, hides the free
  // function of the same name.
  return ::AskYesNo(Text) == kAnswerYes;
}
