// The search history boxes: their defaults, the history (one item per text
// ignoring letter case, newest first, blank items never written, at most
// RegMaxCount written), the completion (shortest match, typed letter case
// kept, the proposed rest selected, the timer armed by typing and disarmed
// by Backspace and Delete, never armed by a paste or a cut), saving on leaving the box, moving
// between roots, the form's histories read back after a restart in order, a failed save that keeps
// the old history, and clearing every history.
#include "ui/history/reg_combo_box.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QLineEdit>
#include <QTest>
#include <QTimer>
#include <QWidget>

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/registry.h"
#include "test_support/qt_app.h"
#include "test_support/qt_wait.h"
#include "test_support/temp_dir.h"
#include "ui/history/search_histories.h"

namespace {

// Gives each test its own registry folder inside a temporary directory, so histories written by
// one test are not seen by another and the user's registry is left alone.
class RegComboBoxTest : public ::testing::Test {
 protected:
  void SetUp() override {
    deskseek::test::QtApp();
    // The optional keeps an unset variable apart from one set to an empty string, so TearDown()
    // can restore exactly what was there.
    if (const char* v = std::getenv("DESKSEEK_REGISTRY")) saved_ = v;
    setenv("DESKSEEK_REGISTRY", (tmp_.str() + "registry").c_str(), 1);
    // Comes after the variable has changed, so that nothing cached from the previous folder is
    // used; TearDown() keeps the same order.
    platform::ResetRegistryCaches();
  }
  void TearDown() override {
    if (saved_)
      setenv("DESKSEEK_REGISTRY", saved_->c_str(), 1);
    else
      unsetenv("DESKSEEK_REGISTRY");
    platform::ResetRegistryCaches();
  }

  // The history texts are stored as value names, in list order. A missing key and a key without
  // values both give an empty list, so tests that care about the difference also call
  // RegKeyExists().
  static std::vector<std::string> Stored(const std::string& Key) {
    const auto key =
        platform::RegKey::Open(platform::RegRoot::CurrentUser, Key, platform::RegAccess::ReadOnly);
    return key ? key->ValueNames() : std::vector<std::string>{};
  }
  static QStringList Items(const QComboBox& Box) {
    QStringList out;
    for (int i = 0; i < Box.count(); ++i) out.append(Box.itemText(i));
    return out;
  }

  TempDir tmp_;
  std::optional<std::string> saved_;
};

TEST_F(RegComboBoxTest, Defaults) {
  TRegComboBox box;
  EXPECT_TRUE(box.isEditable());
  EXPECT_TRUE(box.RegAutoFindValue());
  EXPECT_EQ(box.RegAutoFindDelay(), 500);
  EXPECT_EQ(box.AutoFindTimer()->interval(), 500);
  EXPECT_FALSE(box.AutoFindTimer()->isActive());
  EXPECT_FALSE(box.RegAutoFindCaseSensitive());
  EXPECT_TRUE(box.RegEnabled());
  EXPECT_EQ(box.RegLocation(), TRegLocation::CurrentUser);
  EXPECT_EQ(box.RegKey(), "\\Software\\Default");
  EXPECT_EQ(box.RegMaxCount(), 20);
  EXPECT_FALSE(box.RegSaveOnExit());
  // A trailing backslash is cut off, and the empty key set next is ignored, leaving the previous
  // key in force.
  box.SetRegKey("\\Software\\Test\\");
  EXPECT_EQ(box.RegKey(), "\\Software\\Test");
  box.SetRegKey("");
  EXPECT_EQ(box.RegKey(), "\\Software\\Test");
}

TEST_F(RegComboBoxTest, HistoryKeepsOneItemPerTextNewestFirst) {
  TRegComboBox box;
  box.SetRegKey("\\Software\\Test\\h");
  // After mail the list is mail, Report. The empty text leaves no item, the three spaces go on
  // top, and report then replaces Report, moves to the front and brings its own letter case.
  for (const char* text : {"Report", "mail", "", "   ", "report"}) {
    box.setEditText(text);
    box.AddToHistory();
  }
  EXPECT_EQ(Items(box).join("|").toStdString(), "report|   |mail");
  // The blank item stays in the list but is never written.
  EXPECT_EQ(Stored("Software\\Test\\h"), (std::vector<std::string>{"report", "mail"}));
  // Reordering the items must not disturb the text in the edit field.
  EXPECT_EQ(box.currentText(), "report");
}

TEST_F(RegComboBoxTest, WritesAtMostRegMaxCountItems) {
  TRegComboBox box;
  box.SetRegKey("\\Software\\Test\\max");
  box.SetRegMaxCount(100);
  // Fills the history exactly to the limit, with term99 as the newest and term0 as the oldest.
  for (int k = 0; k < 100; ++k) {
    box.setEditText(QString("term%1").arg(k));
    box.AddToHistory();
  }
  ASSERT_EQ(Stored("Software\\Test\\max").size(), 100u);
  box.setEditText("newest");
  box.AddToHistory();
  const auto stored = Stored("Software\\Test\\max");
  ASSERT_EQ(stored.size(), 100u);
  EXPECT_EQ(stored.front(), "newest");
  // The 101st text pushes term0 out of the registry, so term1 is now the last one stored.
  EXPECT_EQ(stored.back(), "term1");
  // The limit applies to writing only: the list in memory still holds all 101 items.
  EXPECT_EQ(box.count(), 101);
}

TEST_F(RegComboBoxTest, CompletesWithTheShortestMatch) {
  struct Case {
    const char* Typed;
    bool CaseSensitive;
    const char* Text;
    int SelectionStart;
  };
  // For rep, both repair and Report have six letters and beat report 2005; repair, the earlier
  // item, is proposed. REP keeps its typed capitals, giving REPair. With case sensitivity on, Rep
  // matches only Report. Nothing starts with x, and the sole match for long has 999 characters and
  // is not proposed; in both cases the text stays as typed and a selection start of -1 means
  // nothing is selected.
  const Case cases[] = {
      {"rep", false, "repair", 3}, {"REP", false, "REPair", 3}, {"Rep", true, "Report", 3},
      {"x", false, "x", -1},       {"long", false, "long", -1},
  };
  for (const Case& c : cases) {
    // A new box for each case, because AutoFind() rewrites the text and selection.
    TRegComboBox box;
    box.addItems({"report 2005", "repair", "Report", "Re", QString("long") + QString(995, 'y')});
    box.SetRegAutoFindCaseSensitive(c.CaseSensitive);
    box.setEditText(c.Typed);
    box.AutoFind();
    EXPECT_EQ(box.currentText(), c.Text) << c.Typed;
    EXPECT_EQ(box.lineEdit()->selectionStart(), c.SelectionStart) << c.Typed;
    if (c.SelectionStart >= 0) {
      EXPECT_EQ(box.lineEdit()->selectedText(), QString(c.Text).mid(c.SelectionStart)) << c.Typed;
    }
  }
}

TEST_F(RegComboBoxTest, TypingArmsTheCompletionAndBackspaceDisarmsIt) {
  QWidget form;
  auto* box = new TRegComboBox(&form);
  box->addItems({"report 2005", "repair"});
  // Adding items to an empty combo box makes the first one current, so its text is cleared before
  // typing starts.
  box->setEditText(QString());
  form.show();
  box->lineEdit()->setFocus();
  QTest::keyClicks(box->lineEdit(), "re");
  // Checked right after the keys, well within the default delay of 500 ms, so the timer has not
  // fired yet.
  EXPECT_TRUE(box->AutoFindTimer()->isActive());
  QTest::keyClick(box->lineEdit(), Qt::Key_Backspace);
  EXPECT_FALSE(box->AutoFindTimer()->isActive());
  // Backspace left r, so these keys make rep, and the timer then proposes repair, the shorter of
  // the two items.
  QTest::keyClicks(box->lineEdit(), "ep");
  ASSERT_TRUE(deskseek::test::WaitUntil([&] { return box->currentText() == "repair"; }))
      << box->currentText().toStdString();
  EXPECT_EQ(box->lineEdit()->selectedText(), "air");
  // Typing over the selection replaces the proposed rest.
  QTest::keyClicks(box->lineEdit(), "o");
  // Only the first four letters are compared, because repo is itself a prefix of report 2005 and
  // may be completed in turn.
  EXPECT_EQ(box->lineEdit()->text().left(4), "repo");

  // A delay of 0 completes at once.
  box->setEditText(QString());
  box->SetRegAutoFindDelay(0);
  // The first key already yields repair with epair selected; e and p each replace the selection
  // and complete again. No wait is needed before the check.
  QTest::keyClicks(box->lineEdit(), "rep");
  EXPECT_EQ(box->currentText(), "repair");
}

// Keys as the user's reach the box: to the focus widget, with the main
// window's delay of 1 ms. Backspace or Delete over the proposed rest leaves
// the typed prefix, and the completion does not come back; a paste or a cut
// does not arm it either.
TEST_F(RegComboBoxTest, DeletingTheProposedRestKeepsTheTypedPrefix) {
  QWidget form;
  auto* box = new TRegComboBox(&form);
  box->addItems({"repair"});
  box->SetRegAutoFindDelay(1);
  form.show();
  form.activateWindow();
  // Focus is given only within an active window, so the test waits for activation before asking
  // for it.
  ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
  box->setFocus();
  ASSERT_TRUE(deskseek::test::WaitUntil([] { return QApplication::focusWidget() != nullptr; }));
  // Keys are sent to whatever widget holds the focus rather than straight to the line edit, so
  // they take the same route through the combo box as real input.
  QWidget* focus = QApplication::focusWidget();
  // Lets a timer armed by mistake fire before the text is checked.
  const auto settle = [] {
    QTest::qWait(30);
    QCoreApplication::processEvents();
  };
  // With air selected, either key removes the selection. The text is checked at once and again
  // after settle(), whose 30 ms is far longer than the 1 ms delay.
  for (const Qt::Key key : {Qt::Key_Backspace, Qt::Key_Delete}) {
    box->setEditText(QString());
    QTest::keyClicks(focus, "rep");
    ASSERT_TRUE(deskseek::test::WaitUntil([&] { return box->currentText() == "repair"; }))
        << box->currentText().toStdString();
    ASSERT_EQ(box->lineEdit()->selectedText(), "air");
    QTest::keyClick(focus, key);
    EXPECT_EQ(box->currentText(), "rep") << key;
    EXPECT_FALSE(box->AutoFindTimer()->isActive()) << key;
    settle();
    EXPECT_EQ(box->currentText(), "rep") << key;
  }

  // Cut the proposed rest, then paste a prefix over the whole text.
  box->setEditText(QString());
  QTest::keyClicks(focus, "rep");
  ASSERT_TRUE(deskseek::test::WaitUntil([&] { return box->currentText() == "repair"; }));
  // Cuts the selected air, leaving rep in the field and air on the clipboard, which is why the
  // clipboard is filled anew before the paste.
  QTest::keyClick(focus, Qt::Key_X, Qt::ControlModifier);
  EXPECT_EQ(box->currentText(), "rep");
  settle();
  EXPECT_EQ(box->currentText(), "rep");
  QTest::keyClick(focus, Qt::Key_A, Qt::ControlModifier);
  // The pasted re is a prefix of repair, so a timer armed by the paste would visibly change the
  // text.
  QApplication::clipboard()->setText("re");
  QTest::keyClick(focus, Qt::Key_V, Qt::ControlModifier);
  EXPECT_EQ(box->currentText(), "re");
  settle();
  EXPECT_EQ(box->currentText(), "re");
}

TEST_F(RegComboBoxTest, SavesOnLeavingTheBoxWhenAsked) {
  QWidget form;
  auto* box = new TRegComboBox(&form);
  auto* other = new QLineEdit(&form);
  box->SetRegKey("\\Software\\Test\\exit");
  box->SetRegSaveOnExit(true);
  form.show();
  form.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
  box->setFocus();
  ASSERT_TRUE(deskseek::test::WaitUntil([&] { return box->hasFocus(); }));
  // The text is set without calling AddToHistory(), so the stored item can come only from the box
  // losing the focus.
  box->setEditText("left behind");
  other->setFocus();
  ASSERT_TRUE(deskseek::test::WaitUntil([&] { return other->hasFocus(); }));
  EXPECT_EQ(Stored("Software\\Test\\exit"), std::vector<std::string>{"left behind"});
}

TEST_F(RegComboBoxTest, AnotherRootMovesTheHistory) {
  TRegComboBox box;
  box.SetRegKey("\\Software\\Test\\moved");
  box.setEditText("kept");
  box.AddToHistory();
  // Changing the root carries the stored values over: they are written under the new root and the
  // old key is removed, not just emptied.
  box.SetRegLocation(TRegLocation::LocalMachine);
  EXPECT_TRUE(Stored("Software\\Test\\moved").empty());
  EXPECT_FALSE(platform::RegKeyExists(platform::RegRoot::CurrentUser, "Software\\Test\\moved"));
  const auto key = platform::RegKey::Open(platform::RegRoot::LocalMachine, "Software\\Test\\moved",
                                          platform::RegAccess::ReadOnly);
  ASSERT_TRUE(key);
  EXPECT_EQ(key->ValueNames(), std::vector<std::string>{"kept"});
}

// A window with the main window's history boxes.
std::unique_ptr<QWidget> HistoryForm() {
  // The form is the parent of the boxes and deletes them with itself.
  auto form = std::make_unique<QWidget>();
  form->setObjectName("Form1");
  for (const char* name : {"cb_search_main", "cb_file_name", "cb_mail_subject"}) {
    auto* box = new TRegComboBox(form.get());
    // InitSearchHistories() uses the object name as the last part of the box's registry key, so
    // renaming a box would cut it off from its stored history.
    box->setObjectName(name);
  }
  return form;
}

TEST_F(RegComboBoxTest, HistoriesComeBackAfterARestartInOrder) {
  {
    // This form lives only inside the block, so it is destroyed before the caches are dropped, and
    // the second form has to get its items from the stored registry.
    auto form = HistoryForm();
    InitSearchHistories(form.get());
    auto* main = form->findChild<TRegComboBox*>("cb_search_main");
    auto* file = form->findChild<TRegComboBox*>("cb_file_name");
    EXPECT_EQ(main->RegKey(), "\\Software\\ZELMAR\\ZELMAR Quarrix\\Search History\\cb_search_main");
    EXPECT_EQ(main->RegAutoFindDelay(), 1);
    EXPECT_EQ(main->RegMaxCount(), 100);
    for (const char* text : {"first", "second", "third"}) {
      main->setEditText(text);
      file->setEditText(QString(text) + ".txt");
      SaveSearchHistories(true, form.get());
    }
    main->setEditText("not remembered");
    // With false the current text is not recorded, so it must be absent after the restart.
    SaveSearchHistories(false, form.get());
  }
  platform::ResetRegistryCaches();
  auto form = HistoryForm();
  InitSearchHistories(form.get());
  auto* main = form->findChild<TRegComboBox*>("cb_search_main");
  EXPECT_EQ(Items(*main), (QStringList{"third", "second", "first"}));
  // Loading fills the list but leaves the edit field empty instead of showing the newest item.
  EXPECT_EQ(main->currentText(), "");
  EXPECT_EQ(Items(*form->findChild<TRegComboBox*>("cb_file_name")),
            (QStringList{"third.txt", "second.txt", "first.txt"}));
  // This box had no text during the three saves, so nothing was recorded for it.
  EXPECT_EQ(form->findChild<TRegComboBox*>("cb_mail_subject")->count(), 0);
}

TEST_F(RegComboBoxTest, AFailedSaveKeepsTheOldHistory) {
  TRegComboBox box;
  box.SetRegKey("\\Software\\Test\\crash");
  for (const char* text : {"one", "two", "three"}) {
    box.setEditText(text);
    box.AddToHistory();
  }
  // The size of the file holding the three items becomes the limit for the child below.
  struct stat st {};
  ASSERT_EQ(stat((platform::RegistryFolder() + "current_user.reg").c_str(), &st), 0);
  // A child whose files may not grow past the hive's size: writing the new,
  // longer history fails.
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // Exceeding the limit raises SIGXFSZ, which ends the process by default; when it is ignored,
    // the write fails with an error instead and the save code gets to handle it.
    signal(SIGXFSZ, SIG_IGN);
    const rlim_t size = static_cast<rlim_t>(st.st_size);
    // Both the soft and the hard limit are lowered. An ordinary process cannot raise a hard limit
    // again, so this is done in a child and not in the test process.
    rlimit limit{size, size};
    setrlimit(RLIMIT_FSIZE, &limit);
    // 4000 extra characters make the new history certain to exceed the old file's size.
    box.setEditText(QString(4000, 'n'));
    box.AddToHistory();
    // Leaves without running destructors or exit handlers, so the child does not clean up the
    // temporary folder the parent still needs.
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  // The parent waits for the child and then drops its caches, so the next read shows what the
  // failed save left on disk rather than what the parent remembers.
  platform::ResetRegistryCaches();
  EXPECT_EQ(Stored("Software\\Test\\crash"), (std::vector<std::string>{"three", "two", "one"}));
}

TEST_F(RegComboBoxTest, ClearingEmptiesTheListsAndKeepsTheTexts) {
  auto form = HistoryForm();
  InitSearchHistories(form.get());
  auto* main = form->findChild<TRegComboBox*>("cb_search_main");
  main->setEditText("kept text");
  SaveSearchHistories(true, form.get());
  // Makes sure there is an item to clear, otherwise the count of 0 below would prove nothing.
  ASSERT_EQ(main->count(), 1);
  // Takes no form, yet empties the box that InitSearchHistories() set up.
  ClearSearchHistory();
  EXPECT_EQ(main->count(), 0);
  EXPECT_EQ(main->currentText(), "kept text");
  // The parent key of all the boxes' histories is gone, not just the values of the one box used
  // here.
  EXPECT_FALSE(platform::RegKeyExists(platform::RegRoot::CurrentUser,
                                      "Software\\ZELMAR\\ZELMAR Quarrix\\Search History"));
}

}  // namespace
