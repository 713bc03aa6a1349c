// The main window over a fake engine side: a search typed into the fields
// gives the criteria array and date range; the search over all sources
// clears the fields; the count bar and the no-result page; closing hides the
// window in the tray, and is the exit when the desktop has no tray; an exit
// asks once, stops a running job, saves the
// live changes, stores the placement and lets go; after a failed run the
// exit does not ask for a save that saves nothing (it used to ask for ever);
// the splitter and the window keep the preview pane's size limits; long
// texts do not widen the window.
#include "ui/main_window/form1.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDateEdit>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPushButton>
#include <QScreen>
#include <QSignalSpy>
#include <QSplitter>
#include <QSystemTrayIcon>
#include <QTest>
#include <QToolButton>

#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/results/my_grid.h"
#include "engine/results/result_columns.h"
#include "engine/results/result_to_grid.h"
#include "engine/search/date_ranges.h"
#include "platform/date_time.h"
#include "platform/registry.h"
#include "test_support/modal_driver.h"
#include "test_support/qt_app.h"
#include "test_support/qt_wait.h"
#include "test_support/temp_dir.h"
#include "ui/dialogs/about_form.h"
#include "ui/history/reg_combo_box.h"
#include "ui/lang/my_lang.h"
#include "ui/result_list/my_grid_widget.h"

namespace {

class FakeEngine : public TFormEngine {
 public:
  explicit FakeEngine(TForm1& Form) : widget_(Form.GridWidget()), grid_(nullptr, &widget_) {
    widget_.SetGrid(&grid_);
    Link.Grid = &grid_;
    Link.Window.OnSearchResult = [&Form](bool Found) { Form.SearchResultUpdate(Found); };
    Link.Window.SetCountLabel = [&Form](const std::string& Text) {
      Form.CountLabel()->setText(QString::fromStdString(Text));
    };
  }
  ~FakeEngine() override { widget_.SetGrid(nullptr); }

  const std::string& IndexName() const override { return name_; }
  bool New_Indx_Busy(int ExceptMode) override {
    return ExceptMode == 8 ? RunBusy : RunBusy || SaveBusy;
  }
  bool New_Indx_Run(bool, int WorkMode, bool) override {
    Runs.push_back(WorkMode);
    return true;
  }
  bool New_Indx_Run_Stop(bool, TOnJobDone OnDone) override {
    ++Stops;
    StopDone = std::move(OnDone);
    return true;
  }
  bool Flash_Indx_Run_Save_Last_Changes(TOnJobDone OnDone) override {
    ++Saves;
    if (SaveEndsAtOnce) {
      // As the save job does when it finds nothing to save; a loop ends
      // after a few rounds so that the test can fail instead of hanging.
      if (Saves <= 5 && OnDone) OnDone();
      return true;
    }
    SaveBusy = true;
    SaveDone = std::move(OnDone);
    return true;
  }
  bool LivePossible() const override { return Live; }
  bool DocsSaved() const override { return Saved; }
  bool WordsSaved() const override { return Saved; }
  int32_t WorkMode() const override { return Mode; }
  bool StartSearch(const TWindowSearchRequest& Request) override {
    Searches.push_back(Request);
    return true;
  }
  const TWindowSearchRequest* LatestRequest() const override {
    return Searches.empty() ? nullptr : &Searches.back();
  }
  void GridChangeView(bool DetailView) override { Views.push_back(DetailView); }
  TMyGrid& Grid() override { return grid_; }
  QColor HighlightColor(int32_t) const override { return QColor(255, 255, 0); }
  int32_t HighlightColorCount() const override { return 10; }
  bool SaveSearchHistory() const override { return SaveHistory; }
  bool LoadWindowPlacement(TWindowPlacement&) override { return false; }
  void SaveWindowPlacement(const TWindowPlacement& P) override { Placements.push_back(P); }

  TResultListLink Link;
  std::vector<TWindowSearchRequest> Searches;
  bool SaveHistory = true;
  std::vector<int> Runs;
  std::vector<bool> Views;
  std::vector<TWindowPlacement> Placements;
  bool RunBusy = false, SaveBusy = false, Live = false, Saved = true, SaveEndsAtOnce = false;
  int32_t Mode = 1;
  int Stops = 0, Saves = 0;
  TOnJobDone StopDone, SaveDone;

 private:
  std::string name_ = "1";
  TMyGridWidget& widget_;
  TMyGrid grid_;
};

class Form1Test : public ::testing::Test {
 protected:
  void SetUp() override {
    deskseek::test::QtApp();
    // The search histories go to a registry of the test's own.
    if (const char* v = std::getenv("DESKSEEK_REGISTRY")) saved_registry_ = v;
    setenv("DESKSEEK_REGISTRY", (registry_.str() + "registry").c_str(), 1);
    platform::ResetRegistryCaches();
    MakeForm();
  }
  void TearDown() override {
    form_.reset();
    if (saved_registry_)
      setenv("DESKSEEK_REGISTRY", saved_registry_->c_str(), 1);
    else
      unsetenv("DESKSEEK_REGISTRY");
    platform::ResetRegistryCaches();
  }
  void MakeForm() {
    TForm1::TOptions options;
    options.EngineFactory = [this](TForm1& Form) {
      auto e = std::make_unique<FakeEngine>(Form);
      fake_ = e.get();
      return e;
    };
    options.AskYesNo = [this](const QString& Text) {
      questions_.push_back(Text.toStdString());
      return answer_;
    };
    options.TrayAvailable = [this] { return tray_; };
    form_ = std::make_unique<TForm1>(std::move(options));
  }

  template <typename T>
  T* Find(const char* Name) {
    T* w = form_->findChild<T*>(Name);
    EXPECT_NE(w, nullptr) << Name;
    return w;
  }
  void TypeAndEnter(const char* Box, const char* Text) {
    QLineEdit* edit = Find<QComboBox>(Box)->lineEdit();
    edit->setFocus();
    QTest::keyClicks(edit, Text);
    QTest::keyClick(edit, Qt::Key_Return);
    QCoreApplication::processEvents();
  }
  const TWindowSearchRequest& Last() { return fake_->Searches.back(); }
  static std::vector<std::pair<std::string, int32_t>> EntriesOf(const TWindowSearchRequest& R) {
    std::vector<std::pair<std::string, int32_t>> e;
    for (int32_t k = 0; k < R.Count; ++k)
      e.emplace_back(R.Criterias[static_cast<size_t>(k)].Text,
                     R.Criterias[static_cast<size_t>(k)].Kind);
    return e;
  }

  TempDir registry_;
  std::optional<std::string> saved_registry_;
  std::unique_ptr<TForm1> form_;
  FakeEngine* fake_ = nullptr;
  std::vector<std::string> questions_;
  bool answer_ = true;
  // Whether the desktop has a tray, asked at each close.
  bool tray_ = true;
};

using Entries = std::vector<std::pair<std::string, int32_t>>;

TEST_F(Form1Test, CreationEndsWithOneSearchAndTheWindowCoversTheDesktopWithoutAPlacement) {
  ASSERT_EQ(fake_->Searches.size(), 1u);
  EXPECT_EQ(fake_->Searches[0].Count, 0);
  EXPECT_TRUE(form_->FormReady());
  // The frame, title bar included, is what covers the desktop: with the
  // client area at the top left corner the title bar was off the screen.
  form_->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(form_.get()));
  const QRect desktop = QGuiApplication::primaryScreen()->geometry();
  const QRect expected(0, 0, desktop.width(), desktop.height() - 30);
  // The window's smallest size may exceed the test screen's; it is the
  // least the frame can take.
  const QSize margins = form_->frameGeometry().size() - form_->geometry().size();
  const QSize size = expected.size().expandedTo(form_->minimumSizeHint() + margins);
  ASSERT_TRUE(deskseek::test::WaitUntil(
      [&] { return form_->frameGeometry() == QRect(expected.topLeft(), size); }, 5000))
      << "frame at " << form_->frameGeometry().x() << "," << form_->frameGeometry().y() << " size "
      << form_->frameGeometry().width() << "x" << form_->frameGeometry().height() << ", client at "
      << form_->geometry().x() << "," << form_->geometry().y();
  EXPECT_GE(form_->geometry().top(), 0);
  EXPECT_EQ(form_->windowTitle(), "ZELMAR Quarrix Beta");
  ASSERT_NE(form_->PreviewPane(), nullptr);
  EXPECT_EQ(form_->PreviewPane()->objectName(), "Panel7");
}

TEST_F(Form1Test, ASearchTypedIntoTheFieldsGivesTheCriteriaAndTheDateRange) {
  TypeAndEnter("cb_search_main", "report");
  ASSERT_EQ(fake_->Searches.size(), 2u);
  EXPECT_EQ(EntriesOf(Last()), (Entries{{"report", 0}}));
  EXPECT_FALSE(Last().DateRange.Active);
  EXPECT_EQ(Last().SortOrder, 1);
  EXPECT_EQ(Last().SmartFolder, -1);
  EXPECT_TRUE(Last().DetailView);
  EXPECT_EQ(form_->RefineImage(), 5);

  // "Emails" shows the mail panel; a sender replaces the category filter.
  QTest::mouseClick(Find<QToolButton>("ToolButton25"), Qt::LeftButton);
  EXPECT_EQ(EntriesOf(Last()), (Entries{{"report", 0}, {"2", 2}}));
  TypeAndEnter("cb_mail_sender", "anna");
  EXPECT_EQ(EntriesOf(Last()), (Entries{{"report", 0}, {"anna", 5}}));
  EXPECT_EQ(form_->RefineImage(), 4);

  // "Today" in the date combo.
  QComboBox* date = Find<QComboBox>("ComboBox2");
  date->setCurrentIndex(1);
  emit date->activated(1);
  TSearchDateRange expected;
  GetDateRange(2, expected, 0, 0);
  EXPECT_TRUE(Last().DateRange.Active);
  EXPECT_DOUBLE_EQ(Last().DateRange.From, expected.From);
  EXPECT_DOUBLE_EQ(Last().DateRange.To, expected.To);

  // "Between": the right picker never lies before the left one.
  date->setCurrentIndex(9);
  emit date->activated(9);
  QDateEdit* from = Find<QDateEdit>("DateTimePicker1");
  QDateEdit* to = Find<QDateEdit>("DateTimePicker2");
  from->setDate(QDate(2024, 3, 10));
  to->setDate(QDate(2024, 3, 1));
  EXPECT_EQ(to->date(), QDate(2024, 3, 10));
  GetDateRange(10, expected, platform::EncodeDateTime({2024, 3, 10}),
               platform::EncodeDateTime({2024, 3, 10}));
  EXPECT_DOUBLE_EQ(Last().DateRange.From, expected.From);
  EXPECT_DOUBLE_EQ(Last().DateRange.To, expected.To);
}

TEST_F(Form1Test, TheDateComboCoversThePickersItsTypeDoesNotNeed) {
  QComboBox* date = Find<QComboBox>("ComboBox2");
  QDateEdit* from = Find<QDateEdit>("DateTimePicker1");
  QDateEdit* to = Find<QDateEdit>("DateTimePicker2");
  const int right = date->geometry().right();
  form_->ShowDateControls(1);  // "Any": both covered
  EXPECT_GE(date->geometry().right(), to->geometry().right());
  form_->ShowDateControls(7);  // "Is": the second picker shows
  EXPECT_GE(date->geometry().right(), from->geometry().right());
  EXPECT_LT(date->geometry().right(), to->x());
  form_->ShowDateControls(10);  // "Between": both show
  EXPECT_LT(date->geometry().right(), from->x());
  EXPECT_LT(from->geometry().right(), to->x());
  form_->ShowDateControls(1);
  EXPECT_EQ(date->geometry().right(), right);
}

// Under "Between" both pickers are whole on the screen and wide enough for
// the whole date, the year in four digits (they once showed "16 Dec 2").
TEST_F(Form1Test, TheBetweenPickersShowTheWholeDate) {
  form_->resize(1200, 800);
  form_->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(form_.get()));
  QTest::mouseClick(Find<QToolButton>("BitBtn2"), Qt::LeftButton);
  QComboBox* date = Find<QComboBox>("ComboBox2");
  date->setCurrentIndex(9);
  QMetaObject::invokeMethod(date, "activated", Q_ARG(int, 9));
  QCoreApplication::processEvents();
  for (const char* name : {"DateTimePicker1", "DateTimePicker2"}) {
    QDateEdit* edit = Find<QDateEdit>(name);
    edit->setDate(QDate(2026, 12, 16));
    ASSERT_TRUE(edit->isVisible()) << name;
    EXPECT_EQ(edit->visibleRegion().boundingRect().size(), edit->size()) << name;
    EXPECT_TRUE(edit->text().contains("2026")) << name << " " << edit->text().toStdString();
    // The widest date of the format fits.
    EXPECT_GE(edit->width(), edit->sizeHint().width()) << name;
  }
}

// At the window's smallest width the query box keeps room for a query of
// some 25 characters (it was once about 110 pixels wide).
TEST_F(Form1Test, TheQueryBoxKeepsRoomForAQueryAtTheSmallestWidth) {
  form_->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(form_.get()));
  form_->resize(form_->minimumSizeHint().width(), 600);
  form_->resize(1, 600);
  QCoreApplication::processEvents();
  QComboBox* box = Find<QComboBox>("cb_search_main");
  const int room = box->fontMetrics().horizontalAdvance(QString(25, u'x'));
  EXPECT_GE(box->width(), room) << "window " << form_->width();
  EXPECT_EQ(box->visibleRegion().boundingRect().size(), box->size());
}

// Long texts do not widen the window past the screen: a status naming a
// deep path is shortened in the status line, a long query of the history
// stays within the query box.
TEST_F(Form1Test, ALongStatusOrHistoryQueryDoesNotWidenTheWindow) {
  form_->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(form_.get()));
  const int smallest = form_->minimumSizeHint().width();
  const QString long_text = "/home/user/" + QString(400, u'x') + "/report.txt";
  form_->StatusLabel()->setText("Indexing " + long_text);
  Find<QComboBox>("cb_search_main")->addItem(long_text);
  QCoreApplication::processEvents();
  EXPECT_EQ(form_->minimumSizeHint().width(), smallest);
  form_->resize(1, 600);
  QCoreApplication::processEvents();
  EXPECT_EQ(form_->width(), smallest);
}

TEST_F(Form1Test, SearchingAllDataClearsTheFieldsAndPressesAll) {
  QTest::mouseClick(Find<QToolButton>("ToolButton24"), Qt::LeftButton);  // "Documents"
  Find<QComboBox>("cb_file_name")->setEditText("notes");
  form_->SearchAllDAta("budget");
  EXPECT_TRUE(Find<QToolButton>("ToolButton23")->isChecked());
  EXPECT_EQ(Find<QComboBox>("cb_file_name")->currentText(), "");
  EXPECT_EQ(EntriesOf(Last()), (Entries{{"budget", 0}}));
}

TEST_F(Form1Test, TheCountBarShowsWithResultsAndTheNoResultPageHidesIt) {
  QWidget* bar = Find<QWidget>("panel_count");
  EXPECT_TRUE(bar->isHidden());
  form_->SearchResultUpdate(true);
  EXPECT_FALSE(bar->isHidden());
  bool preview_emptied = false;
  form_->OnPreviewEmpty = [&] { preview_emptied = true; };
  ShowSearchResultHeader(fake_->Link, nullptr, true);
  EXPECT_TRUE(bar->isHidden());
  EXPECT_TRUE(preview_emptied);
  EXPECT_TRUE(fake_->Grid().MessageMode());
  EXPECT_EQ(fake_->Grid().Message(), "Sorry, but there are no matching results.");
}

// Every criteria row of every source is whole on the screen: the area is as
// high as its rows, no field or the "Clear" button is cut off.
TEST_F(Form1Test, TheCriteriaRowsOfEverySourceAreWhole) {
  form_->resize(1200, 800);
  form_->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(form_.get()));
  QTest::mouseClick(Find<QToolButton>("BitBtn2"), Qt::LeftButton);
  QWidget* area = Find<QWidget>("panel_criteria");
  QWidget* clear = Find<QWidget>("SpeedButton3");
  struct TCase {
    const char* Button;
    size_t Rows;
  };
  for (const TCase& c : {TCase{"ToolButton23", 1},
                         {"ToolButton24", 3},
                         {"ToolButton25", 2},
                         {"ToolButton26", 3},
                         {"ToolButton27", 2},
                         {"ToolButton31", 1},
                         {"ToolButton23", 1}}) {
    QTest::mouseClick(Find<QToolButton>(c.Button), Qt::LeftButton);
    QCoreApplication::processEvents();
    std::vector<QWidget*> rows;
    for (QWidget* w : area->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
      if (w->isVisible() && w->objectName().startsWith("panel", Qt::CaseInsensitive))
        rows.push_back(w);
    ASSERT_EQ(rows.size(), c.Rows) << c.Button;
    int needed = 0;
    for (QWidget* row : rows) {
      needed += row->height();
      EXPECT_GE(row->height(), 28) << c.Button << " " << row->objectName().toStdString();
      EXPECT_EQ(row->visibleRegion().boundingRect(), row->rect())
          << c.Button << " " << row->objectName().toStdString();
      for (QWidget* field : row->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
        if (!field->isVisible()) continue;
        EXPECT_EQ(field->visibleRegion().boundingRect().size(), field->size())
            << c.Button << " " << field->objectName().toStdString();
        if (qobject_cast<QComboBox*>(field)) {
          EXPECT_GE(field->height(), field->minimumSizeHint().height())
              << field->objectName().toStdString();
        }
      }
    }
    EXPECT_GE(area->height(), needed) << c.Button;
    ASSERT_TRUE(clear->isVisible()) << c.Button;
    EXPECT_EQ(clear->visibleRegion().boundingRect().size(), clear->size()) << c.Button;
  }
}

// The tray icon's click restores the window (the menu opens on the context
// click); the double-click of the same gesture does not search a second
// time, a double-click by itself restores too.
TEST_F(Form1Test, TheTrayIconsClickAndDoubleClickRestoreTheWindow) {
  form_->show();
  form_->close();
  ASSERT_TRUE(form_->isHidden());
  const size_t searches = fake_->Searches.size();
  emit form_->TrayIcon()->activated(QSystemTrayIcon::Trigger);
  EXPECT_TRUE(form_->isVisible());
  EXPECT_FALSE(form_->TrayMenu()->isVisible());
  EXPECT_FALSE(form_->MinimizeToTray());
  emit form_->TrayIcon()->activated(QSystemTrayIcon::DoubleClick);
  EXPECT_EQ(fake_->Searches.size(), searches + 1);
  EXPECT_FALSE(form_->TrayMenu()->isVisible());

  form_->close();
  ASSERT_TRUE(form_->isHidden());
  QTest::qWait(QApplication::doubleClickInterval() + 50);
  emit form_->TrayIcon()->activated(QSystemTrayIcon::DoubleClick);
  EXPECT_TRUE(form_->isVisible());
  EXPECT_EQ(fake_->Searches.size(), searches + 2);
}

// The end of a run runs the last search again (the first start's list no
// longer says there is nothing), with the fields as they were searched;
// a live job does so only while the list shows no result or after a row's
// file was deleted.
TEST_F(Form1Test, TheEndOfARunOrOfALiveJobRunsTheLastSearchAgain) {
  TypeAndEnter("cb_search_main", "report");
  const size_t searches = fake_->Searches.size();
  // Being edited, not searched yet.
  Find<QComboBox>("cb_search_main")->setEditText("repo");
  form_->IndexChanged(1);
  ASSERT_EQ(fake_->Searches.size(), searches + 1);
  EXPECT_EQ(EntriesOf(Last()), (Entries{{"report", 0}}));
  EXPECT_TRUE(Last().KeepSelection);

  // The list shows no result (message mode): a live job brings new files.
  ASSERT_TRUE(fake_->Grid().MessageMode());
  form_->IndexChanged(6);
  EXPECT_EQ(fake_->Searches.size(), searches + 2);

  // The list shows rows: a live job leaves them, unless a row's file was
  // deleted, whose live job runs the search once.
  fake_->Grid().LoadResult(1, true, TColumnMapTable{}, TColumnMapTable{}, 3, false);
  ASSERT_FALSE(fake_->Grid().MessageMode());
  form_->IndexChanged(6);
  EXPECT_EQ(fake_->Searches.size(), searches + 2);
  int emptied = 0;
  form_->OnPreviewEmpty = [&] { ++emptied; };
  form_->RowDeleted();
  EXPECT_EQ(emptied, 1);
  form_->IndexChanged(1);  // a run that ended meanwhile
  EXPECT_EQ(fake_->Searches.size(), searches + 3);
  form_->IndexChanged(6);
  EXPECT_EQ(fake_->Searches.size(), searches + 4);
  form_->IndexChanged(6);
  EXPECT_EQ(fake_->Searches.size(), searches + 4);

  // A source change empties the preview and the detail panel.
  QTest::mouseClick(Find<QToolButton>("ToolButton26"), Qt::LeftButton);
  EXPECT_EQ(emptied, 2);
}

TEST_F(Form1Test, ClosingHidesTheWindowInTheTray) {
  form_->show();
  QSignalSpy exited(form_.get(), &TForm1::Exited);
  form_->close();
  EXPECT_TRUE(form_->isHidden());
  EXPECT_TRUE(form_->MinimizeToTray());
  EXPECT_EQ(exited.count(), 0);
  EXPECT_TRUE(questions_.empty());
  form_->ShowFromTray();
  EXPECT_TRUE(form_->isVisible());
  EXPECT_FALSE(form_->MinimizeToTray());
}

// On a desktop without a tray a closed window could never come back nor be
// ended: its close is the tray menu's "Exit", question and save of the live
// changes included, and a refused question keeps it open. A tray started
// later takes the icon, which is shown all along, and closes hide again.
TEST_F(Form1Test, WithoutATrayClosingExitsAsTheTrayMenusExitAndATrayStartedLaterTakesTheIcon) {
  struct Case {
    const char* name;
    bool tray;
    bool answer;
    bool hidden;
    bool exited;
    size_t questions;
    int saves;
  };
  const Case cases[] = {
      {"tray", true, true, true, false, 0, 0},
      {"no tray, quit", false, true, true, true, 1, 1},
      {"no tray, stay", false, false, false, false, 1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    tray_ = c.tray;
    answer_ = c.answer;
    questions_.clear();
    form_.reset();
    MakeForm();
    EXPECT_TRUE(form_->TrayIcon()->isVisible());
    fake_->Live = true;
    fake_->Saved = false;
    fake_->SaveEndsAtOnce = true;
    form_->show();
    QSignalSpy exited(form_.get(), &TForm1::Exited);
    form_->close();
    QCoreApplication::processEvents();
    ASSERT_EQ(questions_.size(), c.questions);
    if (c.questions > 0) {
      EXPECT_EQ(questions_[0], TForm1::kQuitQuestion);
    }
    if (c.exited) {
      ASSERT_TRUE(deskseek::test::WaitUntil([&] { return exited.count() == 1; }));
    }
    EXPECT_EQ(exited.count(), c.exited ? 1 : 0);
    EXPECT_EQ(form_->isHidden(), c.hidden);
    EXPECT_EQ(fake_->Saves, c.saves);
    EXPECT_EQ(fake_->Placements.size(), c.exited ? 1u : 0u);
  }

  // The window that stayed open: a tray starts, the next close hides the
  // window in it, and the tray's "Search" brings it back.
  ASSERT_FALSE(form_->isHidden());
  tray_ = true;
  form_->close();
  EXPECT_TRUE(form_->isHidden());
  EXPECT_TRUE(form_->MinimizeToTray());
  EXPECT_EQ(questions_.size(), 1u);
  form_->TraySearch();
  EXPECT_TRUE(form_->isVisible());
}

TEST_F(Form1Test, ExitAsksOnceStopsIndexingSavesLiveChangesAndStoresThePlacement) {
  form_->show();
  fake_->RunBusy = true;
  fake_->Live = true;
  fake_->Saved = false;
  QSignalSpy exited(form_.get(), &TForm1::Exited);
  form_->TrayExit();
  ASSERT_EQ(questions_.size(), 1u);
  EXPECT_EQ(questions_[0], TForm1::kQuitQuestion);
  EXPECT_EQ(fake_->Stops, 1);
  EXPECT_EQ(fake_->Saves, 0);
  EXPECT_FALSE(form_->isHidden());

  // The stop job ends: the save job starts; further closes are refused.
  fake_->RunBusy = false;
  fake_->StopDone();
  EXPECT_EQ(fake_->Saves, 1);
  form_->close();
  QCoreApplication::processEvents();
  EXPECT_EQ(exited.count(), 0);

  // The save job ends: the window closes without asking again.
  fake_->SaveBusy = false;
  fake_->Saved = true;
  fake_->SaveDone();
  ASSERT_TRUE(deskseek::test::WaitUntil([&] { return exited.count() == 1; }));
  EXPECT_EQ(questions_.size(), 1u);
  ASSERT_EQ(fake_->Placements.size(), 1u);
  EXPECT_EQ(fake_->Placements[0].Width, form_->width());
}

TEST_F(Form1Test, ThePreviewHidesShowsAgainAndItsPlacementIsStored) {
  std::vector<bool> shown, placed;
  form_->OnPreviewShown = [&](bool Shown) { shown.push_back(Shown); };
  form_->OnPreviewPlaced = [&](bool Right) { placed.push_back(Right); };
  form_->setGeometry(0, 0, 800, 700);
  form_->show();
  QCoreApplication::processEvents();
  QToolButton* show_button = Find<QToolButton>("SpeedButton_ShowPreview");
  ASSERT_NE(show_button, nullptr);
  EXPECT_TRUE(show_button->isHidden());

  form_->HidePreview();
  EXPECT_TRUE(form_->PreviewPane()->isHidden());
  EXPECT_FALSE(show_button->isHidden());
  QTest::mouseClick(show_button, Qt::LeftButton);
  EXPECT_FALSE(form_->PreviewPane()->isHidden());
  EXPECT_TRUE(show_button->isHidden());
  EXPECT_EQ(shown, (std::vector<bool>{false, true}));

  // To the right: at least 500 pixels of window stay beside the pane.
  form_->PlacePreview(true, 40);
  QCoreApplication::processEvents();
  EXPECT_TRUE(form_->PreviewPlacedRight());
  EXPECT_GE(form_->width() - form_->PreviewPane()->width(), 500);
  EXPECT_GT(form_->PreviewPane()->width(), 0);
  form_->SaveCoords();
  ASSERT_EQ(fake_->Placements.size(), 1u);
  EXPECT_TRUE(fake_->Placements[0].PreviewRight);
  EXPECT_EQ(fake_->Placements[0].PreviewMetric, form_->PreviewPane()->width());

  // Back below: the view under the pane's head keeps at least 31 pixels.
  form_->PlacePreview(false, 40);
  QCoreApplication::processEvents();
  EXPECT_FALSE(form_->PreviewPlacedRight());
  EXPECT_GE(form_->PreviewPane()->height(), 40 + 31);
  form_->SaveCoords();
  ASSERT_EQ(fake_->Placements.size(), 2u);
  EXPECT_FALSE(fake_->Placements[1].PreviewRight);
  EXPECT_EQ(fake_->Placements[1].PreviewMetric, form_->PreviewPane()->height());
  EXPECT_EQ(placed, (std::vector<bool>{true, false}));
}

// Presses the splitter's handle, drags it to At (the splitter's
// coordinates) and lets go, as a user's drag does.
void DragHandle(QSplitter* Splitter, const QPoint& At) {
  QSplitterHandle* handle = Splitter->handle(1);
  const auto send = [handle](QEvent::Type Type, const QPoint& Local, Qt::MouseButtons Buttons) {
    QMouseEvent e(Type, QPointF(Local), QPointF(handle->mapToGlobal(Local)), Qt::LeftButton,
                  Buttons, Qt::NoModifier);
    QCoreApplication::sendEvent(handle, &e);
  };
  send(QEvent::MouseButtonPress, QPoint(handle->width() / 2, handle->height() / 2), Qt::LeftButton);
  send(QEvent::MouseMove, handle->mapFrom(Splitter, At), Qt::LeftButton);
  send(QEvent::MouseButtonRelease, handle->mapFrom(Splitter, At), Qt::NoButton);
  QCoreApplication::processEvents();
}

TEST_F(Form1Test, TheSplitterAndTheWindowKeepThePreviewPanesLimits) {
  form_->setGeometry(0, 0, 800, 700);
  form_->show();
  QCoreApplication::processEvents();
  auto* splitter = Find<QSplitter>("Splitter1");
  auto* list = Find<QWidget>("panel_result");
  QWidget* pane = form_->PreviewPane();
  ASSERT_TRUE(splitter && list);

  // Below: 100 pixels of result list above the pane, 31 of view under its
  // head, however far the splitter is dragged.
  form_->PlacePreview(false, 40);
  QCoreApplication::processEvents();
  DragHandle(splitter, QPoint(10, 5));
  EXPECT_GE(list->height(), 100);
  EXPECT_GT(pane->height(), 0);
  DragHandle(splitter, QPoint(10, splitter->height() - 5));
  EXPECT_GE(pane->height(), 40 + 31);
  EXPECT_GE(list->height(), 100);
  // A taller head (more field lines, the citations bar) raises the floor.
  form_->ApplyPreviewLimits(120);
  QCoreApplication::processEvents();
  EXPECT_GE(pane->height(), 120 + 31);
  // Nor can the window shrink below them; showing the criteria area makes
  // it grow rather than squeeze the list.
  form_->resize(800, 100);
  QCoreApplication::processEvents();
  EXPECT_GE(list->height(), 100);
  EXPECT_GE(pane->height(), 120 + 31);
  const int before = form_->height();
  QTest::mouseClick(Find<QToolButton>("BitBtn2"), Qt::LeftButton);
  QCoreApplication::processEvents();
  EXPECT_GT(form_->height(), before);
  EXPECT_GE(list->height(), 100);
  QTest::mouseClick(Find<QToolButton>("BitBtn2"), Qt::LeftButton);

  // At the right: 500 pixels of window stay beside the pane, under a drag
  // and when the window is made narrower.
  form_->resize(900, 700);
  form_->PlacePreview(true, 40);
  QCoreApplication::processEvents();
  DragHandle(splitter, QPoint(50, 10));
  EXPECT_GE(form_->width() - pane->width(), 500);
  form_->resize(520, 700);
  QCoreApplication::processEvents();
  EXPECT_GE(form_->width() - pane->width(), 500);
  EXPECT_GT(pane->width(), 0);
}

// Unsaved changes whose save job ends without saving them: after a failed
// run (work mode 3) the job would find nothing to save, and the exit asks
// for none; in live mode on a full disk the save fails, and the exit asks
// for it once. Either way the window closes.
TEST_F(Form1Test, AnExitWithChangesNoSaveCanWriteAsksForTheSaveAtMostOnceAndCloses) {
  struct Case {
    int32_t mode;
    int saves;
  };
  for (const Case c : {Case{3, 0}, Case{1, 1}}) {
    SCOPED_TRACE(c.mode);
    form_.reset();
    MakeForm();
    fake_->Live = true;
    fake_->Saved = false;
    fake_->Mode = c.mode;
    fake_->SaveEndsAtOnce = true;
    QSignalSpy exited(form_.get(), &TForm1::Exited);
    form_->ExitConfirmed = true;
    form_->TrayExit();
    ASSERT_TRUE(deskseek::test::WaitUntil([&] { return exited.count() == 1; }));
    EXPECT_EQ(fake_->Saves, c.saves);
    EXPECT_TRUE(questions_.empty());
  }
}

TEST_F(Form1Test, ARefusedConfirmationKeepsTheWindowAndTheNextCloseHidesIt) {
  answer_ = false;
  form_->show();
  QSignalSpy exited(form_.get(), &TForm1::Exited);
  form_->TrayExit();
  EXPECT_FALSE(form_->ExitRequested);
  EXPECT_FALSE(form_->isHidden());
  form_->close();
  EXPECT_TRUE(form_->isHidden());
  EXPECT_EQ(exited.count(), 0);
}

TEST_F(Form1Test, TheIndexingButtonsAndTheDetailSwitchReachTheEngine) {
  QTest::mouseClick(Find<QToolButton>("ToolButton4"), Qt::LeftButton);
  QTest::mouseClick(Find<QToolButton>("ToolButton5"), Qt::LeftButton);
  EXPECT_EQ(fake_->Runs, (std::vector<int>{3, 2}));
  QTest::mouseClick(Find<QToolButton>("ToolButton6"), Qt::LeftButton);
  EXPECT_EQ(fake_->Stops, 1);
  QTest::mouseClick(Find<QToolButton>("SpeedButton_Detail"), Qt::LeftButton);
  EXPECT_EQ(fake_->Views, (std::vector<bool>{false}));
}

// ---- search histories and texts ----

TEST_F(Form1Test, TheSearchBoxesKeepTheirHistoriesAcrossARestart) {
  const char* const names[] = {"cb_search_main", "cb_file_name",    "cb_mail_subject",
                               "cb_mail_sender", "cb_mail_rec",     "cb_mail_folder",
                               "cb_music_title", "cb_music_artist", "cb_music_album",
                               "cb_music_genre", "cb_contact_name", "cb_contact_company"};
  for (const char* name : names) {
    auto* box = Find<TRegComboBox>(name);
    ASSERT_NE(box, nullptr) << name;
    EXPECT_EQ(box->RegKey(),
              QString("\\Software\\ZELMAR\\ZELMAR Quarrix\\Search History\\") + name);
  }
  auto enter = [this](const char* Box, const char* Text) {
    Find<QComboBox>(Box)->setEditText(QString());
    TypeAndEnter(Box, Text);
  };
  enter("cb_search_main", "alpha");
  enter("cb_search_main", "beta");
  enter("cb_search_main", "ALPHA");
  Find<QComboBox>("cb_search_main")->setEditText(QString());
  enter("cb_mail_subject", "memo");
  fake_->SaveHistory = false;
  enter("cb_search_main", "forgotten");

  form_.reset();
  platform::ResetRegistryCaches();
  MakeForm();
  auto items = [this](const char* Box) {
    QStringList out;
    auto* box = Find<QComboBox>(Box);
    for (int i = 0; i < box->count(); ++i) out.append(box->itemText(i));
    return out;
  };
  EXPECT_EQ(items("cb_search_main"), (QStringList{"ALPHA", "beta"}));
  EXPECT_EQ(items("cb_mail_subject"), QStringList{"memo"});
  EXPECT_TRUE(items("cb_file_name").isEmpty());
  EXPECT_EQ(Find<QComboBox>("cb_search_main")->currentText(), "");
}

TEST_F(Form1Test, TheWindowTakesItsTextsFromTheLanguageTable) {
  EXPECT_EQ(form_->windowTitle(), "ZELMAR Quarrix Beta");
  EXPECT_EQ(Find<QToolButton>("ToolButton1")->text(), "Find!");
  EXPECT_EQ(Find<QToolButton>("ToolButton4")->toolTip(), "Index Update");
  EXPECT_EQ(Find<QToolButton>("ToolButton23")->toolTip(), "All");
  EXPECT_EQ(Find<QToolButton>("SpeedButton3")->text(), "Clear");
  EXPECT_EQ(Find<QLabel>("Label7")->text(), "Items found:");
  EXPECT_EQ(Find<QLabel>("Label_MailSender")->text(), "From:");
  EXPECT_EQ(Find<QComboBox>("ComboBox1")->currentText(), "Any");
  ASSERT_FALSE(form_->TrayMenu()->actions().isEmpty());
  EXPECT_EQ(form_->TrayMenu()->actions().first()->text(), "Search");

  // Another table relabels the same controls: no text is set in code.
  const QString old_text = LanguageText();
  LanguageText() =
      "[Form1]\nForm1.caption=Finder\nForm1.ToolButton1.caption=Suchen!\n"
      "Form1.Label7.caption=Gefunden:\nForm1.mnmmnmnmnm1.caption=Suche\n";
  form_->SetLocalization();
  LanguageText() = old_text;
  EXPECT_EQ(form_->windowTitle(), "Finder");
  EXPECT_EQ(Find<QToolButton>("ToolButton1")->text(), "Suchen!");
  EXPECT_EQ(Find<QLabel>("Label7")->text(), "Gefunden:");
  EXPECT_EQ(form_->TrayMenu()->actions().first()->text(), "Suche");
}

}  // namespace

namespace {

// "Options" of the bottom bar and of the tray menu's "More" open the
// settings dialog; from the tray the window comes into view too.
TEST_F(Form1Test, OptionsOfTheBarAndOfTheTrayOpenTheSettingsDialog) {
  int opened = 0;
  form_->ShowOptionsDialog = [&opened] { ++opened; };
  form_->findChild<QToolButton*>("ToolButton2")->click();
  EXPECT_EQ(opened, 1);
  QAction* tray_options = nullptr;
  for (QAction* action : form_->TrayMenu()->actions()) {
    if (action->menu() == nullptr || action->text() != "More") continue;
    for (QAction* inner : action->menu()->actions())
      if (inner->text() == "Options") tray_options = inner;
  }
  ASSERT_NE(tray_options, nullptr);
  form_->hide();
  tray_options->trigger();
  EXPECT_EQ(opened, 2);
  EXPECT_TRUE(form_->isVisible());
}

// The help menu's commands: the update check, the About box with the
// program's title (the window will not exit while it is open).
TEST_F(Form1Test, TheHelpMenuChecksForUpdatesAndShowsTheAboutBox) {
  LanguageText() = BuiltInLanguageTable();
  QMenu* help = Find<QMenu>("PopupMenu_Help");
  auto action = [help](const char* Text) -> QAction* {
    for (QAction* a : help->actions())
      if (a->text() == Text) return a;
    ADD_FAILURE() << Text;
    return nullptr;
  };
  int checks = 0;
  form_->CheckForUpdate = [&checks] { ++checks; };
  action("Download New Version")->trigger();
  EXPECT_EQ(checks, 1);

  QString title, caption;
  bool exit_refused = false;
  deskseek::test::OnNextModal([&](QWidget* m) {
    caption = m->windowTitle();
    title = m->findChild<QLabel*>("LabelTitle")->text();
    exit_refused = !form_->CheckForModalForms();
    m->findChild<QPushButton*>("Button1")->click();
  });
  action("About")->trigger();
  EXPECT_EQ(title, "ZELMAR Quarrix Beta 2.5.4.9");
  EXPECT_EQ(caption, "About");
  EXPECT_TRUE(exit_refused);
  EXPECT_FALSE(form_->AboutBox()->isVisible());
}

}  // namespace
