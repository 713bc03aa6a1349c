// The criteria panels over a small stand-in of the main window's criteria
// area: which panels each source shows and in what order, the area's
// height, where the "Clear" button goes, and what ClearAll empties.
#include "ui/criteria/my_search_panel.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QDateEdit>
#include <QLineEdit>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWidget>

#include <memory>
#include <vector>

#include "test_support/qt_app.h"

namespace panel_test {

// A class of the history boxes' name: ClearAll knows them by it.
class TRegComboBox : public QComboBox {
  Q_OBJECT

 public:
  using QComboBox::QComboBox;
};

}  // namespace panel_test

namespace {

class MySearchPanelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    deskseek::test::QtApp();
    area_.resize(700, 10);
    layout_ = new QVBoxLayout(&area_);
    layout_->setSpacing(6);
    layout_->setContentsMargins(4, 4, 4, 4);
    for (int key = 1; key <= 6; ++key) {
      auto* panel = new QWidget(&area_);
      panel->setObjectName(QString("panel%1").arg(key));
      panel->setFixedHeight(26 + 2 * key);
      panel->hide();
      panels_.push_back(panel);
    }
    search_box_ = new panel_test::TRegComboBox(&area_);
    search_box_->setEditable(true);
    clear_ = new QToolButton(&area_);
    clear_->setObjectName("SpeedButton3");
    clear_->setText("Clear");
    clear_->hide();

    // Mail (panel 5): history boxes, the importance list, a line edit.
    subject_ = new panel_test::TRegComboBox(panels_[4]);
    subject_->setEditable(true);
    subject_->addItems({"report", "budget"});
    importance_ = new QComboBox(panels_[4]);
    importance_->setObjectName("ComboBox1");
    importance_->addItems({"Any", "Low", "Normal", "High"});
    mail_edit_ = new QLineEdit(panels_[4]);
    // Date (panel 1): the date-type combo and a picker that stays.
    date_combo_ = new QComboBox(panels_[0]);
    date_combo_->setObjectName("ComboBox2");
    date_combo_->addItems({"Any time", "Today", "Yesterday", "This week"});
    picker_ = new QDateEdit(QDate(2024, 3, 1), panels_[0]);
    // Folder and file (panel 3): the folder combo, a history box.
    folder_ = new QComboBox(panels_[2]);
    folder_->setObjectName("ComboBox4");
    folder_->setEditable(true);
    folder_->addItem("Select folder...");
    file_name_ = new panel_test::TRegComboBox(panels_[2]);
    file_name_->setEditable(true);

    std::vector<TMySearchPanel::TPair> pairs;
    for (int key = 1; key <= 6; ++key) pairs.push_back({panels_[key - 1], key});
    panel_ = std::make_unique<TMySearchPanel>(
        &area_, layout_, search_box_, [this] { ++date_cleared_; }, "ComboBox2", "ComboBox4",
        std::move(pairs), clear_);
    area_.show();
  }

  std::vector<QWidget*> Shown() const {
    std::vector<QWidget*> shown;
    for (int i = 0; i < layout_->count(); ++i)
      if (QWidget* w = layout_->itemAt(i)->widget(); w && !w->isHidden()) shown.push_back(w);
    return shown;
  }
  QWidget* P(int Key) const { return panels_[static_cast<size_t>(Key - 1)]; }

  // The application exists before the area is made.
  struct TAppFirst {
    TAppFirst() { deskseek::test::QtApp(); }
  } app_first_;
  QWidget area_;
  QVBoxLayout* layout_ = nullptr;
  std::vector<QWidget*> panels_;
  QComboBox* search_box_ = nullptr;
  QToolButton* clear_ = nullptr;
  QComboBox* subject_ = nullptr;
  QComboBox* importance_ = nullptr;
  QLineEdit* mail_edit_ = nullptr;
  QComboBox* date_combo_ = nullptr;
  QDateEdit* picker_ = nullptr;
  QComboBox* folder_ = nullptr;
  QComboBox* file_name_ = nullptr;
  std::unique_ptr<TMySearchPanel> panel_;
  int date_cleared_ = 0;
};

TEST_F(MySearchPanelTest, EachSourceShowsItsPanelsInOrderInAnAreaTwoPixelsHigher) {
  struct Case {
    int32_t source;
    std::vector<int> keys;
  };
  const Case cases[] = {{1, {1, 2, 3}}, {0, {1}},    {2, {1, 5}},   {3, {1, 4, 3}},
                        {4, {1, 3}},    {5, {1, 3}}, {6, {1}},      {7, {1}},
                        {8, {6}},       {9, {1, 3}}, {1, {1, 2, 3}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.source);
    panel_->ShowSource(c.source);
    std::vector<QWidget*> expected;
    int height = 0;
    for (int key : c.keys) {
      expected.push_back(P(key));
      height += P(key)->height();
    }
    EXPECT_EQ(Shown(), expected);
    EXPECT_EQ(panel_->Current(), c.source);
    EXPECT_EQ(area_.height(), height + 2);
    EXPECT_EQ(area_.minimumHeight(), area_.maximumHeight());
  }
}

TEST_F(MySearchPanelTest, TheClearButtonSitsInTheLowestPanelsBottomRightCorner) {
  panel_->ShowSource(1);
  QCoreApplication::processEvents();
  panel_->PlaceClearButton();
  QWidget* lowest = P(3);
  EXPECT_EQ(clear_->parentWidget(), lowest);
  EXPECT_FALSE(clear_->isHidden());
  EXPECT_EQ(clear_->x(), lowest->width() - clear_->width() - 3);
  EXPECT_EQ(clear_->y(), lowest->height() - clear_->height() - 3);
  // The contacts source has one panel: the button moves into it.
  panel_->ShowSource(8);
  QCoreApplication::processEvents();
  panel_->PlaceClearButton();
  EXPECT_EQ(clear_->parentWidget(), P(6));
  EXPECT_EQ(clear_->y(), P(6)->height() - clear_->height() - 3);
}

// The window narrows or widens: the button stays in the corner of the panel
// holding it, with no call from the window.
TEST_F(MySearchPanelTest, TheClearButtonFollowsTheLowestPanelsWidth) {
  panel_->ShowSource(1);
  QCoreApplication::processEvents();
  for (int width : {420, 900, 300}) {
    SCOPED_TRACE(width);
    area_.resize(width, area_.height());
    QCoreApplication::processEvents();
    EXPECT_EQ(clear_->parentWidget(), P(3));
    EXPECT_EQ(clear_->x(), P(3)->width() - clear_->width() - 3);
    EXPECT_LE(clear_->geometry().right(), P(3)->width());
  }
}

TEST_F(MySearchPanelTest, TheSourceAlreadyShownChangesNothing) {
  panel_->ShowSource(2);
  const int height = area_.height();
  // Hidden by hand: showing the same source again does not bring it back.
  P(5)->hide();
  panel_->ShowSource(2);
  EXPECT_TRUE(P(5)->isHidden());
  EXPECT_EQ(area_.height(), height);
}

TEST_F(MySearchPanelTest, ClearAllEmptiesTheVisiblePanelsByTheKindOfEachControl) {
  panel_->ShowSource(3);  // date, music, folder and file
  folder_->setEditText("/home/u/docs");
  file_name_->setEditText("notes");
  panel_->ShowSource(2);  // date and mail: the folder panel is hidden now
  search_box_->setEditText("budget");
  subject_->setCurrentIndex(1);
  subject_->setEditText("bob");
  importance_->setCurrentIndex(3);
  mail_edit_->setText("x");
  date_combo_->setCurrentIndex(2);

  panel_->ClearAll();

  EXPECT_EQ(search_box_->currentText(), "");
  // A history box is emptied, not set to its first history entry.
  EXPECT_EQ(subject_->currentText(), "");
  EXPECT_EQ(subject_->count(), 2);
  EXPECT_EQ(importance_->currentIndex(), 0);
  EXPECT_EQ(mail_edit_->text(), "");
  EXPECT_EQ(date_combo_->currentIndex(), 0);
  EXPECT_EQ(date_cleared_, 1);
  EXPECT_EQ(picker_->date(), QDate(2024, 3, 1));
  // The hidden panel keeps its fields.
  EXPECT_EQ(folder_->currentText(), "/home/u/docs");
  EXPECT_EQ(file_name_->currentText(), "notes");

  panel_->ShowSource(5);  // date, folder and file
  panel_->ClearAll();
  EXPECT_EQ(folder_->currentIndex(), -1);
  EXPECT_EQ(folder_->currentText(), "");
  EXPECT_EQ(file_name_->currentText(), "");
  EXPECT_EQ(date_cleared_, 2);
}

TEST(MySearchPanelClass, HistoryBoxesAreKnownByTheirClassNameInAnyNamespace) {
  deskseek::test::QtApp();
  panel_test::TRegComboBox history;
  QComboBox plain;
  QLineEdit edit;
  EXPECT_TRUE(TMySearchPanel::IsHistoryBoxClass(&history));
  EXPECT_FALSE(TMySearchPanel::IsHistoryBoxClass(&plain));
  EXPECT_FALSE(TMySearchPanel::IsHistoryBoxClass(&edit));
}

}  // namespace

#include "my_search_panel_test.moc"
