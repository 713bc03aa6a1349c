// TOptionsForm: the settings dialog. It edits conf.txt through a light
// TINDXCONF loaded afresh on every opening: the folders to index (chosen in
// the folder chooser TForm5), the enabled formats with their extension
// lists, the mail, contact, favourite and history sources, the update and
// rebuild intervals, the idle rules, the index folder, autostart, the
// update-check mode and whether search terms are remembered. Saving writes
// conf.txt and gives the result kResultSaved, on which the caller starts the
// engine's apply-settings job.
//
// Pages: "Files", "Emails and Contacts", "Internet", "Indexer", "General";
// the widgets carry the object names the language table uses. Created once
// and hidden, not freed, when closed. Main thread only.
#pragma once

#include <QDialog>
#include <QIcon>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QListWidgetItem;
class QPushButton;
class QRadioButton;
class QTabWidget;
class TClickLabel;
class TForm5;
class TINDXCONF;

class TOptionsForm : public QDialog {
  Q_OBJECT

 public:
  static constexpr int32_t kResultSaved = 10;
  static constexpr int32_t kResultClosed = 1;
  static constexpr int32_t kResultUnreadable = 0;

  // Folders: the folder chooser "Add" opens (not owned; may be null, then
  // "Add" does nothing).
  explicit TOptionsForm(TForm5* Folders, QWidget* Parent = nullptr);
  ~TOptionsForm() override;

  // Loads conf.txt and runs the dialog modally: kResultSaved when the
  // settings were saved, kResultClosed when it was closed without saving
  // (by its button, Escape or the window frame), kResultUnreadable when
  // conf.txt could not be read (the dialog is not shown).
  int32_t ShowModale(const std::string& IndexName, const std::vector<QIcon>& Images);
  // ShowModale's preparation alone: loads and fills; false when conf.txt
  // could not be read.
  bool Prepare(const std::string& IndexName, const std::vector<QIcon>& Images);

  // ---- what the dialog asks of its surroundings (unset: the defaults) ----
  // A notice to the user; default ShowInfo.
  std::function<void(const QString& Text)> Notice;
  // A yes/no question, true for yes; default AskYesNo.
  std::function<bool(const QString& Text)> AskYesNo;
  // Chooses a folder (Path: its path without a trailing "/"); false when
  // none was chosen. Default BrowseForFolder.
  std::function<bool(std::string& Path, const QString& Title)> BrowseFolder;
  // Clears the search histories ("Clear search history"); unset: the label
  // is hidden.
  std::function<void()> ClearSearchHistory;
  // Opens the help page of a topic; unset: "Help" is hidden.
  std::function<void(int Topic)> OpenHelp;

  // ---- state, for the owner and the tests ----
  TINDXCONF* Conf() const { return conf_.get(); }
  std::vector<std::string> ListedFolders() const;

  // ---- the handlers ----
  void FillCb(bool CheckMode);
  void ShowExts();
  bool GetFormatFilterFromCB(QListWidget* List, int32_t& Category, int32_t& Format) const;
  void ShowIndxIntr(int Which);
  void SaveIndxIntr(int Which);
  void ShowCheckSystemIdle();
  bool CheckDirsAndFiles() const;
  // Takes the values into the configuration and writes conf.txt; false
  // when the file could not be written.
  bool SavePars();

  void dxfColorButton1Click();  // "Save and apply changes"
  void dxfColorButton2Click();  // "Close window without saving changes"
  void SpeedButton10Click();    // "Help"
  void SpeedButton8Click();     // "Add"
  void dxfColorButton3Click();  // "Delete"
  void SpeedButton7Click();     // "Delete all"
  void file_filtersClick();
  void file_filtersClickCheck(QListWidgetItem* Item);
  void Edit4KeyDown();
  void sssClick();  // "Apply"
  void mail_filtersClickCheck(QListWidgetItem* Item);
  void inet_filtersClickCheck(QListWidgetItem* Item);
  void SpeedButton9Click();  // "Change"
  void CheckBox1Click();
  void Label13Click();  // "Clear search history"
  // Adds chosen folders as "Add" does with the chooser's answer; refused
  // folders are named in one notice.
  void AddChosenFolders(const std::vector<std::string>& Folders);

  void reject() override;

 private:
  void BuildFilesPage(QWidget* Page);
  void BuildMailPage(QWidget* Page);
  void BuildInternetPage(QWidget* Page);
  void BuildIndexerPage(QWidget* Page);
  void BuildGeneralPage(QWidget* Page);
  // Adds one check list item per format of the categories.
  void AddFormatItems(QListWidget* List, const std::vector<int>& Categories);
  // A check of a list other than the file types: the default list or none.
  void OtherListClickCheck(QListWidget* List, QListWidgetItem* Item);
  void ShowNotice(const QString& Text);
  bool Ask(const QString& Text);
  QLineEdit* IntervalBox(int Which) const;
  QComboBox* UnitList(int Which) const;

  TForm5* folders_form_;
  std::unique_ptr<TINDXCONF> conf_;
  std::string index_name_;
  std::vector<QIcon> images_;
  // Set while the dialog changes checks itself: those are not the user's.
  bool filling_ = false;

 public:
  // The controls, by the names the language table uses.
  QTabWidget* PageControl1 = nullptr;
  QPushButton* dxfColorButton1 = nullptr;
  QPushButton* dxfColorButton2 = nullptr;
  QPushButton* SpeedButton10 = nullptr;
  QListWidget* ListBox1 = nullptr;
  QPushButton* SpeedButton8 = nullptr;
  QPushButton* dxfColorButton3 = nullptr;
  QPushButton* SpeedButton7 = nullptr;
  QListWidget* file_filters = nullptr;
  QLineEdit* Edit4 = nullptr;
  QPushButton* sss = nullptr;
  QListWidget* mail_filters = nullptr;
  QListWidget* inet_filters = nullptr;
  QLabel* NoDataNote = nullptr;  // the sources of "Internet" without data here
  QLineEdit* Edit1 = nullptr;    // update interval
  QComboBox* ComboBox1 = nullptr;
  QRadioButton* RadioButton1 = nullptr;  // "Rebuild Index every:"
  QLineEdit* Edit2 = nullptr;            // rebuild interval
  QComboBox* ComboBox2 = nullptr;
  QRadioButton* RadioButton2 = nullptr;  // "Never"
  QCheckBox* CheckBox1 = nullptr;        // "Stop indexing when I use my computer"
  QLineEdit* Edit5 = nullptr;            // idle, program in front (s)
  QLineEdit* Edit6 = nullptr;            // idle, program in background (s)
  QLineEdit* Edit3 = nullptr;            // index folder
  QPushButton* SpeedButton9 = nullptr;   // "Change"
  QCheckBox* CheckBox2 = nullptr;        // "Start program when OS starts"
  QRadioButton* RadioButton3 = nullptr;  // "Check automatically"
  QRadioButton* RadioButton4 = nullptr;  // "Ask Me about need to check"
  QRadioButton* RadioButton5 = nullptr;  // "Disable checking"
  QCheckBox* CheckBox3 = nullptr;        // "Remember search terms"
  TClickLabel* Label13 = nullptr;        // "Clear search history"
};
