// The settings dialog over a conf.txt of the test's own: an opening shows
// what the file holds; the folder rules (nothing inside or around a listed
// folder, exact comparisons, no folder conf.txt cannot keep); the format
// lists and the pending extension edit; saving writes the values and gives
// 10, a save that fails says so and keeps the dialog open; closing in any
// way gives 1 and leaves the file alone; an unreadable file opens nothing;
// a folder in a folder that is never indexed is named when added; a source
// without data on this system is marked.
// With $DESKSEEK_SCREENSHOT_DIR set, a picture of each page is saved there.
#include "ui/options/options_form.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "pipeline/conf_test_env.h"
#include "pipeline/config/indx_conf.h"
#include "test_support/qt_app.h"
#include "ui/lang/my_lang.h"
#include "ui/options/form5.h"
#include "ui/options/my_dir_tree.h"
#include "ui/options/options_images.h"

namespace {

class OptionsFormTest : public ConfTestEnv {
 protected:
  void SetUp() override {
    // The application first: the fixture unsets $DISPLAY, which the
    // pictures taken on an X server need.
    deskseek::test::QtApp();
    // The forms take their texts from the built-in table, as in the program.
    saved_language_ = LanguageText();
    LanguageText() = BuiltInLanguageTable();
    ConfTestEnv::SetUp();
    conf_text_ =
        "[global]\n"
        "indx_update_intr=7200000\n"
        "indx_update_intr_tu=3\n"
        "indx_rebuild_intr=1209600000\n"
        "indx_rebuild_intr_tu=4\n"
        "indx_system_idle_active=7000\n"
        "indx_system_idle_passive=40000\n"
        "check_system_idle=no\n"
        "indx_rebuild=no\n"
        "start_with_os=no\n"
        "save_search_history=yes\n"
        "update_check_type=3\n"
        "indx_dir=" +
        program_ +
        "INDX/\n"
        "[1]\n"
        "3=.txt,.md,\n"
        "14=.pdf,\n"
        "[2]\n"
        "17=.msf,\n"
        "[7]\n"
        "16=.sqlite,\n"
        "[file_dirs]\n"
        "/srv/docs/=\n"
        "/srv/Other/=\n";
    WriteFile(ConfPath(), conf_text_);
    folders_ = std::make_unique<TForm5>();
    form_ = std::make_unique<TOptionsForm>(folders_.get());
    form_->Notice = [this](const QString& Text) { notices_ << Text; };
  }
  void TearDown() override {
    form_.reset();
    folders_.reset();
    LanguageText() = saved_language_;
    ConfTestEnv::TearDown();
  }

  void Open() {
    ASSERT_TRUE(form_->Prepare("1", MakeOptionsImages()));
    form_->setResult(-1);
    form_->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form_.get()));
  }
  QListWidgetItem* Item(QListWidget* List, const QString& Text) {
    for (int i = 0; i < List->count(); ++i)
      if (List->item(i)->text() == Text) return List->item(i);
    ADD_FAILURE() << Text.toStdString();
    return nullptr;
  }
  static QStringList Texts(QListWidget* List, bool CheckedOnly) {
    QStringList out;
    for (int i = 0; i < List->count(); ++i)
      if (!CheckedOnly || List->item(i)->checkState() == Qt::Checked) out << List->item(i)->text();
    return out;
  }
  // conf.txt as a fresh light configuration reads it.
  std::unique_ptr<TINDXCONF> Reread() {
    auto conf = std::make_unique<TINDXCONF>(true);
    EXPECT_TRUE(conf->LoadFromFile(0, false, false));
    return conf;
  }
  void Save() { form_->dxfColorButton1->click(); }

  std::string conf_text_;
  std::unique_ptr<TForm5> folders_;
  std::unique_ptr<TOptionsForm> form_;
  QStringList notices_;
  QString saved_language_;
};

TEST_F(OptionsFormTest, AnOpeningShowsWhatConfTxtHolds) {
  Open();
  EXPECT_EQ(form_->windowTitle(), "Options");
  EXPECT_EQ(form_->PageControl1->count(), 5);
  // The texts come from the language table.
  QStringList tabs;
  for (int i = 0; i < form_->PageControl1->count(); ++i) tabs << form_->PageControl1->tabText(i);
  EXPECT_EQ(tabs, QStringList({"Files", "Emails and Contacts", "Internet", "Indexer", "General"}));
  EXPECT_EQ(form_->dxfColorButton1->toolTip(), "Save and apply changes");
  EXPECT_EQ(form_->sss->text(), "Apply");
  EXPECT_EQ(form_->sss->toolTip(), "Save options");
  EXPECT_EQ(form_->findChild<QLabel*>("Label8")->text().toStdString(),
            "When I use this program resume indexing after the computer \nhas been idle for "
            "at least");
  EXPECT_EQ(form_->findChild<QLabel*>("Label12")->text(), "Index folder:");
  EXPECT_EQ(form_->RadioButton4->text(), "Ask Me about need to check");
  EXPECT_EQ(form_->PageControl1->currentIndex(), 0);
  EXPECT_EQ(Texts(form_->ListBox1, false), QStringList({"/srv/docs/", "/srv/Other/"}));
  EXPECT_EQ(Texts(form_->file_filters, false),
            QStringList({"Word documents", "Excel documents", "Plain Text documents",
                         "HTML documents", "RTF documents", "Documents (indexed as reference)",
                         "PDF documents", "Music files", "Video files", "Pictures", "Archives"}));
  EXPECT_EQ(Texts(form_->file_filters, true),
            QStringList({"Plain Text documents", "PDF documents"}));
  EXPECT_EQ(Texts(form_->mail_filters, false),
            QStringList({"Outlook", "Outlook Express", "Thunderbird", "The Bat!",
                         "Windows Address Book/Outlook Contacts"}));
  EXPECT_EQ(Texts(form_->mail_filters, true), QStringList({"Thunderbird"}));
  EXPECT_EQ(Texts(form_->inet_filters, false),
            QStringList({"Internet Explorer Favorites", "Firefox Bookmarks",
                         "Internet Explorer History", "Firefox History"}));
  EXPECT_EQ(Texts(form_->inet_filters, true), QStringList({"Firefox History"}));
  // The first file type is selected and shows its (default) list.
  EXPECT_EQ(form_->file_filters->currentRow(), 0);
  EXPECT_FALSE(form_->Edit4->text().isEmpty());
  EXPECT_FALSE(form_->sss->isEnabled());
  EXPECT_EQ(form_->Edit1->text(), "2");
  EXPECT_EQ(form_->ComboBox1->currentText(), "Hours");
  EXPECT_EQ(form_->Edit2->text(), "14");
  EXPECT_EQ(form_->ComboBox2->currentText(), "Days");
  EXPECT_TRUE(form_->RadioButton2->isChecked());
  EXPECT_EQ(form_->Edit5->text(), "7");
  EXPECT_EQ(form_->Edit6->text(), "40");
  EXPECT_FALSE(form_->CheckBox1->isChecked());
  EXPECT_FALSE(form_->Edit5->isEnabled());
  EXPECT_FALSE(form_->Edit6->isEnabled());
  EXPECT_EQ(form_->Edit3->text().toStdString(), program_ + "INDX/");
  EXPECT_FALSE(form_->CheckBox2->isChecked());
  EXPECT_TRUE(form_->RadioButton5->isChecked());
  EXPECT_TRUE(form_->CheckBox3->isChecked());
  // Selecting the text type shows its configured list.
  form_->file_filters->setCurrentItem(Item(form_->file_filters, "Plain Text documents"));
  EXPECT_EQ(form_->Edit4->text(), ".txt,.md,");
}

TEST_F(OptionsFormTest, ChosenFoldersJoinOnlyWhenNeitherInsideNorAroundAListedOne) {
  struct Case {
    std::vector<std::string> listed;
    std::string chosen;
    bool added;
  };
  const Case cases[] = {
      {{"/srv/docs/"}, "/srv/docs/", false},
      {{"/srv/docs/"}, "/srv/docs/old/", false},  // inside a listed folder
      {{"/srv/docs/old/"}, "/srv/docs/", false},  // holds a listed folder
      {{"/srv/docs/"}, "/srv/Docs/", true},       // another folder here
      {{"/srv/docs/"}, "/srv/docs2/", true},
      {{}, "/", true},
  };
  for (const Case& c : cases) {
    Open();
    form_->SpeedButton7->click();  // "Delete all"
    form_->AddChosenFolders(c.listed);
    form_->AddChosenFolders({c.chosen});
    std::vector<std::string> expected = c.listed;
    if (c.added) expected.push_back(c.chosen);
    EXPECT_EQ(form_->ListedFolders(), expected) << c.chosen;
  }
  EXPECT_TRUE(notices_.isEmpty());
}

TEST_F(OptionsFormTest, FoldersConfTxtCannotKeepAreRefusedWithANotice) {
  Open();
  // The limit counts the path without its trailing "/".
  const std::string at_limit = "/" + std::string(254, 'a') + "/";
  ASSERT_EQ(at_limit.size(), 256u);
  const std::string too_long = "/" + std::string(255, 'b') + "/";
  form_->AddChosenFolders({too_long, "/srv/a=b/", "/srv/two\nlines/", "/srv/cr\r/", at_limit});
  EXPECT_EQ(form_->ListedFolders(),
            std::vector<std::string>({"/srv/docs/", "/srv/Other/", at_limit}));
  ASSERT_EQ(notices_.size(), 1);
  EXPECT_TRUE(notices_[0].contains("longer than 255"));
  EXPECT_TRUE(notices_[0].contains("/srv/a=b/"));
  // What is saved reads back as the same folders.
  Save();
  EXPECT_EQ(form_->result(), TOptionsForm::kResultSaved);
  EXPECT_EQ(Reread()->Dirs, std::vector<std::string>({"/srv/docs/", "/srv/Other/", at_limit}));
}

// A folder written by hand at the length limit, without its trailing "/":
// the dialog lists it as loading reads it, a Save by the user's click with
// nothing changed keeps the same folders, and the engine that compares its
// settings with the saved file sees no change of folders or formats (so no
// run starts).
TEST_F(OptionsFormTest, ASaveWithNothingChangedKeepsEveryFolderAndChangesNothing) {
  const std::string by_hand = "/" + std::string(254, 'h');
  ASSERT_EQ(by_hand.size(), 255u);
  WriteFile(ConfPath(), conf_text_ + by_hand + "=\n");
  TINDXCONF engine(true);
  ASSERT_TRUE(engine.LoadFromFile(0, false, false));
  const std::vector<std::string> loaded = {"/srv/docs/", "/srv/Other/", by_hand + "/"};
  ASSERT_EQ(engine.Dirs, loaded);
  Open();
  EXPECT_EQ(form_->ListedFolders(), loaded);
  QTest::mouseClick(form_->dxfColorButton1, Qt::LeftButton);
  EXPECT_TRUE(notices_.isEmpty()) << notices_.join('|').toStdString();
  EXPECT_EQ(form_->result(), TOptionsForm::kResultSaved);
  EXPECT_EQ(Reread()->Dirs, loaded);
  bool server = true, timing = true, formats = true, dirs = true, autostart = true;
  ASSERT_TRUE(engine.CompareWithFile(server, timing, formats, dirs, autostart));
  EXPECT_FALSE(dirs);
  EXPECT_FALSE(formats);
  EXPECT_FALSE(timing);
}

// A listed folder conf.txt cannot keep is named before anything is saved:
// the dialog stays open and conf.txt stays as it was.
TEST_F(OptionsFormTest, ASaveNamesTheFoldersConfTxtCannotKeepAndSavesNothing) {
  Open();
  const std::string too_long = "/" + std::string(256, 'c') + "/";
  form_->ListBox1->addItem(QString::fromStdString(too_long));
  form_->CheckBox2->setChecked(true);
  QTest::mouseClick(form_->dxfColorButton1, Qt::LeftButton);
  ASSERT_EQ(notices_.size(), 1);
  EXPECT_TRUE(notices_[0].contains(QString::fromStdString(too_long))) << notices_[0].toStdString();
  EXPECT_TRUE(notices_[0].contains("Nothing was saved"));
  EXPECT_TRUE(form_->isVisible());
  EXPECT_NE(form_->result(), TOptionsForm::kResultSaved);
  EXPECT_EQ(ReadFile(ConfPath()), conf_text_);
  // Without it the same dialog saves.
  form_->ListBox1->item(2)->setSelected(true);
  QTest::mouseClick(form_->dxfColorButton3, Qt::LeftButton);
  QTest::mouseClick(form_->dxfColorButton1, Qt::LeftButton);
  EXPECT_EQ(form_->result(), TOptionsForm::kResultSaved);
  EXPECT_TRUE(Reread()->StartWithOs);
}

// The Internet Explorer history has no data on this system: its item is
// shown disabled with a note saying so, and its conf.txt entry is kept as it
// was, on or off.
TEST_F(OptionsFormTest, ASourceWithoutDataHereIsMarkedAndKeptAsItWas) {
  WriteFile(ConfPath(), conf_text_ + "[7]\n8=-\n");
  // The [7] written last is read as a second section of that name.
  Open();
  QListWidgetItem* ie = Item(form_->inet_filters, "Internet Explorer History");
  ASSERT_NE(ie, nullptr);
  EXPECT_FALSE(ie->flags() & Qt::ItemIsEnabled);
  EXPECT_TRUE(ie->toolTip().contains("no data on this system")) << ie->toolTip().toStdString();
  EXPECT_EQ(form_->NoDataNote->text(), ie->toolTip());
  for (const char* other : {"Internet Explorer Favorites", "Firefox Bookmarks", "Firefox History"})
    EXPECT_TRUE(Item(form_->inet_filters, other)->flags() & Qt::ItemIsEnabled) << other;
  for (int i = 0; i < form_->mail_filters->count(); ++i)
    EXPECT_TRUE(form_->mail_filters->item(i)->flags() & Qt::ItemIsEnabled);
  // A click on the disabled item's check box changes nothing.
  form_->PageControl1->setCurrentIndex(2);
  QCoreApplication::processEvents();
  const Qt::CheckState before = ie->checkState();
  const QRect rect = form_->inet_filters->visualItemRect(ie);
  QTest::mouseClick(form_->inet_filters->viewport(), Qt::LeftButton, {},
                    QPoint(rect.left() + 10, rect.center().y()));
  EXPECT_EQ(ie->checkState(), before);
  QTest::mouseClick(form_->dxfColorButton1, Qt::LeftButton);
  std::string exts;
  auto conf = Reread();
  EXPECT_EQ(conf->GetFormatExts(7, 8, exts), before == Qt::Checked);
  EXPECT_TRUE(conf->GetFormatExts(7, 16, exts));
}

TEST_F(OptionsFormTest, TheFolderChooserAddsItsCheckedFolders) {
  std::filesystem::create_directories(tmp_.path() / "drive/mail");
  folders_->DirTree().MountSource = [this] {
    return std::vector<TDirTreeMount>{{tmp_.path().string() + "/drive", "", ""}};
  };
  Open();
  // The chooser runs modally: it is answered once it shows.
  const std::string drive = tmp_.path().string() + "/drive/";
  QTimer::singleShot(0, folders_.get(), [&] {
    EXPECT_EQ(folders_->windowTitle(), "Select folders for indexing");
    TMyDirTree& tree = folders_->DirTree();
    tree.FindNode(drive)->setExpanded(true);
    tree.TreeClick(tree.FindNode(drive + "mail/"));
    folders_->findChild<QPushButton*>("SpeedButton4")->click();
  });
  form_->SpeedButton8->click();
  EXPECT_EQ(form_->ListedFolders(),
            std::vector<std::string>({"/srv/docs/", "/srv/Other/", drive + "mail/"}));
}

TEST_F(OptionsFormTest, DeleteRemovesTheSelectedFolders) {
  Open();
  form_->AddChosenFolders({"/a/", "/b/"});
  form_->ListBox1->item(0)->setSelected(true);
  form_->ListBox1->item(2)->setSelected(true);
  form_->dxfColorButton3->click();
  EXPECT_EQ(form_->ListedFolders(), std::vector<std::string>({"/srv/Other/", "/b/"}));
}

TEST_F(OptionsFormTest, SavingWritesTheDialogsValues) {
  Open();
  form_->Edit1->setText("30");
  form_->ComboBox1->setCurrentIndex(1);  // minutes
  form_->Edit2->setText("not a number");
  form_->RadioButton1->setChecked(true);
  form_->CheckBox1->click();  // idle checking on
  form_->Edit5->setText("9");
  form_->Edit6->setText("60");
  form_->CheckBox2->setChecked(true);
  form_->RadioButton3->setChecked(true);
  form_->CheckBox3->setChecked(false);
  Item(form_->mail_filters, "Thunderbird")->setCheckState(Qt::Unchecked);
  Item(form_->mail_filters, "The Bat!")->setCheckState(Qt::Checked);
  Item(form_->file_filters, "PDF documents")->setCheckState(Qt::Unchecked);
  Save();
  EXPECT_TRUE(notices_.isEmpty());
  EXPECT_FALSE(form_->isVisible());
  EXPECT_EQ(form_->result(), TOptionsForm::kResultSaved);

  auto conf = Reread();
  int32_t unit = 0;
  EXPECT_EQ(conf->GetInterval(1, unit), 30);
  EXPECT_EQ(unit, 2);
  // A box without a whole number saves 0, which the configuration takes as
  // its default.
  EXPECT_EQ(conf->RebuildInterval, TINDXCONF::kDefaultRebuildInterval);
  EXPECT_TRUE(conf->RebuildEnabled);
  EXPECT_TRUE(conf->CheckSystemIdle);
  EXPECT_EQ(conf->IdleActive, 9000);
  EXPECT_EQ(conf->IdlePassive, 60000);
  EXPECT_TRUE(conf->StartWithOs);
  EXPECT_EQ(conf->UpdateCheckType, 2);
  EXPECT_FALSE(conf->SaveSearchHistory);
  std::string exts;
  EXPECT_FALSE(conf->GetFormatExts(2, 17, exts));
  EXPECT_TRUE(conf->GetFormatExts(2, 18, exts));
  EXPECT_FALSE(conf->GetFormatExts(1, 14, exts));
  EXPECT_TRUE(conf->GetFormatExts(1, 3, exts));
  EXPECT_EQ(exts, ".txt,.md,");
}

TEST_F(OptionsFormTest, IdleIntervalsStayAsStoredWhenIdleCheckingIsOff) {
  Open();
  form_->CheckBox1->click();
  EXPECT_TRUE(form_->Edit5->isEnabled());
  form_->Edit5->setText("99");
  form_->CheckBox1->click();
  EXPECT_FALSE(form_->Edit5->isEnabled());
  Save();
  auto conf = Reread();
  EXPECT_FALSE(conf->CheckSystemIdle);
  EXPECT_EQ(conf->IdleActive, 7000);
  EXPECT_EQ(conf->IdlePassive, 40000);
}

TEST_F(OptionsFormTest, APendingExtensionEditIsTakenOverBySave) {
  Open();
  form_->file_filters->setCurrentItem(Item(form_->file_filters, "HTML documents"));
  form_->Edit4->setFocus();
  form_->Edit4->selectAll();
  QTest::keyClicks(form_->Edit4, ".htm,.xhtml,");
  EXPECT_TRUE(form_->sss->isEnabled());
  Save();
  auto conf = Reread();
  std::string exts;
  ASSERT_TRUE(conf->GetFormatExts(1, 4, exts));
  EXPECT_EQ(exts, ".htm,.xhtml,");
}

TEST_F(OptionsFormTest, FoldersWithoutAFileTypeAreNotSaved) {
  Open();
  for (const char* type : {"Plain Text documents", "PDF documents"})
    Item(form_->file_filters, type)->setCheckState(Qt::Unchecked);
  Save();
  EXPECT_EQ(
      notices_,
      QStringList({"You should select at least one File type for selected Folders indexing."}));
  EXPECT_TRUE(form_->isVisible());
  EXPECT_EQ(ReadFile(ConfPath()), conf_text_);
  // Without folders there is nothing to ask for.
  form_->SpeedButton7->click();
  Save();
  EXPECT_EQ(notices_.size(), 1);
  EXPECT_EQ(form_->result(), TOptionsForm::kResultSaved);
  EXPECT_TRUE(Reread()->Dirs.empty());
}

TEST_F(OptionsFormTest, ASaveThatFailsSaysSoAndKeepsTheDialogOpen) {
  Open();
  form_->CheckBox2->setChecked(true);
  // conf.txt cannot be read back for the save (even by root): a folder
  // stands in its place.
  std::filesystem::remove(ConfPath());
  std::filesystem::create_directory(ConfPath());
  Save();
  ASSERT_EQ(notices_.size(), 1);
  EXPECT_TRUE(notices_[0].contains("could not be saved")) << notices_[0].toStdString();
  EXPECT_TRUE(form_->isVisible());
  EXPECT_NE(form_->result(), TOptionsForm::kResultSaved);
  // Once the file can be written the same dialog saves.
  std::filesystem::remove(ConfPath());
  Save();
  EXPECT_EQ(form_->result(), TOptionsForm::kResultSaved);
  EXPECT_TRUE(Reread()->StartWithOs);
}

TEST_F(OptionsFormTest, ClosingInAnyWayGivesTheClosedValueAndLeavesConfTxtAlone) {
  struct Case {
    const char* how;
    std::function<void(TOptionsForm&)> close;
  };
  const Case cases[] = {
      {"Close", [](TOptionsForm& f) { f.dxfColorButton2->click(); }},
      {"Escape", [](TOptionsForm& f) { QTest::keyClick(&f, Qt::Key_Escape); }},
      {"window frame", [](TOptionsForm& f) { f.close(); }},
  };
  for (const Case& c : cases) {
    Open();
    Item(form_->file_filters, "Word documents")->setCheckState(Qt::Checked);
    form_->SpeedButton7->click();
    c.close(*form_);
    EXPECT_FALSE(form_->isVisible()) << c.how;
    EXPECT_EQ(form_->result(), TOptionsForm::kResultClosed) << c.how;
    EXPECT_EQ(ReadFile(ConfPath()), conf_text_) << c.how;
  }
}

TEST_F(OptionsFormTest, AnUnreadableConfTxtOpensNoDialog) {
  WriteFile(ConfPath(), "");
  EXPECT_EQ(form_->ShowModale("1", MakeOptionsImages()), TOptionsForm::kResultUnreadable);
  EXPECT_FALSE(form_->isVisible());
  EXPECT_EQ(ReadFile(ConfPath()), "");
}

TEST_F(OptionsFormTest, ANewIndexFolderIsTakenAtTheNextStart) {
  std::string offered;
  form_->BrowseFolder = [&offered](std::string& Path, const QString&) {
    Path = offered;
    return true;
  };
  Open();
  offered = program_ + "INDX";  // the folder in use
  form_->SpeedButton9->click();
  EXPECT_TRUE(notices_.isEmpty());
  offered = tmp_.str() + "newindex";
  form_->SpeedButton9->click();
  EXPECT_EQ(notices_,
            QStringList({"Changing of index folder will take effect only after program restart."}));
  EXPECT_EQ(form_->Edit3->text().toStdString(), offered + "/");
  Save();
  auto conf = Reread();
  EXPECT_EQ(conf->NewIndexDir, offered + "/");
  EXPECT_EQ(conf->IndexDir, program_ + "INDX/");
}

TEST_F(OptionsFormTest, ClearSearchHistoryAsksFirst) {
  int cleared = 0;
  bool answer = false;
  form_->ClearSearchHistory = [&cleared] { ++cleared; };
  form_->AskYesNo = [&answer](const QString& Text) {
    EXPECT_EQ(Text, "Are you sure you want ZELMAR Quarrix to clear the search history?");
    return answer;
  };
  Open();
  form_->PageControl1->setCurrentIndex(4);
  QTest::mouseClick(form_->findChild<QWidget*>("Label13"), Qt::LeftButton);
  EXPECT_EQ(cleared, 0);
  answer = true;
  QTest::mouseClick(form_->findChild<QWidget*>("Label13"), Qt::LeftButton);
  EXPECT_EQ(cleared, 1);
}

TEST_F(OptionsFormTest, PicturesOfThePages) {
  const char* dir = std::getenv("DESKSEEK_SCREENSHOT_DIR");
  if (dir == nullptr) GTEST_SKIP() << "DESKSEEK_SCREENSHOT_DIR is not set";
  form_->ClearSearchHistory = [] {};
  form_->OpenHelp = [](int) {};
  Open();
  const QString folder = QString::fromUtf8(dir) + "/";
  const char* const names[] = {"options_files", "options_mail", "options_internet",
                               "options_indexer", "options_general"};
  for (int page = 0; page < 5; ++page) {
    form_->PageControl1->setCurrentIndex(page);
    QTest::qWait(50);
    EXPECT_TRUE(form_->grab().save(folder + names[page] + ".png"));
  }
  form_->done(TOptionsForm::kResultClosed);

  // The chooser over this machine's mounts, with two folders of the root
  // checked.
  folders_->Prepare("Select folders for indexing", MakeOptionsImages());
  TMyDirTree& tree = folders_->DirTree();
  if (QTreeWidgetItem* root = tree.FindNode("/")) {
    root->setExpanded(true);
    for (const char* checked : {"/home/", "/srv/"})
      if (QTreeWidgetItem* node = tree.FindNode(checked)) tree.TreeClick(node);
  }
  folders_->TreeView()->topLevelItem(1)->setExpanded(true);
  folders_->resize(420, 640);
  folders_->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(folders_.get()));
  QTest::qWait(50);
  EXPECT_TRUE(folders_->grab().save(folder + "folder_chooser.png"));
  folders_->done(TForm5::kResultClosed);
}

// The machine's own prohibited folders, as the program has them: the
// system's TEMP folder "/tmp" among them.
class OptionsFormMachineTest : public OptionsFormTest {
 protected:
  bool HoldShellFolderKeys() const override { return false; }
};

TEST_F(OptionsFormMachineTest, AFolderThatIsNeverIndexedIsNamedWhenAdded) {
  Open();
  form_->AddChosenFolders({"/tmp/notes/", "/srv/papers/"});
  EXPECT_EQ(form_->ListedFolders(),
            std::vector<std::string>({"/srv/docs/", "/srv/Other/", "/tmp/notes/", "/srv/papers/"}));
  ASSERT_EQ(notices_.size(), 1);
  EXPECT_TRUE(notices_[0].contains("/tmp/notes/: it lies in /tmp/")) << notices_[0].toStdString();
  EXPECT_FALSE(notices_[0].contains("/srv/papers/"));
  notices_.clear();
  form_->AddChosenFolders({"/srv/more/"});
  EXPECT_TRUE(notices_.isEmpty());
}

}  // namespace
