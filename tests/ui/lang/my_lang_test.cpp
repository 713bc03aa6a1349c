// The language table: the reader's lines and sections, the line parser, the
// entries applied to a form (form-level and by component, letter case of
// the form part, values holding "=" and "~~", lines outside sections and
// comments, properties without a mapping), the speed-button refit (Tag 1,
// an empty old caption), eng.txt read when the built-in text is empty, and
// the built-in table's sections.
#include "ui/lang/my_lang.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QBuffer>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QToolButton>
#include <QWidget>

#include <memory>

#include "test_support/qt_app.h"
#include "ui/lang/quick_ini.h"
#include "ui/lang/speed_button.h"

namespace {

// Feeds the table to ApplyToForm as a stream, with an empty file name. QBuffer only points at the
// byte array, so bytes is declared first and outlives it.
void Apply(QWidget* Form, const QString& Table) {
  QByteArray bytes = Table.toUtf8();
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::ReadOnly);
  TMyLang().ApplyToForm(Form, QString(), &buffer);
}

TEST(QuickIni, KeepsTrimmedLinesAndFindsSectionsIgnoringCase) {
  // The input mixes "\r\n", "\n" and a lone "\r", and each of them ends a line. The blank line and
  // the ";" comment are dropped, which leaves five lines.
  QByteArray bytes("  first  \r\n; comment\n\n[Form1]\r  Form1.a=1 \n[Other]\nx=2");
  // The NUL is appended by itself because a QByteArray built from a C string stops at the first
  // one. The reader ends its text there too, so "[Hidden]" below is never seen.
  bytes.append('\0');
  bytes.append("\n[Hidden]\nz=3");
  QBuffer buffer(&bytes);
  const TQuickIni ini(QString(), &buffer);
  EXPECT_EQ(ini.Lines(), (QStringList{"first", "[Form1]", "Form1.a=1", "[Other]", "x=2"}));
  // The result is an index into Lines(), counted from 0: "first" is 0 and "[Form1]" is 1. A
  // section that is not found gives -1.
  EXPECT_EQ(ini.FindSection("form1"), 1);
  EXPECT_EQ(ini.FindSection("Hidden"), -1);
  // The stale entry shows that ReadSection replaces the list's contents instead of adding to them.
  // A missing section must empty the list as well, or a caller would go on with the lines of the
  // section read before.
  QStringList list{"stale"};
  ini.ReadSection("FORM1", &list);
  EXPECT_EQ(list, QStringList{"Form1.a=1"});
  ini.ReadSection("missing", &list);
  EXPECT_TRUE(list.isEmpty());
}

TEST(MyLang, ParsesKeysAndValues) {
  struct Case {
    const char* Line;
    bool Ok;
    const char* Form;
    const char* Component;
    const char* Property;
    const char* Value;
    bool FormLevel;
  };
  // The first "=" ends the key, so "a=b" stays whole as a value. In the key the first dot ends the
  // form and the second ends the component; the rest is the property, so "Form1.a.b.c" gives "a"
  // and "b.c". With one dot the entry is form-level and its component is empty. A line without
  // "=", or without a dot in its key, is refused.
  const Case cases[] = {
      {"Form1.caption=X", true, "Form1", "", "caption", "X", true},
      {"Form1.Label2.caption=a=b", true, "Form1", "Label2", "caption", "a=b", false},
      {"Form1.Label2.caption=Line one~~Line two", true, "Form1", "Label2", "caption",
       "Line one\nLine two", false},
      {"Form1.a.b.c=v", true, "Form1", "a", "b.c", "v", false},
      {"no equals sign", false, "", "", "", "", false},
      {"NoDot=v", false, "", "", "", "", false},
  };
  for (const Case& c : cases) {
    TLanguageLine out;
    EXPECT_EQ(TMyLang::ParseLanguageLine(c.Line, out), c.Ok) << c.Line;
    if (!c.Ok) continue;
    EXPECT_EQ(out.FormName, c.Form) << c.Line;
    EXPECT_EQ(out.ComponentName, c.Component) << c.Line;
    EXPECT_EQ(out.Property, c.Property) << c.Line;
    EXPECT_EQ(out.Value, c.Value) << c.Line;
    EXPECT_EQ(out.FormLevel, c.FormLevel) << c.Line;
  }
}

// A small form with one control for each kind of text the table can set. The object names are the
// keys that entries are matched against. The raw pointers belong to the widget tree and are valid
// only while widget lives.
struct Form {
  Form() {
    // The application object has to exist before the first QWidget is constructed.
    deskseek::test::QtApp();
    widget = std::make_unique<QWidget>();
    widget->setObjectName("Form1");
    label = new QLabel("designed", widget.get());
    label->setObjectName("Label2");
    group = new QGroupBox("g", widget.get());
    group->setObjectName("GroupBox1");
    edit = new QLineEdit(widget.get());
    edit->setObjectName("Edit1");
    combo = new QComboBox(widget.get());
    combo->setObjectName("ComboBox1");
    // "Alle" is current after this, so a test that expects "Any" sees a real change of selection.
    combo->addItems({"Alle", "Any"});
    menu = new QMenu(widget.get());
    menu->setObjectName("PopupMenu1");
    action = menu->addAction("Suchen");
    action->setObjectName("mnmmnmnmnm1");
    tabs = new QTabWidget(widget.get());
    // Created without a parent: addTab below hands the page over to the tab widget.
    page = new QWidget;
    page->setObjectName("TabSheet1");
    tabs->addTab(page, "Dateien");
  }
  std::unique_ptr<QWidget> widget;
  QLabel* label;
  QGroupBox* group;
  QLineEdit* edit;
  QComboBox* combo;
  QMenu* menu;
  QAction* action;
  QTabWidget* tabs;
  QWidget* page;
};

TEST(MyLang, AppliesEntriesOfItsOwnSection) {
  Form f;
  // One property name reaches different targets: caption is a window title, label text, group
  // title, action text, menu title or tab text, depending on the component. Component names match
  // in any letter case ("label2" finds Label2). Entries for objectName, font or a component that
  // does not exist change nothing and do not stop the later ones.
  Apply(f.widget.get(),
        "Form1.caption=before any section\n"
        "[Other]\nForm1.Label2.caption=other section\n"
        "[form1]\n"
        "; Form1.Label2.hint=comment\n"
        "Form1.caption=Main\n"
        "form1.GroupBox1.caption=wrong form case\n"
        "Form1.label2.caption=a=b\n"
        "Form1.GroupBox1.caption=Two~~lines\n"
        "Form1.Edit1.text=typed\n"
        "Form1.Edit1.hint=tip\n"
        "Form1.ComboBox1.text=Any\n"
        "Form1.mnmmnmnmnm1.caption=Search\n"
        "Form1.PopupMenu1.caption=Menu\n"
        "Form1.TabSheet1.caption=Files\n"
        "Form1.Label2.objectName=Renamed\n"
        "Form1.Label2.font=Serif\n"
        "Form1.Missing.caption=nothing\n");
  EXPECT_EQ(f.widget->windowTitle(), "Main");
  EXPECT_EQ(f.label->text(), "a=b");
  EXPECT_EQ(f.label->objectName(), "Label2");
  EXPECT_EQ(f.group->title(), "Two\nlines");
  EXPECT_EQ(f.edit->text(), "typed");
  EXPECT_EQ(f.edit->toolTip(), "tip");
  EXPECT_EQ(f.combo->currentText(), "Any");
  EXPECT_EQ(f.action->text(), "Search");
  EXPECT_EQ(f.menu->title(), "Menu");
  EXPECT_EQ(f.tabs->tabText(0), "Files");
  // No property is ever created on a component.
  EXPECT_TRUE(f.label->dynamicPropertyNames().isEmpty());
  // QObject::setProperty adds a dynamic property when the class declares none of that name; an
  // empty list rules that out.
  EXPECT_TRUE(f.widget->dynamicPropertyNames().isEmpty());
}

TEST(MyLang, NothingWithoutFileOrStream) {
  Form f;
  TMyLang().ApplyToForm(f.widget.get(), QString(), nullptr);
  EXPECT_EQ(f.label->text(), "designed");
}

// One button before the refit: Grows tells whether its width must follow the new caption or stay
// at 40.
struct ButtonCase {
  const char* Name;
  const char* OldCaption;
  int Tag;
  bool Grows;
};

TEST(MyLang, RefitsSpeedButtonsUnlessTagOneOrEmptyCaption) {
  deskseek::test::QtApp();
  QWidget form;
  form.setObjectName("Form5");
  const ButtonCase cases[] = {
      {"SpeedButton1", "Add", 0, true},
      {"SpeedButton2", "Add", 1, false},
      {"SpeedButton3", "", 0, false},
  };
  for (const ButtonCase& c : cases) {
    auto* b = new TSpeedButton(&form);
    b->setObjectName(c.Name);
    b->setText(c.OldCaption);
    b->SetTag(c.Tag);
    b->setFixedWidth(40);
  }
  Apply(&form,
        "[Form5]\nForm5.SpeedButton1.caption=Deselect items\n"
        "Form5.SpeedButton2.caption=Deselect items\nForm5.SpeedButton3.caption=Deselect items\n");
  // The widths are measured in the form's font, for the old and the new caption alike.
  const QFontMetrics fm(form.font());
  for (const ButtonCase& c : cases) {
    auto* b = form.findChild<TSpeedButton*>(c.Name);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->text(), "Deselect items") << c.Name;
    if (!c.Grows) {
      EXPECT_EQ(b->width(), 40) << c.Name;
      continue;
    }
    const int frame = b->Spacing() + 2 * b->Margin();
    // The part of the width outside the frame is scaled by new over old caption width, then the
    // frame and 3 pixels are added. With captions of 20 and 70 pixels and a frame of 8: 70 / 20 *
    // 32 = 112, plus 8 and 3 gives 123. The cast to double matters, as integer division would make
    // the ratio 3. An empty old caption would give a divisor of 0.
    const int expected =
        static_cast<int>(static_cast<double>(fm.horizontalAdvance("Deselect items")) /
                         fm.horizontalAdvance("Add") * (40 - frame)) +
        frame + 3;
    EXPECT_EQ(b->width(), expected) << c.Name;
    EXPECT_GT(b->width(), 40) << c.Name;
  }
}

TEST(MyLang, ReadsEngTxtWhenTheBuiltInTextIsEmpty) {
  Form f;
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  // The text and the program folder are shared by the whole process, so both are put back at the
  // end for the tests that follow.
  const QString old_text = LanguageText();
  LanguageText().clear();
  SetLanguageProgramDir(dir.path() + "/");
  // No eng.txt: the designed texts stay.
  SetFormLanguage(f.widget.get());
  EXPECT_EQ(f.label->text(), "designed");
  QFile file(dir.filePath("eng.txt"));
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write("[Form1]\nForm1.Label2.caption=from file\n");
  // Closing flushes the file, so the read that follows finds the whole text.
  file.close();
  SetFormLanguage(f.widget.get());
  EXPECT_EQ(f.label->text(), "from file");
  // A non-empty text wins over the file.
  LanguageText() = "[Form1]\nForm1.Label2.caption=built in\n";
  SetFormLanguage(f.widget.get());
  EXPECT_EQ(f.label->text(), "built in");
  LanguageText() = old_text;
  SetLanguageProgramDir(QString());
}

TEST(MyLang, BuiltInTableHoldsTheSixFormsInOrder) {
  deskseek::test::QtApp();
  const QString table = BuiltInLanguageTable();
  QStringList sections;
  for (const QString& line : TQuickIni::SplitLines(table))
    if (TQuickIni::IsSectionLine(line)) sections.append(line);
  EXPECT_EQ(sections, (QStringList{"[Form1]", "[OptionsForm]", "[Form5]", "[Form2]",
                                   "[IndxCopyForm]", "[MyUpdateProgDialog]"}));
  // Every entry of a section names that section's form.
  QByteArray bytes = table.toUtf8();
  QBuffer buffer(&bytes);
  const TQuickIni ini(QString(), &buffer);
  for (const QString& section : sections) {
    // Strips the brackets: "[Form5]" has 7 characters, and mid(1, 5) is "Form5".
    const QString form = section.mid(1, section.size() - 2);
    QStringList lines;
    ini.ReadSection(form, &lines);
    // Without this check an empty section would pass, since the loop below would have nothing to
    // test.
    EXPECT_FALSE(lines.isEmpty()) << form.toStdString();
    for (const QString& line : lines) {
      TLanguageLine entry;
      EXPECT_TRUE(TMyLang::ParseLanguageLine(line, entry)) << line.toStdString();
      // This comparison is exact, letter case included, although the section itself is looked up
      // ignoring case.
      EXPECT_EQ(entry.FormName, form) << line.toStdString();
    }
  }
}

}  // namespace
