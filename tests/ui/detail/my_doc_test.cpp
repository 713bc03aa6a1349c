/*
 * Checks the detail panel that shows one document as titled lines with highlighted hits and a row
 * of action buttons, along with the helpers that place and colour those hits. ShowDoc fills the
 * lines and picks the buttons from the kind of document; the actions then work on the document
 * shown last. A launcher that records commands stands in for the desktop, so a click is checked by
 * the command it leaves there. The deletion tests build their own panels because they need a
 * confirmation that can say yes.
 */
#include "ui/detail/my_doc.h"

#include <gtest/gtest.h>

#include <QLayout>
#include <QMenu>
#include <QSignalSpy>
#include <QTest>

#include "engine/common/indx_types.h"
#include "engine/readback/doc_fields.h"
#include "engine/results/doc_action_value.h"
#include "test_support/qt_app.h"
#include "test_support/recording_launcher.h"
#include "ui/detail/hit_spans.h"
#include "ui/detail/my_doc_field_label.h"

namespace {

TDocView Doc(int Category, const std::string& Name, uint8_t InArchive = 0) {
  TDocView v;
  v.DocRec.Category = static_cast<uint8_t>(Category);
  v.DocRec.Name = Name;
  v.DocRec.InArchive = InArchive;
  return v;
}

// ConfirmDelete answers no throughout this fixture, so a deletion started here would be refused.
// The panel is shown and 900 pixels wide because the button checks use isVisible(), which is false
// inside an unshown parent and for buttons moved into the chevron menu.
class MyDocTest : public ::testing::Test {
 protected:
  void SetUp() override {
    deskseek::test::QtApp();
    TMyDocDeps deps;
    deps.Conf.TempDir = "/nonexistent/TEMP/";
    deps.Value = [](const TDocView& V, int K, std::string& T, double& N, double& E) {
      GetDocActionValue(V, K, T, N, E);
    };
    deps.Launcher = launcher_;
    deps.ConfirmDelete = [](const std::string&) { return false; };
    // Hit colours are numbered from 1: a hit with colour 2 is drawn in the second entry, cyan.
    deps.HitColors = {QColor(255, 255, 0), QColor(0, 255, 255), QColor(255, 0, 255)};
    doc_ = std::make_unique<TMyDoc>(std::move(deps), nullptr);
    doc_->resize(900, 200);
    doc_->show();
  }
  // The names come in the order of the action codes, not by position on the screen. A button that
  // has moved into the chevron menu is left out.
  std::vector<std::string> VisibleButtons() const {
    std::vector<std::string> names;
    for (int32_t code = 1; code <= kItemActionCount; ++code)
      if (doc_->FindAction(code)->isVisible())
        names.push_back(doc_->FindAction(code)->objectName().toStdString());
    return names;
  }

  // The panel and the test share the launcher, so the recorded commands can be read here after the
  // panel has acted.
  std::shared_ptr<RecordingLauncher> launcher_ = std::make_shared<RecordingLauncher>();
  std::unique_ptr<TMyDoc> doc_;
};

TEST_F(MyDocTest, OneLinePerColumnWithTitleValueAndHits) {
  CellRecStrArr cells{};
  // Column constants start at 1 and the array at 0, hence the subtraction. Hit positions start at
  // 1 too: byte 8 of "Annual report" is the "r" of "report", which becomes string index 7 in the
  // span checked below.
  cells[kColumnTitle - 1] = MakeCell("Annual report", std::vector<THitRec>{{8, 6, 2}});
  cells[kColumnFolder - 1].Text = "/home/u/docs/";
  cells[kColumnFileName - 1].Text = "report.odt";
  int32_t used = 0;
  doc_->ShowDoc(Doc(icDocuments, "/home/u/docs/report.odt"), cells, used);
  const auto& labels = doc_->Labels();
  ASSERT_EQ(labels.size(), 5u);
  const std::pair<const char*, const char*> expected[] = {
      {"Title : ", "Annual report"}, {"Date : ", "[N/A]"},           {"Size : ", "[N/A]"},
      {"Filename : ", "report.odt"}, {"Folder : ", "/home/u/docs/"},
  };
  for (size_t i = 0; i < labels.size(); ++i) {
    EXPECT_EQ(labels[i]->Caption().toStdString(), expected[i].first);
    EXPECT_EQ(labels[i]->Value().toStdString(), expected[i].second);
    EXPECT_EQ(labels[i]->IsPath(), i == 4);
    // Lines are 17 pixels apart and begin at 5, so the five lie at 5, 22, 39, 56 and 73.
    EXPECT_EQ(labels[i]->y(), 17 * static_cast<int>(i) + 5);
  }
  ASSERT_EQ(labels[0]->Spans().size(), 1u);
  EXPECT_EQ(labels[0]->Spans()[0], (TTextHitSpan{7, 6, 2}));
  EXPECT_EQ(labels[0]->SpanColor(labels[0]->Spans()[0]), QColor(0, 255, 255));
  EXPECT_GT(used, 0);
  // A second document of the same kind keeps the buttons and replaces the lines.
  doc_->ShowDoc(Doc(icDocuments, "/b"), CellRecStrArr{}, used);
  // The count was above 0 after the first document; ShowDoc overwrites it instead of adding to it.
  EXPECT_EQ(used, 0);
  EXPECT_EQ(doc_->Labels()[0]->Value().toStdString(), "[N/A]");
}

// A folder path too long for its line is shortened around its last element
// as the result list shortens it, and its hits stay highlighted in their
// colours (the shortened path once lost them).
TEST_F(MyDocTest, AShortenedFolderPathKeepsItsHits) {
  std::string path = "/home/u/";
  for (int i = 0; i < 30; ++i) path += "level" + std::to_string(i) + "/";
  path += "budget";
  // find() counts from 0 and hit positions from 1. The folders before "budget" take 238 bytes, so
  // the hit starts at 239.
  const int hit_pos = static_cast<int>(path.find("budget")) + 1;
  CellRecStrArr cells{};
  cells[kColumnFolder - 1] = MakeCell(path, std::vector<THitRec>{{hit_pos, 6, 3}});
  int32_t used = 0;
  doc_->resize(400, 200);
  doc_->ShowDoc(Doc(icDocuments, path + "/a.txt"), cells, used);
  QCoreApplication::processEvents();
  TMyDocFieldLabel* folder = doc_->Labels()[4];
  ASSERT_TRUE(folder->IsPath());
  // Makes sure the path really is too long for its label; otherwise the checks below would pass
  // without any shortening.
  ASSERT_LT(folder->width(), folder->fontMetrics().horizontalAdvance(folder->Value()));
  const QColor hit(255, 0, 255);
  // The pieces drawn: head, "...", and the tail with the hit.
  bool highlighted = false;
  // The flag is needed because a path that lost its hit would give no highlighted piece, and the
  // loop would then check nothing.
  for (const TTextPiece& piece : folder->PathPiecesFor(folder->width() / 2))
    if (piece.Highlight) {
      EXPECT_EQ(piece.Text, "budget");
      EXPECT_EQ(folder->HitColorOf(piece.Color), hit);
      highlighted = true;
    }
  EXPECT_TRUE(highlighted);
  // And on the screen.
  const QImage shown = folder->grab().toImage();
  // Only pixels of exactly the hit's colour count, so blended edges of letters are left out.
  int hit_pixels = 0;
  for (int y = 0; y < shown.height(); ++y)
    for (int x = 0; x < shown.width(); ++x)
      if (shown.pixelColor(x, y) == hit) ++hit_pixels;
  EXPECT_GT(hit_pixels, 0);
}

TEST(HitSpansTest, BytePositionsBecomeStringIndexes) {
  const std::string text = "Grüße aus Köln 😀 ende";
  // "aus" at byte 9 (ü and ß take two bytes), "Köln" at 13 (5 bytes), "ende" after the 4-byte
  // emoji.
  const std::vector<THitRec> hits{{9, 3, 1}, {13, 5, 2}, {24, 4, 3}, {100, 3, 1}, {10, 1, 1}};
  const std::vector<TTextHitSpan> spans = HitSpans(text, hits);
  // Five hits give three spans: the one at byte 100 lies past the end, and the one at byte 10
  // falls inside "aus" and comes after later hits. Both are dropped.
  ASSERT_EQ(spans.size(), 3u);
  EXPECT_EQ(spans[0], (TTextHitSpan{6, 3, 1}));
  EXPECT_EQ(spans[1], (TTextHitSpan{10, 4, 2}));
  // The emoji takes four bytes but two UTF-16 units in a QString, so "ende" moves from byte 24 to
  // index 18.
  EXPECT_EQ(spans[2], (TTextHitSpan{18, 4, 3}));
  EXPECT_EQ(HitColorIndex(1, 10), 1);
  EXPECT_EQ(HitColorIndex(10, 10), 10);
  // Numbers beyond the last colour start again at 1: 13 of 10 gives 3, while 10 stays 10 and does
  // not become 0.
  EXPECT_EQ(HitColorIndex(13, 10), 3);
}

TEST_F(MyDocTest, ButtonsFitTheKindOfItem) {
  int32_t used = 0;
  const CellRecStrArr none{};
  // The mail name is split into several literals because a hex escape takes in every hex digit
  // after it: written as one, the "07" would become part of the first escape. The first case
  // returns at the end to show that buttons come back after an item that has none.
  struct Case {
    TDocView View;
    std::vector<std::string> Buttons;
  } cases[] = {
      {Doc(icDocuments, "/a"), {"open_file", "go_folder", "send_by_mail", "Delete_File"}},
      {Doc(icDocuments, "/a.zip/x", 1), {"open_file", "go_folder", "send_by_mail"}},
      {Doc(icMail, std::string("\x02"
                               "07"
                               "\x01"
                               "12 1")),
       {"mail_open", "mail_reply", "mail_forward", "mailattachopen"}},
      {Doc(icContacts, "c"), {"contactopen", "contactmail"}},
      {Doc(icArchives, "/a.zip/x"), {}},
      {Doc(icDocuments, "/a"), {"open_file", "go_folder", "send_by_mail", "Delete_File"}},
  };
  for (const Case& c : cases) {
    // One panel serves every case, so a button left over from the previous kind would show up in
    // the comparison.
    doc_->ShowDoc(c.View, none, used);
    EXPECT_EQ(VisibleButtons(), c.Buttons) << int(c.View.DocRec.Category);
  }
  EXPECT_EQ(doc_->FindAction(iaSendByMail)->text().toStdString(), "Send By Email");
}

TEST_F(MyDocTest, ButtonsThatDoNotFitMoveIntoTheChevronMenu) {
  int32_t used = 0;
  doc_->ShowDoc(Doc(icDocuments, "/home/u/a.txt"), CellRecStrArr{}, used);
  // The button's position is read while everything still fits; it marks where the first button's
  // room ends and where the chevron has to appear.
  QPushButton* folder = doc_->FindAction(iaGoFolder);
  // Room for the first button and the chevron only.
  doc_->ActionsPanel()->setFixedWidth(folder->x() + doc_->ChevronButton()->width() + 1);
  // A changed width reaches the layout only through a posted event. Activating it here settles the
  // geometry before the buttons are arranged.
  doc_->layout()->activate();
  doc_->ArrangeActions();
  EXPECT_EQ(VisibleButtons(), (std::vector<std::string>{"open_file"}));
  EXPECT_TRUE(doc_->ChevronButton()->isVisible());
  EXPECT_EQ(doc_->ChevronButton()->pos(), folder->pos());
  const auto items = doc_->ChevronMenu()->actions();
  // Of the four buttons one still fits, so the other three are in the menu, in the same order as
  // in the row.
  ASSERT_EQ(items.size(), 3);
  EXPECT_EQ(items[0]->text().toStdString(), "Go to folder");
  EXPECT_EQ(items[2]->text().toStdString(), "Delete");
  items[0]->trigger();
  ASSERT_EQ(launcher_->Commands().size(), 1u);
  EXPECT_EQ(launcher_->Commands()[0], (std::vector<std::string>{"ShowItems", "/home/u/a.txt"}));
  // Wide again: everything fits, the menu is empty.
  doc_->ActionsPanel()->setFixedWidth(800);
  doc_->layout()->activate();
  doc_->ArrangeActions();
  EXPECT_EQ(VisibleButtons().size(), 4u);
  EXPECT_FALSE(doc_->ChevronButton()->isVisible());
  EXPECT_TRUE(doc_->ChevronMenu()->actions().isEmpty());
}

TEST_F(MyDocTest, AButtonClickRunsItsAction) {
  int32_t used = 0;
  doc_->ShowDoc(Doc(icFavorites, "https://example.org/x"), CellRecStrArr{}, used);
  QTest::mouseClick(doc_->FindAction(iaGoSite), Qt::LeftButton);
  ASSERT_EQ(launcher_->Commands().size(), 1u);
  // Only the site is opened: the path after the host is dropped.
  EXPECT_EQ(launcher_->Commands()[0], (std::vector<std::string>{"xdg-open", "http://example.org"}));
}

// "Delete" that moved the file to the trash empties the panel and tells
// which file went; a refused question changes nothing.
TEST(MyDocDeleteTest, ADeletedFileEmptiesThePanelAndIsTold) {
  deskseek::test::QtApp();
  auto launcher = std::make_shared<RecordingLauncher>();
  // Captured by reference, so setting it to true later changes the answer of the panel already
  // built.
  bool confirm = false;
  TMyDocDeps deps;
  deps.Value = [](const TDocView& V, int K, std::string& T, double& N, double& E) {
    GetDocActionValue(V, K, T, N, E);
  };
  deps.Launcher = launcher;
  deps.ConfirmDelete = [&confirm](const std::string&) { return confirm; };
  TMyDoc doc(std::move(deps), nullptr);
  doc.resize(900, 200);
  doc.show();
  QSignalSpy deleted(&doc, &TMyDoc::FileDeleted);
  CellRecStrArr cells{};
  cells[kColumnFileName - 1].Text = "report.odt";
  int32_t used = 0;
  doc.ShowDoc(Doc(icDocuments, "/home/u/docs/report.odt"), cells, used);

  EXPECT_FALSE(doc.DoAction(iaDeleteFile));
  EXPECT_EQ(deleted.count(), 0);
  EXPECT_FALSE(doc.Labels().empty());
  EXPECT_FALSE(doc.FindAction(iaDeleteFile)->isHidden());

  confirm = true;
  EXPECT_TRUE(doc.DoAction(iaDeleteFile));
  ASSERT_EQ(deleted.count(), 1);
  EXPECT_EQ(deleted.at(0).at(0).toString(), "/home/u/docs/report.odt");
  EXPECT_TRUE(doc.Labels().empty());
  EXPECT_EQ(doc.Kind(), 0);
  EXPECT_TRUE(doc.FindAction(iaDeleteFile)->isHidden());
  EXPECT_TRUE(doc.FindAction(iaOpenFile)->isHidden());
  // The buttons have no document left to act on.
  EXPECT_FALSE(doc.DoAction(iaOpenFile));
  // The single command is that of the confirmed deletion; the refused one and the attempt to open
  // afterwards left none.
  EXPECT_EQ(launcher->Commands().size(), 1u);
}

// The file that went is told by its own bytes, also when they are not
// valid UTF-8: the index forgets that file's document and no other.
TEST(MyDocDeleteTest, ADeletedFileIsToldByItsOwnBytes) {
  deskseek::test::QtApp();
  auto launcher = std::make_shared<RecordingLauncher>();
  TMyDocDeps deps;
  deps.Value = [](const TDocView& V, int K, std::string& T, double& N, double& E) {
    GetDocActionValue(V, K, T, N, E);
  };
  deps.Launcher = launcher;
  deps.ConfirmDelete = [](const std::string&) { return true; };
  TMyDoc doc(std::move(deps), nullptr);
  QSignalSpy deleted(&doc, &TMyDoc::FileDeleted);
  // The bytes FF and FE never occur in valid UTF-8. Decoding the path to a QString would replace
  // them, so the signal's argument is compared as a byte array.
  const std::string path = "/home/u/docs/r\xff\xfe.odt";
  int32_t used = 0;
  doc.ShowDoc(Doc(icDocuments, path), CellRecStrArr{}, used);
  ASSERT_TRUE(doc.DoAction(iaDeleteFile));
  ASSERT_EQ(deleted.count(), 1);
  EXPECT_EQ(deleted.at(0).at(0).toByteArray().toStdString(), path);
}

}  // namespace
